#!/usr/bin/env bash
# Writes ROW.txt for the menu's pages after the first 22: real translations from Debian's
# gettext catalogs (msgunfmt of the installed .mo files), and the text lines of a translated
# manual page where the catalogs have none of the page's characters (the euro sign), the first
# lines that hold the page's own characters and that iconv writes into the page whole, written
# by the iconv command (for MS-DOS 850, German lines with the multiplication sign, which MS-DOS
# 437 lacks, then lines with umlauts); and 27-like-437.txt, German in MS-DOS 850 with nothing
# but the letters that MS-DOS 437 has in the same places. Run once; the files are kept. Needs gettext and
# iconv, and the packages whose catalogs and manual pages are named below.
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")"
# row, language, catalog, iconv's name of the page, the characters a line must hold
pages=(
  "22 pl coreutils CP1250 [ąśźĄŚŹ„]"
  "23 el gtk30 CP1253 [ΆάέίόύώΈΉΊΌΎΏ]"
  "24 tr glib20 CP1254 [“”…’]"
  "25 lt bash CP1257 [ąčęėįšųūž]"
  "26 fr /usr/share/man/fr/man7/iso_8859-15.7.gz ISO-8859-15 [€]"
  "26 fr procps-ng ISO-8859-15 [œŒ]"
  "26 fr libosinfo ISO-8859-15 [œŒ]"
  "26 fr coreutils ISO-8859-15 [œŒ]"
  "27 de gtk30 CP850 [×]"
  "27 de coreutils CP850 [äöüÄÖÜß]"
  "27-like-437 de coreutils CP850 [äöüÄÖÜß]"
  "28 zh_CN coreutils GB18030 \p{Han}"
  "29 zh_TW coreutils BIG5-HKSCS \p{Han}"
)
for entry in "${pages[@]}"; do
  read -r row _ <<< "$entry"
  : > "$row.txt"
done
# A row named twice takes the lines of both.
for entry in "${pages[@]}"; do
  read -r row lang catalog page wanted <<< "$entry"
  out="$row.txt"
  count=0
  while IFS= read -r line; do
    [ "$count" -ge 16 ] && break
    printf '%s' "$line" | grep -qP "$wanted" || continue
    # Whole lines only: iconv writes what it converted before it stops.
    converted=$(printf '%s' "$line" | iconv -f UTF-8 -t "$page" 2> /dev/null) || continue
    printf '%s\n' "$converted" >> "$out"
    count=$((count + 1))
  done < <(if [ "${catalog%.gz}" != "$catalog" ]; then
             zcat "$catalog" | grep -v $'^[.\']' | sed 's/\\f[BIRP]//g; s/\\-/-/g; s/\\(em/—/g'
           else
             msgunfmt "/usr/share/locale/$lang/LC_MESSAGES/$catalog.mo" 2> /dev/null |
               sed -n 's/^msgstr "\(.*\)"$/\1/p' | sed 's/\\n/ /g; s/\\t/ /g; s/\\"/"/g; s/  */ /g'
           fi | grep -v '^ *$')
done
