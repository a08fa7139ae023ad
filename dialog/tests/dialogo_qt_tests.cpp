// The dialog on the Qt display, offscreen: presenting a file, its widgets sit where the layout
// constants put them, its texts fit, and a picture of it is not blank. With QB_SCREENSHOT set to
// a path the picture is saved there (docs/dialog.png comes from this test, docs/dialog-ja.png
// from it with LANGUAGE=ja). What a screen reader is told, through Qt's accessibility
// interfaces, and the keys of an open menu. The tests run once in English and once in Japanese
// (LANGUAGE=ja); the Japanese texts are written out by hand from po/ja.po.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleHints>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/codigos.h"
#include "dialog/Dialogo.h"
#include "dialog/Layout.h"
#include "dialog/tests/DialogTesting.h"
#include "platform/display/qt/QtDisplay.h"
#include "platform/display/qt/TextView.h"
#include "platform/display/tests/QtTesting.h"
#include "platform/kernel/OS.h"
#include "platform/locale/Translation.h"
#include "testsupport/DataHome.h"
#include "testsupport/Files.h"
#include "testsupport/Language.h"
#include "dialog/StatusTexts.h"
#include "core/preview.h"

namespace qt = qb::display::qt;
using dialog_testing::TIMEOUT;
using qt_testing::OnDisplayUntil;
using qt_testing::Pixels;

namespace {

::testing::Environment* const qt_display =
    ::testing::AddGlobalTestEnvironment(new qt_testing::QtDisplayInstalled);

QWidget* Widget(const char* name) {
  return qt::FindViewWidget(qt::FindWindowWidget("Quill Byte"), name);
}

// The text in the language the test runs in, as the dialog looks it up.
QString Tr(const char* english) { return QString::fromUtf8(qb::locale::Translate(english)); }

// A label's text as it is shown, without the mark of its mnemonic.
QString Shown(QString text) {
  return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
      .remove(QLatin1Char('&'))
      .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// A translated text with its one argument in.
QString Format(const QString& format, const char* argument) {
  return QString(format).replace(QStringLiteral("%s"), QString::fromUtf8(argument));
}
QString Format(const QString& format, long long number) {
  return QString(format).replace(QStringLiteral("%lld"), QString::number(number));
}
QString Format(const QString& format, const char* first, const char* second) {
  QString text = format;
  const int at = static_cast<int>(text.indexOf(QStringLiteral("%s")));
  text.replace(at, 2, QString::fromUtf8(first));
  return text.replace(text.indexOf(QStringLiteral("%s"), at + static_cast<int>(qstrlen(first))), 2,
                      QString::fromUtf8(second));
}

bool InJapanese() {
  const char* language = std::getenv("LANGUAGE");
  return language != nullptr && std::string(language) == "ja";
}

// Builds the dialog over the paths, as the add-on entry does, shows it and waits until Qt shows
// the window with the first file presented (its name in the first status line, in whichever
// language, or in its tooltip where it had to be shortened). *thread is the window's thread.
void ShowOnQt(const std::vector<std::string>& paths, thread_id* thread) {
  auto* dialog = new Dialogo(dialog_testing::SelectionOf(paths));
  *thread = dialog->Thread();
  ASSERT_TRUE(dialog->ShowAndReport());
  const QString leaf =
      QString::fromStdString(std::filesystem::path(paths.front()).filename().string());
  ASSERT_TRUE(OnDisplayUntil([leaf]() {
    auto* line = qobject_cast<QLabel*>(Widget("mensaje1"));
    QWidget* window = qt::FindWindowWidget("Quill Byte");
    return window != nullptr && window->isVisible() && line != nullptr &&
           (line->text().contains(leaf) || line->toolTip().contains(leaf));
  }));
}

// Chooses item `row` of a choice menu from its Qt menu, as a person's pick does.
status_t PickOnQt(const char* field, int row) {
  return qt::RunOnDisplay(
      [field, row]() {
        auto* popup = Widget(field)->findChild<QPushButton*>("popup");
        popup->menu()->actions()[row]->trigger();
      },
      TIMEOUT);
}

// The usual opening picks of a flow: the target line style and code page (menu rows), then the
// source code page where one is given.
void ChooseFormatsOnQt(int target_lines, int target_code_page, int source_code_page = -1) {
  ASSERT_EQ(PickOnQt("lineas_destino", target_lines), B_OK);
  ASSERT_EQ(PickOnQt("codepage_destino", target_code_page), B_OK);
  if (source_code_page >= 0) {
    ASSERT_EQ(PickOnQt("codepage_origen", source_code_page), B_OK);
  }
}

// Clicks one of the dialog's buttons with the mouse.
status_t ClickOnQt(const char* button) {
  return qt::RunOnDisplay(
      [button]() {
        QTest::mouseClick(qobject_cast<QPushButton*>(Widget(button)), Qt::LeftButton);
      },
      TIMEOUT);
}

// Each test runs on the Qt display installed for the whole run, over files of its own scratch
// folder.
class DialogoOnQt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(qb::display::Current(), nullptr) << "no Qt display";
    ASSERT_TRUE(dir_.ok());
    // These hands click as soon as a file is shown, sooner than any double click could end: no
    // double-click interval, as on the headless display.
    ASSERT_EQ(qt::RunOnDisplay(
                  []() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(0); },
                  TIMEOUT),
              B_OK);
    ASSERT_EQ(qb::display::Current()->DoubleClickInterval(), 0);
  }

  // A file of the scratch folder holding content; its path.
  std::string File(const char* leaf, const std::string& content) {
    return dir_.Put(leaf, content);
  }

  // Shows the dialog over one CR LF file in UTF-8, "notes.txt", and waits until Qt shows it
  // presented; the window's thread.
  thread_id ShowOverOneFile() {
    thread_id thread = 0;
    ShowOnQt({File("notes.txt", "caf\xC3\xA9\r\nau lait\r\n")}, &thread);
    return thread;
  }

  test_support::ScratchDir dir_;
  // What the tests convert puts its old text into a Trash of their own.
  test_support::OwnDataHome data_home_{dir_.File("data")};
};

TEST_F(DialogoOnQt, PresentingAFileItsWidgetsFollowTheLayoutAndTheirTextsFit) {
  const std::string path = File("notes.txt", "caf\xC3\xA9\r\nau lait\r\n");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({path}, &thread));

  QImage image;
  QSize size;
  ASSERT_EQ(
      qt::RunOnDisplay(
          [&]() {
            QWidget* window = qt::FindWindowWidget("Quill Byte");
            ASSERT_NE(window, nullptr);
            // At the kit's place, grown from the kit's size until the texts in the language
            // shown fit the desktop's font, and not resizable by hand.
            EXPECT_EQ(window->geometry().topLeft(), Pixels(POS_VENTANA).topLeft());
            EXPECT_EQ(window->size(),
                      Pixels(BRect(0, 0, ANCHO_VENTANA, ALTO_VENTANA), window).size());
            EXPECT_EQ(window->minimumSize(), window->maximumSize());
            struct Place {
              const char* name;
              BRect frame;
            };
            const Place places[] = {
                {"vista_principal", BRect(0, 0, ANCHO_VENTANA, ALTO_VENTANA)},
                {"panel_mensaje", POS_PANEL_MENSAJE},
                {"panel_origen", POS_PANEL_ORIGEN},
                {"panel_destino", POS_PANEL_DESTINO},
                {"mensaje1", POS_MENSAJE1},
                {"mensaje2", POS_MENSAJE2},
                {"mensaje3", POS_MENSAJE3},
                {"lineas_origen", POS_MENU_LINEA},
                {"codepage_origen", POS_MENU_CODEPAGE},
                {"lineas_destino", POS_MENU_LINEA},
                {"codepage_destino", POS_MENU_CODEPAGE},
                {"boton_convert", POS_BOTON_CONVERT},
                {"boton_skip", POS_BOTON_SKIP},
                {"boton_cancel", POS_BOTON_CANCEL},
                {"check_remaining", POS_CHECK_REMAINING},
                {"panel_preview", POS_PANEL_PREVIEW},
                {"preview_lines", POS_PREVIEW_LINES},
                {"preview_lost", POS_PREVIEW_LOST},
            };
            for (const Place& place : places) {
              SCOPED_TRACE(place.name);
              QWidget* widget = Widget(place.name);
              ASSERT_NE(widget, nullptr);
              EXPECT_EQ(widget->geometry(), Pixels(place.frame, window));
              EXPECT_TRUE(widget->isVisible());
            }
            // Boxes with their labels, and the texts of the lines as presented.
            EXPECT_EQ(qobject_cast<QGroupBox*>(Widget("panel_origen"))->title(),
                      InJapanese() ? QStringLiteral("変換元の形式:") : QStringLiteral("Source format:"));
            EXPECT_EQ(qobject_cast<QGroupBox*>(Widget("panel_destino"))->title(),
                      Tr("Target format:"));
            for (const char* name : {"panel_origen", "panel_destino"}) {
              auto* box = qobject_cast<QGroupBox*>(Widget(name));
              EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()) + 2 * 8 + 4,
                        box->width());
            }
            for (const char* name : {"mensaje1", "mensaje2", "mensaje3"}) {
              SCOPED_TRACE(name);
              auto* line = qobject_cast<QLabel*>(Widget(name));
              ASSERT_NE(line, nullptr);
              EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
              EXPECT_LE(line->fontMetrics().height(), line->height());
            }
            EXPECT_EQ(qobject_cast<QLabel*>(Widget("mensaje2"))->text(),
                      InJapanese() ? QStringLiteral("文字コードは UTF-8 のようです。")
                                   : QStringLiteral("and codepage appear to be UTF-8."));
            // Each menu field: its label fits in front of the divider, and every item label
            // fits on the pop-up button with room for the arrow.
            struct Field {
              const char* name;
              int divider;
              const char* reads;
            };
            const Field fields[] = {{"lineas_origen", LINE_MENU_DIVIDER, "CRLF"},
                                    {"codepage_origen", CODEPAGE_MENU_DIVIDER, "UTF-8"},
                                    {"lineas_destino", LINE_MENU_DIVIDER, "Unknown"},
                                    {"codepage_destino", CODEPAGE_MENU_DIVIDER, "Unknown"}};
            for (const Field& expected : fields) {
              SCOPED_TRACE(expected.name);
              QWidget* field = Widget(expected.name);
              auto* label = field->findChild<QLabel*>("label");
              auto* popup = field->findChild<QPushButton*>("popup");
              ASSERT_NE(label, nullptr);
              ASSERT_NE(popup, nullptr);
              const int divider =
                  Pixels(BRect(expected.divider, 0, expected.divider + 1, 1), window).left();
              // At the divider, or further right where the label needs the room.
              EXPECT_GE(popup->geometry().left(), divider);
              EXPECT_LE(label->fontMetrics().horizontalAdvance(Shown(label->text())),
                        popup->geometry().left());
              EXPECT_EQ(popup->text(), Tr(expected.reads));
              // The button's room for text: its width less the style's margins and frame on
              // both sides and the menu arrow.
              QStyle* style = popup->style();
              const int room =
                  popup->width() -
                  2 * (style->pixelMetric(QStyle::PM_ButtonMargin) / 2 +
                       style->pixelMetric(QStyle::PM_DefaultFrameWidth)) -
                  style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, popup);
              // An item's label, which the field shows once chosen; a note after a tab is
              // the menu's second column, which only the open menu shows.
              for (QAction* action : popup->menu()->actions()) {
                const QString label = action->text().section(QLatin1Char('\t'), 0, 0);
                EXPECT_LE(popup->fontMetrics().horizontalAdvance(label), room)
                    << label.toStdString();
              }
            }
            for (const char* name : {"boton_convert", "boton_skip", "boton_cancel"}) {
              auto* button = qobject_cast<QPushButton*>(Widget(name));
              ASSERT_NE(button, nullptr);
              EXPECT_LE(button->fontMetrics().horizontalAdvance(Shown(button->text())),
                        button->width());
            }
            // The fixed texts fit at the desktop's font, one size for the whole window.
            for (QWidget* child : window->findChildren<QWidget*>()) {
              EXPECT_EQ(child->font(), QApplication::font()) << child->objectName().toStdString();
            }
            // The check box: its label beside the box, its Alt letter marked, reached by Tab,
            // and read by its label.
            auto* check = qobject_cast<QCheckBox*>(Widget("check_remaining"));
            ASSERT_NE(check, nullptr);
            EXPECT_FALSE(check->isChecked());
            EXPECT_EQ(check->focusPolicy(), Qt::StrongFocus);
            EXPECT_EQ(check->text(), InJapanese()
                                         ? QStringLiteral("残りのファイルにも同じ設定(&R)")
                                         : QStringLiteral("Same for the &remaining files"));
            if (!InJapanese()) {
              EXPECT_EQ(check->accessibleName(), QStringLiteral("Same for the remaining files"));
            }
            QStyle* check_style = check->style();
            EXPECT_LE(check->fontMetrics().horizontalAdvance(check->text()) +
                          check_style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
                          check_style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check),
                      check->width());
            EXPECT_FALSE(Widget("boton_convert")->isEnabled());
            EXPECT_FALSE(Widget("boton_skip")->isEnabled());
            EXPECT_TRUE(qobject_cast<QPushButton*>(Widget("boton_convert"))->isDefault());
            image = window->grab().toImage();
            size = window->size();
          },
          TIMEOUT),
      B_OK);
  qt_testing::ExpectPictureNotBlank(image, size, 1001);

  // Cancel, clicked as a person would, ends it and leaves the file as it was.
  ASSERT_EQ(ClickOnQt("boton_cancel"), B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_EQ(test_support::ReadFile(path), "caf\xC3\xA9\r\nau lait\r\n");
}

// Picks through the Qt menus, Enter to convert, Escape to end: the keys land on the widget that
// has the focus, as they would for a person.
TEST_F(DialogoOnQt, PicksEnterAndEscapeWorkOnTheRealWidgets) {
  const std::string first = File("first.txt", "a\nb\n");
  const std::string second = File("second.txt", "c\nd\n");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({first, second}, &thread));
  auto press = [](Qt::Key key) {
    return qt::RunOnDisplay(
        [key]() {
          QWidget* target = QApplication::focusWidget();
          if (target == nullptr) target = qt::FindWindowWidget("Quill Byte");
          QTest::keyClick(target, key);
        },
        TIMEOUT);
  };
  struct Pick {
    const char* field;
    int index;
  };
  for (const Pick& pick : {Pick{"lineas_destino", 1}, Pick{"codepage_destino", 0},
                           Pick{"codepage_origen", 0}}) {
    SCOPED_TRACE(pick.field);
    // Enter does nothing while Convert is disabled.
    ASSERT_EQ(press(Qt::Key_Return), B_OK);
    ASSERT_EQ(PickOnQt(pick.field, pick.index), B_OK);
  }
  ASSERT_TRUE(OnDisplayUntil([]() { return Widget("boton_convert")->isEnabled(); }));
  EXPECT_EQ(test_support::ReadFile(first), "a\nb\n");
  ASSERT_EQ(press(Qt::Key_Return), B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    auto* line = qobject_cast<QLabel*>(Widget("mensaje1"));
    return line != nullptr && line->text().startsWith(QStringLiteral("The file second.txt"));
  }));
  EXPECT_EQ(test_support::ReadFile(first), "a\r\nb\r\n");
  ASSERT_EQ(press(Qt::Key_Escape), B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_EQ(test_support::ReadFile(second), "c\nd\n");
}

// The warning before a lossy conversion on the real message box: Enter, Escape and its close
// box each keep the file, and only "Convert anyway" converts it. Bytes worked by hand: € (E2 82
// AC) has no ISO-8859-1 form and becomes 1A.
TEST_F(DialogoOnQt, TheLossWarningKeepsTheFileOnEnterEscapeAndClose) {
  const std::string content = "one\ntwo \xE2\x82\xAC\n";
  const std::string path = File("notes.txt", content);
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({path}, &thread));
  ASSERT_NO_FATAL_FAILURE(ChooseFormatsOnQt(0, 1));
  ASSERT_TRUE(OnDisplayUntil([]() { return Widget("boton_convert")->isEnabled(); }));
  auto convert = []() { return ClickOnQt("boton_convert"); };
  auto warning_shown = []() {
    return OnDisplayUntil([]() {
      QWidget* alert = qt::FindAlertWidget("Quillbyte");
      return alert != nullptr && alert->isVisible();
    });
  };
  auto warning_gone = []() {
    return OnDisplayUntil([]() { return qt::FindAlertWidget("Quillbyte") == nullptr; });
  };
  struct Way {
    const char* name;
    std::function<void(QWidget*)> answer;
  };
  const Way ways[] = {
      {"Enter", [](QWidget* alert) { QTest::keyClick(alert, Qt::Key_Return); }},
      {"Escape", [](QWidget* alert) { QTest::keyClick(alert, Qt::Key_Escape); }},
      {"the close box", [](QWidget* alert) { alert->close(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_EQ(convert(), B_OK);
    ASSERT_TRUE(warning_shown());
    ASSERT_EQ(qt::RunOnDisplay(
                  []() {
                    QAccessibleInterface* alert =
                        QAccessible::queryAccessibleInterface(qt::FindAlertWidget("Quillbyte"));
                    ASSERT_NE(alert, nullptr);
                    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
                    // The message is read once, from the box's text, and not again as its
                    // description.
                    EXPECT_TRUE(alert->text(QAccessible::Description).isEmpty());
                    int readings = 0;
                    for (int i = 0; i < alert->childCount(); ++i) {
                      readings += alert->child(i)->text(QAccessible::Name).contains("notes.txt");
                    }
                    EXPECT_EQ(readings, 1);
                    // The dialog's warning: over the dialog, modal to it, centred on it.
                    QWidget* box = qt::FindAlertWidget("Quillbyte");
                    QWidget* dialog = qt::FindWindowWidget("Quill Byte");
                    EXPECT_EQ(box->parentWidget(), dialog);
                    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
                    EXPECT_TRUE(box->isModal());
                    // A screen reader is told it is modal: the dialog behind takes no input.
                    EXPECT_TRUE(alert->state().modal);
                    // A click on the dialog's Cancel, as the window system delivers it, does
                    // not reach the dialog meanwhile.
                    QWidget* cancel = Widget("boton_cancel");
                    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      cancel->mapTo(dialog, cancel->rect().center()));
                    EXPECT_LE((box->frameGeometry().center() - dialog->frameGeometry().center())
                                  .manhattanLength(),
                              2);
                  },
                  TIMEOUT),
              B_OK);
    ASSERT_EQ(qt::RunOnDisplay([&]() { way.answer(qt::FindAlertWidget("Quillbyte")); }, TIMEOUT),
              B_OK);
    ASSERT_TRUE(warning_gone());
    // Kept: the same file on show, Convert enabled again once the window is done with it.
    ASSERT_TRUE(OnDisplayUntil([]() {
      auto* line = qobject_cast<QLabel*>(Widget("mensaje1"));
      return Widget("boton_convert")->isEnabled() && line != nullptr &&
             line->text().startsWith(QStringLiteral("The file notes.txt"));
    }));
    EXPECT_EQ(wait_for_thread_etc(thread, 0, nullptr), B_TIMED_OUT);
    EXPECT_EQ(test_support::ReadFile(path), content);
  }
  ASSERT_EQ(convert(), B_OK);
  ASSERT_TRUE(warning_shown());
  ASSERT_EQ(qt::RunOnDisplay(
                []() {
                  for (auto* button : qt::FindAlertWidget("Quillbyte")->findChildren<QPushButton*>()) {
                    if (button->text() == QStringLiteral("Convert &anyway"))
                      QTest::mouseClick(button, Qt::LeftButton);
                  }
                },
                TIMEOUT),
            B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_EQ(test_support::ReadFile(path), "one\ntwo \x1A\n");
}

// Every accessible interface under root, depth first, as a screen reader walks them.
void Collect(QAccessibleInterface* root, std::vector<QAccessibleInterface*>* all) {
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (child == nullptr) continue;
    all->push_back(child);
    Collect(child, all);
  }
}

void CancelAndWait(thread_id thread) {
  ASSERT_EQ(ClickOnQt("boton_cancel"), B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
}

// What a screen reader reads, through Qt's own accessibility interfaces: the window is a dialog,
// each choice menu is named by its box and its label and has its choice or "Unknown" as its
// value, the three status lines are one text, the buttons keep their names.
TEST_F(DialogoOnQt, AScreenReaderReadsNamesRolesAndValues) {
  thread_id thread = ShowOverOneFile();
  struct Choice {
    const char* english_name;
    const char* japanese_name;
    const char* english_value;
    const char* japanese_value;
  };
  const Choice choices[] = {
      {"Source format, End of line style", "変換元の形式, 改行コード", "CRLF", "CRLF"},
      {"Source format, Codepage", "変換元の形式, 文字コード", "UTF-8", "UTF-8"},
      {"Target format, End of line style", "変換先の形式, 改行コード", "Unknown", "不明"},
      {"Target format, Codepage", "変換先の形式, 文字コード", "Unknown", "不明"},
  };
  const bool japanese = InJapanese();
  ASSERT_EQ(
      qt::RunOnDisplay(
          [&]() {
            QAccessibleInterface* window =
                QAccessible::queryAccessibleInterface(qt::FindWindowWidget("Quill Byte"));
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->role(), QAccessible::Dialog);
            EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Quill Byte"));
            std::vector<QAccessibleInterface*> all;
            Collect(window, &all);
            auto find = [&](QAccessible::Role role, const QString& name) {
              QAccessibleInterface* found = nullptr;
              int count = 0;
              for (QAccessibleInterface* item : all) {
                if (item->role() == role && item->text(QAccessible::Name) == name) {
                  found = item;
                  ++count;
                }
              }
              EXPECT_EQ(count, 1) << name.toStdString();
              return found;
            };
            int combo_boxes = 0;
            for (QAccessibleInterface* item : all) {
              combo_boxes += item->role() == QAccessible::ComboBox ? 1 : 0;
            }
            EXPECT_EQ(combo_boxes, 4);
            for (const Choice& c : choices) {
              SCOPED_TRACE(c.english_name);
              QAccessibleInterface* choice = find(
                  QAccessible::ComboBox,
                  QString::fromUtf8(japanese ? c.japanese_name : c.english_name));
              ASSERT_NE(choice, nullptr);
              EXPECT_EQ(choice->text(QAccessible::Value),
                        QString::fromUtf8(japanese ? c.japanese_value : c.english_value));
              EXPECT_TRUE(choice->state().focusable);
            }
            // One text of the three lines, which are not read again on their own.
            QString status;
            for (const char* line : {"mensaje1", "mensaje2", "mensaje3"}) {
              QString text = qobject_cast<QLabel*>(Widget(line))->text().trimmed();
              if (text.isEmpty()) continue;
              if (!status.isEmpty()) status += QLatin1Char(' ');
              status += text;
            }
            EXPECT_TRUE(status.contains(QStringLiteral("notes.txt")));
            EXPECT_TRUE(status.endsWith(
                japanese ? QStringLiteral("変換する前に変換元と変換先を正しく設定してください。")
                         : QStringLiteral("Set correct source and target option before convert.")));
            QAccessibleInterface* text = find(QAccessible::StatusBar, status);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->childCount(), 0);
            for (QAccessibleInterface* item : all) {
              EXPECT_NE(item->text(QAccessible::Name),
                        qobject_cast<QLabel*>(Widget("mensaje3"))->text());
            }
            // Read by their texts without the mnemonics' marks.
            struct Read {
              const char* label;
              const char* english;
              const char* japanese;
            };
            for (const Read& read : {Read{"&Convert", "Convert", "変換"},
                                     Read{"&Skip", "Skip", "スキップ"},
                                     Read{"C&ancel", "Cancel", "キャンセル"}}) {
              SCOPED_TRACE(read.label);
              QAccessibleInterface* button = find(
                  QAccessible::Button, QString::fromUtf8(japanese ? read.japanese : read.english));
              ASSERT_NE(button, nullptr);
              EXPECT_EQ(button->state().disabled, std::string(read.label) != "C&ancel");
            }
          },
          TIMEOUT),
      B_OK);

  // A pick is the choice's new value.
  ASSERT_EQ(PickOnQt("lineas_destino", 2), B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(
        Widget("lineas_destino")->findChild<QPushButton*>("popup"));
    return choice != nullptr && choice->text(QAccessible::Value) == QStringLiteral("CR");
  }));
  CancelAndWait(thread);
}

// In an open menu of the 30 code pages: End and Home go to the last and the first, a letter to
// the next code page starting with it, round to the top again; Enter picks it.
TEST_F(DialogoOnQt, HomeEndAndALetterWalkAnOpenMenu) {
  thread_id thread = ShowOverOneFile();
  struct Key {
    Qt::Key key;
    const char* text;  // what the key types, for a letter
    const char* active;
  };
  const Key keys[] = {
      {Qt::Key_End, "", "Big5"},
      {Qt::Key_Home, "", "UTF-8"},
      {Qt::Key_W, "w", "Windows 1251"},
      {Qt::Key_W, "w", "Windows 1252"},
      {Qt::Key_W, "w", "Windows 1250"},  // past the separator
      {Qt::Key_E, "E", "EUC Japanese"},
      {Qt::Key_E, "e", "EUC Korean"},
      {Qt::Key_M, "m", "MS-DOS 850"},
      {Qt::Key_M, "m", "Mac Roman"},  // round past Big5 to the top
      {Qt::Key_M, "m", "MS-DOS 437"},
      {Qt::Key_Q, "q", "MS-DOS 437"},  // no code page starts with it: the active one stays
      {Qt::Key_Down, "", "MS-DOS 866"},
  };
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  auto* popup = Widget("codepage_destino")->findChild<QPushButton*>("popup");
                  popup->setFocus();
                  QTest::keyClick(popup, Qt::Key_Space);
                  QMenu* menu = popup->menu();
                  ASSERT_EQ(QApplication::activePopupWidget(), menu);
                  for (const Key& key_press : keys) {
                    SCOPED_TRACE(key_press.active);
                    QTest::keyClick(menu, key_press.key,
                                    QString::fromLatin1(key_press.text) == QStringLiteral("E")
                                        ? Qt::ShiftModifier
                                        : Qt::NoModifier);
                    ASSERT_NE(menu->activeAction(), nullptr);
                    EXPECT_EQ(menu->activeAction()->text(), QString::fromLatin1(key_press.active));
                  }
                  QTest::keyClick(menu, Qt::Key_Return);
                  EXPECT_FALSE(menu->isVisible());
                },
                TIMEOUT),
            B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    return Widget("codepage_destino")->findChild<QPushButton*>("popup")->text() ==
           QStringLiteral("MS-DOS 866");
  }));
  CancelAndWait(thread);
}

// The open code-page menu: the 22 pages, a separator line, the 8 added after them, their labels
// untranslated in every language. Picking the first item below the line chooses "Windows 1250".
// With QB_SCREENSHOT set, the dialog with the menu open over it is saved there
// (docs/dialog-menu.png comes from this test).
TEST_F(DialogoOnQt, TheCodePageMenuHasTheAddedPagesBelowASeparator) {
  thread_id thread = ShowOverOneFile();
  QImage image;
  QSize size;
  ASSERT_EQ(
      qt::RunOnDisplay(
          [&]() {
            auto* popup = Widget("codepage_destino")->findChild<QPushButton*>("popup");
            popup->setFocus();
            QTest::keyClick(popup, Qt::Key_Space);
            QMenu* menu = popup->menu();
            ASSERT_EQ(QApplication::activePopupWidget(), menu);
            const QList<QAction*> actions = menu->actions();
            ASSERT_EQ(actions.size(), CODE_PAGE_COUNT + 1);
            for (int i = 0; i < actions.size(); ++i) {
              SCOPED_TRACE(i);
              EXPECT_EQ(actions[i]->isSeparator(), i == ORIGINAL_CODE_PAGE_COUNT);
              if (i == ORIGINAL_CODE_PAGE_COUNT) continue;
              const int row = i < ORIGINAL_CODE_PAGE_COUNT ? i : i - 1;
              EXPECT_EQ(actions[i]->text(), QString::fromLatin1(JuegosCaracteresStr[row]));
            }
            // The line lies between KOI8-R and Windows 1250, and is thinner than an item.
            const QRect koi8 = menu->actionGeometry(actions[ORIGINAL_CODE_PAGE_COUNT - 1]);
            const QRect line = menu->actionGeometry(actions[ORIGINAL_CODE_PAGE_COUNT]);
            const QRect first_added = menu->actionGeometry(actions[ORIGINAL_CODE_PAGE_COUNT + 1]);
            EXPECT_LE(koi8.bottom(), line.top());
            EXPECT_LE(line.bottom(), first_added.top());
            EXPECT_LT(line.height(), koi8.height());
            // The dialog and the menu over it, as a person sees them.
            QWidget* window = qt::FindWindowWidget("Quill Byte");
            ASSERT_NE(window, nullptr);
            const QPoint menu_at = menu->pos() - window->mapToGlobal(QPoint(0, 0));
            const QRect both = QRect(QPoint(0, 0), window->size()).united(
                QRect(menu_at, menu->size()));
            size = both.size();
            image = QImage(size, QImage::Format_RGB32);
            image.fill(window->palette().color(QPalette::Window));
            QPainter painter(&image);
            painter.drawImage(-both.topLeft(), window->grab().toImage());
            painter.drawImage(menu_at - both.topLeft(), menu->grab().toImage());
            painter.end();
            menu->setActiveAction(actions[ORIGINAL_CODE_PAGE_COUNT + 1]);
            QTest::keyClick(menu, Qt::Key_Return);
          },
          TIMEOUT),
      B_OK);
  qt_testing::ExpectPictureNotBlank(image, size, 1001);
  ASSERT_TRUE(OnDisplayUntil([]() {
    return Widget("codepage_destino")->findChild<QPushButton*>("popup")->text() ==
           QStringLiteral("Windows 1250");
  }));
  CancelAndWait(thread);
}

}  // namespace

namespace {

// No item of the field's menu is checked, the field reads "Unknown", and the menu, opened as a
// click opens it, still shows no check.
void ExpectUnknownWithNoCheck(const char* name) {
  SCOPED_TRACE(name);
  auto* popup = Widget(name)->findChild<QPushButton*>("popup");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->text(), QStringLiteral("Unknown"));
  for (QAction* action : popup->menu()->actions()) EXPECT_FALSE(action->isChecked());
  QTest::mouseClick(popup, Qt::LeftButton);
  EXPECT_TRUE(popup->menu()->isVisible());
  for (QAction* action : popup->menu()->actions()) EXPECT_FALSE(action->isChecked());
  popup->menu()->hide();
}

}  // namespace

// After a file whose menus held choices, the next file's menus that read "Unknown" open with no
// item checked: one click cannot repeat a choice the user has not seen.
TEST_F(DialogoOnQt, AMenuThatReadsUnknownOpensWithNoItemChecked) {
  const std::string first = File("first.txt", "a\nb\n");
  const std::string second = File("second.txt", "c\nd\n");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({first, second}, &thread));
  ASSERT_EQ(qt::RunOnDisplay(
                []() {
                  for (const char* name : {"codepage_origen", "lineas_destino", "codepage_destino"})
                    ExpectUnknownWithNoCheck(name);
                },
                TIMEOUT),
            B_OK);
  ASSERT_NO_FATAL_FAILURE(ChooseFormatsOnQt(1, 15, 0));
  ASSERT_TRUE(OnDisplayUntil([]() {
    auto* popup = Widget("codepage_destino")->findChild<QPushButton*>("popup");
    return Widget("boton_convert")->isEnabled() && popup->menu()->actions()[15]->isChecked();
  }));
  ASSERT_EQ(ClickOnQt("boton_convert"), B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    auto* line = qobject_cast<QLabel*>(Widget("mensaje1"));
    auto* popup = Widget("codepage_destino")->findChild<QPushButton*>("popup");
    return line != nullptr && line->text().startsWith(QStringLiteral("The file second.txt")) &&
           popup->text() == QStringLiteral("Unknown");
  }));
  EXPECT_EQ(test_support::ReadFile(first), "a\r\nb\r\n");
  ASSERT_EQ(qt::RunOnDisplay(
                []() {
                  for (const char* name : {"codepage_origen", "lineas_destino", "codepage_destino"})
                    ExpectUnknownWithNoCheck(name);
                },
                TIMEOUT),
            B_OK);
  ASSERT_EQ(ClickOnQt("boton_cancel"), B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_EQ(test_support::ReadFile(second), "c\nd\n");
}

// The newer status lines fit their labels, for names of a usual length: a binary file, a
// detected code page, mixed line ends.
TEST_F(DialogoOnQt, TheJudgementsStatusLinesFitTheirBox) {
  const std::string binary = File(
      "holiday.png",
      std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29));
  // Bytes by Python's codecs: Windows 1252 text, CR LF and LF and CR line ends.
  const std::string mixed =
      File("report.txt", std::string(1200, ' ') +
                             "\x93" "Deluxe\x94 coffee maker \x96 49,99 \x80\r\n"
                             "Cr\xE8me br\xFBl\xE9" "e set\r\nSe\xF1or\xB4s sauce\nend\r");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({binary, mixed}, &thread));
  // Run in Japanese too: the name is found wherever the language puts it.
  for (const char* leaf : {"holiday.png", "report.txt"}) {
    ASSERT_TRUE(OnDisplayUntil([leaf]() {
      auto* line = qobject_cast<QLabel*>(Widget("mensaje1"));
      return line != nullptr && line->isVisible() && line->text().contains(QString(leaf));
    }));
    ASSERT_EQ(qt::RunOnDisplay(
                  []() {
                    for (const char* name : {"mensaje1", "mensaje2", "mensaje3"}) {
                      SCOPED_TRACE(name);
                      auto* line = qobject_cast<QLabel*>(Widget(name));
                      ASSERT_NE(line, nullptr);
                      EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()),
                                line->width())
                          << line->text().toStdString();
                    }
                    // Skip, and Cancel on the last file (Skip is disabled there).
                    auto* skip = qobject_cast<QPushButton*>(Widget("boton_skip"));
                    QTest::mouseClick(skip->isEnabled()
                                          ? skip
                                          : qobject_cast<QPushButton*>(Widget("boton_cancel")),
                                      Qt::LeftButton);
                  },
                  TIMEOUT),
              B_OK);
  }
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
}

namespace {

QPushButton* Button(const char* name) { return qobject_cast<QPushButton*>(Widget(name)); }

}  // namespace

// Enter presses the button that has the focus, which is the one shown as the default meanwhile;
// with the focus on a menu Enter is Convert's, shown as the default again.
TEST_F(DialogoOnQt, EnterPressesTheFocusedButtonWhichShowsAsTheDefault) {
  const std::string first = File("first.txt", "a\nb\n");
  const std::string second = File("second.txt", "c\n");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({first, second}, &thread));
  ASSERT_NO_FATAL_FAILURE(ChooseFormatsOnQt(1, 0, 0));
  ASSERT_TRUE(OnDisplayUntil([]() { return Button("boton_convert")->isEnabled(); }));
  ASSERT_TRUE(OnDisplayUntil([]() { return Button("boton_convert")->isDefault(); }));
  ASSERT_EQ(qt::RunOnDisplay([]() { Button("boton_skip")->setFocus(Qt::TabFocusReason); },
                             TIMEOUT),
            B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    return Button("boton_skip")->hasFocus() && Button("boton_skip")->isDefault() &&
           !Button("boton_convert")->isDefault() && !Button("boton_cancel")->isDefault();
  }));
  ASSERT_EQ(qt::RunOnDisplay([]() { QTest::keyClick(Button("boton_skip"), Qt::Key_Return); },
                             TIMEOUT),
            B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    auto* line = qobject_cast<QLabel*>(Widget("mensaje1"));
    return line->text().contains(QStringLiteral("second.txt"));
  }));
  EXPECT_EQ(test_support::ReadFile(first), "a\nb\n");
  // Skip is disabled on the last file: the focus goes to the first field, not on to Cancel,
  // where the next Enter would end the dialog.
  ASSERT_TRUE(OnDisplayUntil([]() {
    return !Button("boton_skip")->isEnabled() && !Button("boton_cancel")->hasFocus() &&
           Widget("lineas_origen")->findChild<QPushButton*>("popup")->hasFocus();
  }));
  // On a menu: Convert again, shown as the default once it is enabled.
  ASSERT_NO_FATAL_FAILURE(ChooseFormatsOnQt(1, 0, 0));
  QPushButton* popup = nullptr;
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  popup = Widget("lineas_destino")->findChild<QPushButton*>("popup");
                  popup->setFocus(Qt::TabFocusReason);
                },
                TIMEOUT),
            B_OK);
  ASSERT_TRUE(OnDisplayUntil([&]() {
    return popup->hasFocus() && Button("boton_convert")->isEnabled() &&
           Button("boton_convert")->isDefault() && !Button("boton_skip")->isDefault();
  }));
  ASSERT_EQ(qt::RunOnDisplay([&]() { QTest::keyClick(popup, Qt::Key_Return); }, TIMEOUT), B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
  EXPECT_EQ(test_support::ReadFile(second), "c\r\n");
}

// Alt with a label's letter goes to its menu, F4 and Alt+Down open a focused menu, and Alt with a
// button's letter presses it; keys as the window system delivers them, so that Qt's shortcuts
// see them. The letters are the language's (English "End of &line style:", Japanese "(&L)").
TEST_F(DialogoOnQt, AltWithALetterReachesAMenuOrPressesAButtonAndF4OpensAMenu) {
  const std::string first = File("first.txt", "a\nb\n");
  const std::string second = File("second.txt", "c\n");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({first, second}, &thread));
  auto window_key = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return qt::RunOnDisplay(
        [key, modifiers]() {
          QWidget* window = qt::FindWindowWidget("Quill Byte");
          window->activateWindow();
          QTest::keyClick(window->windowHandle(), key, modifiers);
        },
        TIMEOUT);
  };
  auto popup_of = [](const char* name) {
    return Widget(name)->findChild<QPushButton*>("popup");
  };
  ASSERT_EQ(window_key(Qt::Key_L, Qt::AltModifier), B_OK);
  ASSERT_TRUE(OnDisplayUntil([&]() { return popup_of("lineas_destino")->hasFocus(); }));
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_F4, Qt::KeyboardModifiers(Qt::NoModifier)},
        std::pair{Qt::Key_Down, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(qt::RunOnDisplay(
                  [&, key = key, modifiers = modifiers]() {
                    QTest::keyClick(popup_of("lineas_destino"), key, modifiers);
                  },
                  TIMEOUT),
              B_OK);
    ASSERT_TRUE(OnDisplayUntil([&]() { return popup_of("lineas_destino")->menu()->isVisible(); }));
    ASSERT_EQ(qt::RunOnDisplay([&]() { popup_of("lineas_destino")->menu()->hide(); }, TIMEOUT),
              B_OK);
    ASSERT_TRUE(OnDisplayUntil([&]() { return !popup_of("lineas_destino")->menu()->isVisible(); }));
  }
  ASSERT_EQ(window_key(Qt::Key_O, Qt::AltModifier), B_OK);
  ASSERT_TRUE(OnDisplayUntil([&]() { return popup_of("codepage_origen")->hasFocus(); }));
  // Alt+S: Skip.
  ASSERT_EQ(window_key(Qt::Key_S, Qt::AltModifier), B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    return qobject_cast<QLabel*>(Widget("mensaje1"))->text().contains(QStringLiteral("second.txt"));
  }));
  EXPECT_EQ(test_support::ReadFile(first), "a\nb\n");
  // Alt+A: Cancel.
  ASSERT_EQ(window_key(Qt::Key_A, Qt::AltModifier), B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
}

// Each choice has its value as its text too, where a screen reader reads a combo box's shown
// value ("End of line style, combo box, CRLF"), its label is linked to it both ways, and a pick
// changes with a pick; the next file is told once, as a notification of the window, with its
// place and its status, wherever the focus is. English and Japanese.
TEST_F(DialogoOnQt, AScreenReaderHearsTheValuesLabelsAndEachNewFile) {
  const std::string first = File("notes.txt", "caf\xC3\xA9\r\nau lait\r\n");
  const std::string second = File("second.txt", "c\n");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({first, second}, &thread));
  const bool japanese = InJapanese();
  ASSERT_EQ(
      qt::RunOnDisplay(
          [&]() {
            for (const char* name : {"lineas_origen", "codepage_origen", "lineas_destino",
                                     "codepage_destino"}) {
              SCOPED_TRACE(name);
              auto* popup = Widget(name)->findChild<QPushButton*>("popup");
              auto* label = Widget(name)->findChild<QLabel*>("label");
              QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(popup);
              ASSERT_NE(choice, nullptr);
              QAccessibleTextInterface* text = choice->textInterface();
              ASSERT_NE(text, nullptr);
              EXPECT_EQ(text->text(0, text->characterCount()), choice->text(QAccessible::Value));
              EXPECT_EQ(text->text(0, -1), popup->text());
              // Labelled by its label, which is the label for it.
              const auto labels = choice->relations(QAccessible::Label);
              ASSERT_EQ(labels.size(), 1);
              EXPECT_EQ(labels[0].first->object(), label);
              EXPECT_EQ(label->buddy(), popup);
              QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(label);
              const auto fields = shown->relations(QAccessible::Labelled);
              ASSERT_EQ(fields.size(), 1);
              EXPECT_EQ(fields[0].first->object(), popup);
            }
            QAccessibleInterface* source = QAccessible::queryAccessibleInterface(
                Widget("lineas_origen")->findChild<QPushButton*>("popup"));
            EXPECT_EQ(source->textInterface()->text(0, -1), QStringLiteral("CRLF"));
            EXPECT_EQ(source->text(QAccessible::Name),
                      japanese ? QStringLiteral("変換元の形式, 改行コード")
                               : QStringLiteral("Source format, End of line style"));
          },
          TIMEOUT),
      B_OK);
  // The notification a screen reader reads once (the showing of a widget with the role, which
  // draws nothing and takes no focus, whose name is the text); offscreen Qt tells no screen
  // reader, so what it would be told is read here from the widget.
  auto announcement = []() {
    QString name;
    EXPECT_EQ(qt::RunOnDisplay(
                  [&]() {
                    auto* notice = qt::FindWindowWidget("Quill Byte")
                                       ->findChild<QWidget*>(QStringLiteral("qb_announcement"));
                    if (notice == nullptr || !notice->isVisible()) return;
                    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(notice);
                    EXPECT_EQ(read->role(), QAccessible::Notification);
                    EXPECT_FALSE(read->state().focusable);
                    EXPECT_EQ(notice->focusPolicy(), Qt::NoFocus);
                    name = read->text(QAccessible::Name);
                  },
                  TIMEOUT),
              B_OK);
    return name;
  };
  // Told a moment after the window opened.
  ASSERT_TRUE(OnDisplayUntil([&]() { return !announcement().isEmpty(); }));
  const QString first_told = announcement();
  EXPECT_TRUE(first_told.startsWith(japanese ? QStringLiteral("notes.txt、1 / 2 件目。")
                                             : QStringLiteral("notes.txt, 1 of 2. ")))
      << first_told.toStdString();
  // A pick: the choice's new value as its text; nothing more is announced.
  ASSERT_EQ(PickOnQt("lineas_destino", 2), B_OK);
  ASSERT_TRUE(OnDisplayUntil([]() {
    QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(
        Widget("lineas_destino")->findChild<QPushButton*>("popup"));
    return choice->textInterface()->text(0, -1) == QStringLiteral("CR");
  }));
  EXPECT_EQ(announcement(), first_told);
  // Skip: the next file is told.
  ASSERT_EQ(ClickOnQt("boton_skip"), B_OK);
  ASSERT_TRUE(OnDisplayUntil([&]() { return announcement() != first_told; }));
  EXPECT_TRUE(announcement().startsWith(japanese ? QStringLiteral("second.txt、2 / 2 件目。")
                                                 : QStringLiteral("second.txt, 2 of 2. ")))
      << announcement().toStdString();
  CancelAndWait(thread);
}

// A leaf name too long for the first status line is shortened in its middle, so that the
// verdict after it stays whole; the tooltip and a screen reader have the whole text.
TEST_F(DialogoOnQt, ALongNameIsShortenedInItsMiddleWithTheWholeTextInItsTooltip) {
  const std::string name = "beginning-" + std::string(150, 'x') + "-end.txt";
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({File(name.c_str(), "a\nb\n")}, &thread));
  const QString whole =
      QString::fromStdString("The file " + name + " appear to have BeOS/UNIX like lines ");
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  auto* line = qobject_cast<QLabel*>(Widget("mensaje1"));
                  const QString shown = line->text();
                  EXPECT_TRUE(shown.startsWith(QStringLiteral("The file beginning-")))
                      << shown.toStdString();
                  EXPECT_TRUE(shown.endsWith(
                      QStringLiteral("-end.txt appear to have BeOS/UNIX like lines ")))
                      << shown.toStdString();
                  EXPECT_TRUE(shown.contains(QChar(0x2026)));
                  EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width());
                  EXPECT_EQ(line->toolTip(), whole);
                  QAccessibleInterface* status =
                      QAccessible::queryAccessibleInterface(Widget("panel_mensaje"));
                  EXPECT_TRUE(status->text(QAccessible::Name)
                                  .startsWith(whole.trimmed()))
                      << status->text(QAccessible::Name).toStdString();
                  // A line that fits has no tooltip.
                  EXPECT_TRUE(qobject_cast<QLabel*>(Widget("mensaje2"))->toolTip().isEmpty());
                },
                TIMEOUT),
            B_OK);
  CancelAndWait(thread);
}

// At a 16-point desktop font the window grows until every fixed text is whole, in languages
// with long words: labels before their menus, every menu item, the buttons and the box titles.
// One font, the desktop's, for every widget; the status lines as high as the font.
TEST_F(DialogoOnQt, AtASixteenPointFontTheWindowGrowsForGermanAndSpanishWithEveryTextWhole) {
  QFont before;
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  before = QApplication::font();
                  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 16));
                },
                TIMEOUT),
            B_OK);
  for (const char* language : {"de", "es"}) {
    SCOPED_TRACE(language);
    test_support::ScopedLanguage in(language);
    thread_id thread = ShowOverOneFile();
    QImage image;
    QSize size;
    ASSERT_EQ(
        qt::RunOnDisplay(
            [&]() {
              QWidget* window = qt::FindWindowWidget("Quill Byte");
              const QFontMetrics metrics(QApplication::font());
              EXPECT_EQ(window->font(), QApplication::font());
              EXPECT_GT(window->width(), 421 * 5 / 4);
              EXPECT_GT(window->height(), 211 * 5 / 4);
              for (QWidget* child : window->findChildren<QWidget*>()) {
                EXPECT_EQ(child->font().pointSize(), 16) << child->objectName().toStdString();
              }
              for (const char* name :
                   {"lineas_origen", "codepage_origen", "lineas_destino", "codepage_destino"}) {
                SCOPED_TRACE(name);
                auto* label = Widget(name)->findChild<QLabel*>("label");
                auto* popup = Widget(name)->findChild<QPushButton*>("popup");
                EXPECT_LE(metrics.horizontalAdvance(Shown(label->text())), label->width());
                const int indicator =
                    popup->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, popup);
                // Each item's label (its note is the menu's second column, not the button's).
                for (QAction* action : popup->menu()->actions()) {
                  const QString label = action->text().section(QLatin1Char('\t'), 0, 0);
                  EXPECT_LE(metrics.horizontalAdvance(label) + indicator, popup->width())
                      << label.toStdString();
                }
                EXPECT_GE(popup->height(), metrics.height());
              }
              for (const char* name : {"boton_convert", "boton_skip", "boton_cancel"}) {
                EXPECT_LE(metrics.horizontalAdvance(Shown(Button(name)->text())),
                          Button(name)->width())
                    << name;
              }
              for (const char* name : {"panel_origen", "panel_destino"}) {
                auto* box = qobject_cast<QGroupBox*>(Widget(name));
                EXPECT_LE(metrics.horizontalAdvance(box->title()) + 2 * 8 + 4, box->width());
              }
              for (const char* name : {"mensaje1", "mensaje2", "mensaje3"}) {
                auto* line = qobject_cast<QLabel*>(Widget(name));
                EXPECT_GE(line->height(), metrics.height()) << name;
                EXPECT_LE(metrics.horizontalAdvance(line->text()), line->width()) << name;
                EXPECT_TRUE(line->toolTip().isEmpty()) << name;
              }
              image = window->grab().toImage();
              size = window->size();
            },
            TIMEOUT),
        B_OK);
    qt_testing::ExpectPictureNotBlank(image, size, 1001);
    CancelAndWait(thread);
  }
  ASSERT_EQ(qt::RunOnDisplay([&]() { QApplication::setFont(before); }, TIMEOUT), B_OK);
}

// The desktop's style: the one QT_STYLE_OVERRIDE names is the one every window is drawn in;
// nothing of the program forces another. Run with QT_STYLE_OVERRIDE set (see CMakeLists.txt).
TEST_F(DialogoOnQt, TheStyleThatTheDesktopChoosesIsFollowed) {
  const char* wanted = std::getenv("QT_STYLE_OVERRIDE");
  if (wanted == nullptr || *wanted == '\0') GTEST_SKIP() << "QT_STYLE_OVERRIDE is not set";
  thread_id thread = ShowOverOneFile();
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  EXPECT_EQ(QApplication::style()->name(),
                            QString::fromUtf8(wanted).toLower());
                  QWidget* window = qt::FindWindowWidget("Quill Byte");
                  EXPECT_EQ(window->style(), QApplication::style());
                  EXPECT_EQ(Button("boton_cancel")->style(), QApplication::style());
                  EXPECT_EQ(window->palette(), QApplication::palette());
                },
                TIMEOUT),
            B_OK);
  CancelAndWait(thread);
}

// The preview on Qt: a text that a screen reader reads by the name of the page it is read in,
// its lines as value, told of each change; the characters a target lacks named under it; a line
// too long for the box cut with "…"; the box's label fits in every language, with the longest
// code page's name.
TEST_F(DialogoOnQt, ThePreviewIsReadAsANamedTextAndFitsInEveryLanguage) {
  const std::string path =
      File("notes.txt", "Gr\xC3\xBC\xC3\x9F" "e\nplain\n25 \xE2\x82\xAC " + std::string(200, 'x') + "\n");
  thread_id thread = 0;
  ASSERT_NO_FATAL_FAILURE(ShowOnQt({path}, &thread));
  auto preview_reads = [](const QString& name, const QString& start) {
    return OnDisplayUntil([name, start]() {
      QAccessibleInterface* text = QAccessible::queryAccessibleInterface(Widget("preview_lines"));
      return text != nullptr && text->role() == QAccessible::StaticText &&
             text->text(QAccessible::Name) == name &&
             text->text(QAccessible::Value).startsWith(start);
    });
  };
  const QString in_utf8 = Format(Tr("Preview in %s"), "UTF-8");
  EXPECT_TRUE(preview_reads(in_utf8, QStringLiteral("1  Grüße\n3  25 €")));
  // A target that lacks the euro sign: named under the lines.
  ASSERT_NO_FATAL_FAILURE(ChooseFormatsOnQt(0, 1));
  ASSERT_TRUE(OnDisplayUntil([]() {
    auto* lost = qobject_cast<QLabel*>(Widget("preview_lost"));
    const QByteArray euro = (QStringLiteral("€") + Format(Tr(" (line %lld)"), 3LL)).toUtf8();
    return lost != nullptr &&
           lost->text() == Format(Tr("Not in %s: %s"), "ISO-8859-1", euro.constData());
  }));
  // Another source page: the name and the lines follow at once.
  ASSERT_EQ(PickOnQt("codepage_origen", 15), B_OK);
  const QString in_1252 = Format(Tr("Preview in %s"), "Windows 1252");
  EXPECT_TRUE(preview_reads(in_1252, QStringLiteral("1  GrÃ¼ÃŸe")));
  ASSERT_EQ(qt::RunOnDisplay(
                [&]() {
                  auto* lines = dynamic_cast<qt::TextLines*>(Widget("preview_lines"));
                  ASSERT_NE(lines, nullptr);
                  const std::vector<QString> shown = lines->ShownLines();
                  ASSERT_EQ(shown.size(), 2u);
                  EXPECT_TRUE(shown[1].endsWith(QChar(0x2026))) << shown[1].toStdString();
                  EXPECT_LE(lines->fontMetrics().horizontalAdvance(shown[1]), lines->width());
                  // The box's label, which changed with the page, whole: the window grows for
                  // a longer one.
                  auto* box = qobject_cast<QGroupBox*>(Widget("panel_preview"));
                  ASSERT_NE(box, nullptr);
                  const int room = box->width() - 2 * 8 - 4;
                  EXPECT_EQ(box->title(), in_1252);
                  EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->title()), room);
                },
                TIMEOUT),
            B_OK);
  ASSERT_EQ(ClickOnQt("boton_cancel"), B_OK);
  EXPECT_EQ(wait_for_thread_etc(thread, TIMEOUT, nullptr), B_OK);
}
