#!/usr/bin/env python3
# Writes one short, real-looking text in each of the menu's 22 code pages, encoded by Python's
# codecs, as ROW.txt (ROW is the page's row in the code-page menu, from 0). Run once; the files
# are kept.
import os

HERE = os.path.dirname(os.path.abspath(__file__))

TEXTS = [
    (0, "utf-8", "Grüße aus Köln!\nDer Preis beträgt 25 € pro Person, Anmeldung bis Freitag.\n"
     "Frühstück ist inbegriffen; das Café öffnet um 7 Uhr.\nMit freundlichen Grüßen, Jürgen Müller\n"),
    (1, "latin-1", "Chère Madame, cher Monsieur,\nNous avons le plaisir de vous inviter à la réunion "
     "annuelle de l'association, qui aura lieu le mercredi 14 février à la mairie.\nLe déjeuner "
     "sera servi à midi ; merci de confirmer votre présence avant vendredi.\nVeuillez agréer nos "
     "salutations distinguées.\nLe secrétaire général, François Dupré\n"),
    (2, "iso8859_2", "Szanowni Państwo,\nUprzejmie informujemy, że zebranie wspólnoty mieszkaniowej "
     "odbędzie się w środę o godzinie osiemnastej w świetlicy przy ulicy Żółkiewskiego.\nProsimy o "
     "punktualne przybycie; głosowanie nad budżetem rozpocznie się zaraz po powitaniu.\nZ "
     "poważaniem, Zarząd Wspólnoty, Łódź\n"),
    (3, "iso8859_3", "Il-Kunsill Lokali jixtieq jgħarraf lir-residenti li x-xogħlijiet fit-triq "
     "il-kbira se jibdew il-ġimgħa d-dieħla.\nIl-ħwienet se jibqgħu miftuħa matul ix-xogħol, u "
     "l-karozzi se jgħaddu minn triq oħra.\nGħal aktar tagħrif ċemplu lill-uffiċċju tal-Kunsill.\n"),
    (4, "iso8859_4", "Lietuvos Respublikos Vyriausybė nutarė pratęsti programą dar vieneriems "
     "metams.\nŠiais metais lėšos bus skiriamos mokykloms, bibliotekoms ir kultūros centrams "
     "kaimuose.\nParaiškas galima pateikti iki gegužės pabaigos.\n"),
    (5, "iso8859_5", "Уважаемые коллеги!\nНапоминаем, что очередное заседание кафедры состоится в "
     "четверг в десять часов утра в аудитории номер двенадцать.\nНа повестке дня: утверждение "
     "учебного плана и отчёты аспирантов.\nС уважением, секретарь кафедры\n"),
    (6, "iso8859_6", "السلام عليكم ورحمة الله وبركاته،\nنود إعلامكم بأن الاجتماع السنوي للجمعية "
     "سيعقد يوم الخميس القادم في قاعة المدينة.\nنرجو منكم تأكيد الحضور قبل نهاية الأسبوع.\nمع "
     "خالص التحيات، إدارة الجمعية\n"),
    (7, "iso8859_7", "Αγαπητοί φίλοι,\nΣας ενημερώνουμε ότι η ετήσια γενική συνέλευση του "
     "συλλόγου θα πραγματοποιηθεί την Κυριακή στις έξι το απόγευμα στην αίθουσα του δημαρχείου.\n"
     "Παρακαλούμε να επιβεβαιώσετε την παρουσία σας έως την Παρασκευή.\nΜε εκτίμηση, το "
     "διοικητικό συμβούλιο\n"),
    (8, "iso8859_8", "שלום רב,\nאנו שמחים להזמין אתכם לאסיפה הכללית השנתית של העמותה, "
     "שתתקיים ביום שלישי הבא בשעה שש בערב באולם העירוני.\nנא לאשר את השתתפותכם עד סוף השבוע.\n"
     "בברכה, ועד העמותה\n"),
    (9, "iso8859_9", "Sayın Müşterimiz,\nSiparişiniz başarıyla alınmıştır ve en geç üç iş günü "
     "içinde kargoya verilecektir.\nÖdemenizle ilgili bir sorun yaşarsanız lütfen müşteri "
     "hizmetlerimizle iletişime geçiniz.\nTeşekkür ederiz, iyi günler dileriz.\n"),
    (10, "iso8859_10", "Góðan daginn,\nÞjóðminjasafnið verður opið alla daga í sumar frá klukkan "
     "tíu til fimm.\nAðgangur er ókeypis fyrir börn og eldri borgara; fjölskyldur fá afslátt.\n"
     "Með bestu kveðju, starfsfólk safnsins\n"),
    (11, "mac_roman", "Chère Hélène,\nMerci pour ta lettre ; j’ai été ravie d’apprendre que tu "
     "viendras à Noël.\nNous préparerons la bûche et le foie gras, comme d’habitude.\n"
     "Je t’embrasse très fort — Véronique\n"),
    (12, "cp437", "Résumé of the 1994 season:\n  ┌────────────┬──────┐\n  │ Café Zürich │  12  │\n"
     "  │ Señor Niño  │   7  │\n  └────────────┴──────┘\nTotal: 19 ½ points, average ±2°\n"),
    (13, "cp866", "Дорогие друзья!\nПриглашаем вас на праздничный концерт, который состоится в "
     "субботу в городском доме культуры.\nВход свободный, начало в семь часов вечера.\nЖдём вас "
     "всей семьёй!\n"),
    (14, "cp1251", "Здравствуйте, Иван Петрович!\nВысылаю вам отчёт о проделанной работе за "
     "прошлый месяц и план на следующий квартал.\nПрошу ознакомиться и сообщить, если возникнут "
     "вопросы или замечания.\nС уважением, Мария Сергеевна\n"),
    (15, "cp1252", "Product;Description;Price\n1001;“Deluxe” coffee maker – stainless steel;"
     "49,99 €\n1002;Crème brûlée set (4 ramekins);24,50 €\n1003;Señor’s chili sauce – extra hot;"
     "6,95 €\n1004;Café au lait mugs … set of 2;12,00 €\n"),
    (16, "utf-16", "Hello, this is a note saved by a Windows editor as \"Unicode\".\r\n"
     "Größe: 12 cm × 4 cm — Preis 3 €\r\n"),
    (17, "iso2022_jp", "お世話になっております。\n来週の会議は水曜日の午後三時から第二会議室で行います。\n"
     "資料は前日までにお送りいたしますので、よろしくお願いいたします。\n"),
    (18, "shift_jis", "お世話になっております。\n来週の会議は水曜日の午後三時から第二会議室で行います。\n"
     "資料は前日までにお送りいたしますので、ご確認のほどよろしくお願いいたします。\n"),
    (19, "euc_jp", "本日はご来店いただき、誠にありがとうございました。\n次回のセールは来月の第一土曜日に"
     "開催いたします。\n会員の皆様には割引券をお送りしますので、ぜひご利用ください。\n"),
    (20, "euc_kr", "안녕하십니까.\n다음 주 월요일 오전 열 시에 본사 회의실에서 정기 회의가 열립니다.\n"
     "참석하실 분들은 금요일까지 담당자에게 알려 주시기 바랍니다.\n감사합니다.\n"),
    (21, "koi8_r", "Добрый день!\nСообщаем, что плановое отключение горячей воды продлится с "
     "понедельника по пятницу.\nПриносим извинения за временные неудобства.\nС уважением, "
     "управляющая компания\n"),
]

# Texts whose first two non-ASCII bytes happen to form a valid two-byte UTF-8 sequence.
LOOKALIKES = [
    ("euc-kr-lookalike", "euc_kr", "회의 안내\n다음 주 월요일 오전 열 시에 본사 회의실에서 정기 회의가 열립니다.\n"
     "참석하실 분들은 금요일까지 담당자에게 알려 주시기 바랍니다.\n"),
    ("euc-jp-lookalike", "euc_jp", "名前と住所をご記入のうえ、受付までお持ちください。\n"
     "ご不明な点がございましたら、係員にお尋ねください。\n"),
    ("koi8-r-lookalike", "koi8_r", "её адрес: улица Ленина, дом семь.\nПозвоните ей вечером, "
     "она будет дома после шести часов.\n"),
]

for name, codec, text in LOOKALIKES:
    with open(os.path.join(HERE, name + ".txt"), "wb") as f:
        f.write(text.encode(codec))

for row, codec, text in TEXTS:
    with open(os.path.join(HERE, "%d.txt" % row), "wb") as f:
        f.write(text.encode(codec))
