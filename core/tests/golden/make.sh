#!/usr/bin/env bash
# Writes characters.txt from characters.in (one code point a line, in hexadecimal): for each
# character, its bytes in each code page of the menu, as the iconv command writes them:
#   printf '\UXXXXXXXX' | iconv -f UTF-8 -t NAME
# with the iconv names below. A form that iconv reads back as another character is followed by
# ">U+XXXX", the character it reads as (iconv -f NAME -t UTF-8); "-" stands where iconv has no
# form for the character. By hand: an ESC of the text has no form in JIS, where every ESC starts
# a shift sequence.
# Writes invalid.txt too: for each code page, the last byte from FF down to 80 that iconv
# refuses as a character and that leaves the text around it alone, as
#   printf 'a\xNNa' | iconv -c -f NAME -t UTF-8     (gives "aa")
# or "-" where every such byte is a character ("UNICODE" is read by 16-bit units: none either).
# Run it from this folder; it needs bash, iconv and od.
set -euo pipefail
names=(UTF-8 ISO-8859-1 ISO-8859-2 ISO-8859-3 ISO-8859-4 ISO-8859-5 ISO-8859-6 ISO-8859-7
       ISO-8859-8 ISO-8859-9 ISO-8859-10 MACINTOSH CP437 CP866 CP1251 CP1252 UTF-16LE ISO-2022-JP
       CP932 EUC-JP EUC-KR KOI8-R CP1250 CP1253 CP1254 CP1257 ISO-8859-15 CP850 GB18030
       BIG5-HKSCS)
labels=(UTF-8 ISO-8859-1 ISO-8859-2 ISO-8859-3 ISO-8859-4 ISO-8859-5 ISO-8859-6 ISO-8859-7
        ISO-8859-8 ISO-8859-9 ISO-8859-10 "Mac Roman" "MS-DOS 437" "MS-DOS 866" "Windows 1251"
        "Windows 1252" UNICODE JIS S-JIS "EUC Japanese" "EUC Korean" KOI8-R "Windows 1250"
        "Windows 1253" "Windows 1254" "Windows 1257" ISO-8859-15 "MS-DOS 850" GB18030 Big5)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hex() { od -An -tx1 -v "$1" | tr -d ' \n' | tr a-f A-F; }

{
  echo "# The bytes of each character in each code page, in hexadecimal; \"-\": no form there;"
  echo "# \">U+XXXX\": the form reads back as that character. Written by make.sh with"
  echo "# $(iconv --version | head -1), from characters.in:"
  echo "#   printf '\\UXXXXXXXX' | iconv -f UTF-8 -t NAME"
  echo "# Columns: the code point, then one per code page, in the order of the menu:"
  for i in "${!labels[@]}"; do echo "#   ${labels[$i]}: ${names[$i]}"; done
  while read -r cp; do
    printf "\\U$(printf %08X "0x$cp")" > "$work/c"
    line="U+$cp"
    for i in "${!names[@]}"; do
      name=${names[$i]}
      if [ "$cp" = 001B ] && [ "$name" = ISO-2022-JP ]; then line+=" -"; continue; fi
      if ! iconv -f UTF-8 -t "$name" < "$work/c" > "$work/e" 2> /dev/null || [ ! -s "$work/e" ]; then
        line+=" -"
        continue
      fi
      form=$(hex "$work/e")
      iconv -f "$name" -t UTF-8 < "$work/e" > "$work/d"
      if ! cmp -s "$work/c" "$work/d"; then
        back=$(iconv -f UTF-8 -t UTF-32BE < "$work/d" | od -An -tx1 -v | tr -d ' \n' | tr a-f A-F)
        if [ ${#back} -ne 8 ]; then line+=" -"; continue; fi
        form+=">U+${back#0000}"
      fi
      line+=" $form"
    done
    echo "$line"
  done < characters.in
} > characters.txt

{
  echo "# For each code page, in the order of the menu, a byte that is not a character there and"
  echo "# leaves the bytes around it alone, or \"-\". Written by make.sh with"
  echo "# $(iconv --version | head -1):"
  echo "#   printf '\\xNN' | iconv -f NAME -t UTF-8          (fails)"
  echo "#   printf 'a\\xNNa' | iconv -c -f NAME -t UTF-8     (gives \"aa\")"
  for i in "${!names[@]}"; do
    name=${names[$i]}
    found=-
    if [ "$name" != UTF-16LE ]; then
      for b in $(seq 255 -1 128); do
        x=$(printf %02X "$b")
        if ! printf "\\x$x" | iconv -f "$name" -t UTF-8 > /dev/null 2>&1 &&
           [ "$(printf "a\\x${x}a" | iconv -c -f "$name" -t UTF-8 2> /dev/null)" = aa ]; then
          found=$x
          break
        fi
      done
    fi
    echo "${labels[$i]// /_} $found"
  done
} > invalid.txt
