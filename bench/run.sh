#!/usr/bin/env bash
# Builds the project, makes text files of every script from real translated text (Debian's
# gettext catalogs through msgunfmt, and translated man pages), and times qb-convert on the pairs
# of code pages that each script's text is written in: to and from UTF-8, to and from UNICODE,
# page to page, and with a change of line endings. Each pair is timed against the copy limit of
# its output (cp, sync and mv of a file the size of what the conversion writes) and against
# iconv (with dos2unix or unix2dos where the line endings change), every command flushing its
# result to the disk as qb-convert does.
# The commands take turns within each round, so that a noisy machine slows them alike; each is
# reported by its median over the rounds, and the pairs are listed worst first, each ratio beside
# its target.
#
#   bench/run.sh [ROUNDS]        (default 5)
#
#   QB_BENCH_MIB=64              size of each file in MiB (default 32)
#   QB_BENCH_ONLY=REGEX          only the pairs whose names match (grep -E), e.g. 'Japanese|Korean'
#   QB_BENCH_SEED_KIB=512        the real text taken of each language, repeated up to the size
#   QB_BENCH_PEAK_MIB="1 256"    the sizes whose peak memory is measured (default "1 16 MIB")
#   QB_CONVERT_BASE=/path/to/an/older/qb-convert adds that build's conversions beside each of
#                                ours, in the same rounds, with the ratios of their medians.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/setup.sh"
qb_install_packages dos2unix time gawk bc gettext

rounds=${1:-5}
mib=${QB_BENCH_MIB:-32}
only=${QB_BENCH_ONLY:-}
seed_kib=${QB_BENCH_SEED_KIB:-512}
peak_sizes=${QB_BENCH_PEAK_MIB:-"1 16 $mib"}
convert=${QB_CONVERT:-$QB_BUILD/bin/qb-convert}
base=${QB_CONVERT_BASE:-}
out="$here/out/scripts"
mkdir -p "$out"
cd "$out"

# ---- the text -------------------------------------------------------------------------------
# Each script: its name, the language whose translations give its text, and the code pages that
# its text is written in (as qb-convert names them), separated by '|'. A page that this build of
# qb-convert does not know is left out.
script_names=(Latin "Central European" Cyrillic Greek Hebrew Arabic Turkish Japanese Korean
              "Chinese (simplified)" "Chinese (traditional)")
script_langs=(fr cs ru el he ar tr ja ko zh_CN zh_TW)
script_pages=("ISO-8859-1|Windows 1252|Mac Roman|ISO-8859-15" "ISO-8859-2|Windows 1250"
              "Windows 1251|KOI8-R|MS-DOS 866|ISO-8859-5" "ISO-8859-7|Windows 1253" "ISO-8859-8"
              "ISO-8859-6" "ISO-8859-9|Windows 1254" "S-JIS|EUC Japanese|JIS" "EUC Korean"
              "GB18030" "Big5")

known_pages=$("$convert" 2>&1 | sed -n 's/^code pages: //p' || true)
known() { [[ "$known_pages" == *"\"$1\""* ]]; }
# The pages that the build before knows: its column stays empty for the others.
base_pages=""
[ -n "$base" ] && base_pages=$("$base" 2>&1 | sed -n 's/^code pages: //p' || true)
known_before() { [[ "$base_pages" == *"\"$1\""* ]]; }

# iconv's name for each of qb-convert's code pages.
iconv_name() {
  case "$1" in
    "UTF-8") echo UTF-8 ;;
    "UNICODE") echo UTF-16 ;;
    "Windows "*) echo "CP${1#Windows }" ;;
    "MS-DOS "*) echo "CP${1#MS-DOS }" ;;
    "Mac Roman") echo MACINTOSH ;;
    "S-JIS") echo CP932 ;;
    "EUC Japanese") echo EUC-JP ;;
    "JIS") echo ISO-2022-JP ;;
    "EUC Korean") echo EUC-KR ;;
    "Big5") echo BIG5-HKSCS ;;
    *) echo "$1" ;;
  esac
}

# The translated text of language $1: the translations of every catalog and the text of the
# translated man pages (their requests left out), line by line in an order of their own, about
# seed_kib KiB of it, as UTF-8.
real_text() {
  local lang=$1
  {
    for f in /usr/share/locale/"$lang"/LC_MESSAGES/*.mo; do
      [ -e "$f" ] && msgunfmt "$f" 2>/dev/null
    done | gawk '
      # The strings of each msgstr (the header entry, whose msgid is empty, left out).
      function flush() { if (text != "" && id != "") { gsub(/\\n/, "\n", text); gsub(/\\t/, "\t", text);
                         gsub(/\\"/, "\"", text); gsub(/\\\\/, "\\", text); print text }; text = "" }
      /^msgid / { flush(); s = $0; sub(/^msgid "/, "", s); sub(/"$/, "", s); id = s; where = "id"; next }
      /^msgstr/ { s = $0; sub(/^msgstr(\[[0-9]+\])? "/, "", s); sub(/"$/, "", s); text = text s; where = "str"; next }
      /^"/ { s = $0; sub(/^"/, "", s); sub(/"$/, "", s); if (where == "id") id = id s; else text = text s; next }
      END { flush() }'
    for f in /usr/share/man/"$lang"/man*/*.gz; do
      [ -e "$f" ] && zcat "$f" 2>/dev/null | grep -v "^[.']" | sed 's/\\f[BIRP]//g; s/\\-/-/g'
    done
  } | iconv -c -f UTF-8 -t UTF-8 | grep -v '^[[:space:]]*$' | shuf --random-source=<(yes) |
    head -c $((seed_kib * 1024)) | iconv -c -f UTF-8 -t UTF-8
}

# Repeats file $1 into $2 up to $3 MiB.
repeat_to() {
  local want=$(($3 * 1048576)) size
  size=$(stat -c %s "$1")
  # Whole lines only: the line that the size cuts is left out.
  for ((i = 0; i < (want + size - 1) / size; i++)); do cat "$1"; done | head -c "$want" |
    sed '$d' > "$2"
}

# The file name of script number $1's text in page $2 with line ending $3 (LF or CRLF), at the
# size $4 MiB (default: mib), made on first use from the script's text. The text is first kept
# to the characters that every page of the script holds, so that no conversion between them
# loses anything.
text_file() {
  local k=$1 page=$2 lines=$3 size=${4:-$mib}
  # The files of a script are made again when the pages it is kept to change.
  local tag
  tag="${script_langs[$k]}-$(printf '%s' "${script_pages[$k]}" | md5sum | cut -c1-6)"
  local name
  name="$tag-$(echo "$page" | tr ' ' '_')-$lines-$size.txt"
  if [ ! -s "$name" ]; then
    local seed="seed-$tag.txt"
    if [ ! -s "$seed" ]; then
      real_text "${script_langs[$k]}" > "$seed.raw"
      local p
      IFS='|' read -ra ps <<< "${script_pages[$k]}"
      for p in "${ps[@]}"; do
        known "$p" || continue
        iconv -c -f UTF-8 -t "$(iconv_name "$p")" "$seed.raw" | iconv -f "$(iconv_name "$p")" -t UTF-8 > "$seed.tmp"
        mv "$seed.tmp" "$seed.raw"
      done
      mv "$seed.raw" "$seed"
    fi
    local utf8="$tag-UTF-8-LF-$size.txt"
    [ -s "$utf8" ] || repeat_to "$seed" "$utf8" "$size"
    local source=$utf8
    if [ "$lines" = CRLF ]; then
      source="$tag-UTF-8-CRLF-$size.txt"
      [ -s "$source" ] || sed 's/$/\r/' "$utf8" > "$source"
    fi
    case "$page" in
      UTF-8) ;;
      UNICODE) { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$source"; } > "$name" ;;
      "UNICODE big-endian") { printf '\376\377'; iconv -f UTF-8 -t UTF-16BE "$source"; } > "$name" ;;
      *) iconv -f UTF-8 -t "$(iconv_name "$page")" "$source" > "$name" ;;
    esac
  fi
  echo "$name"
}

# ---- the pairs ------------------------------------------------------------------------------
# Each command works on a fresh copy F of its input (made, cached and flushed before the clock
# starts) and may use T as its own temporary file.
names=() inputs=() commands=()
add() { names+=("$1"); inputs+=("$2"); commands+=("$3"); }

pair_names=() pair_qb=() pair_limit=() pair_target=() pair_tool=() pair_base=()
# $1 script number, $2 source lines, $3 target lines, $4 source page, $5 target page, [$6 target]
pair() {
  local k=$1 sl=$2 dl=$3 sp=$4 dp=$5 target=${6:-2.0}
  local name="${script_names[$k]}: $sp $sl -> $dp $dl"
  [ "$sl" = "$dl" ] && name="${script_names[$k]}: $sp -> $dp"
  [ "$sp" = "$dp" ] && name="${script_names[$k]}: $sp $sl -> $dl"
  if [ -n "$only" ] && ! grep -qE "$only" <<< "$name"; then return; fi
  local qsp=$sp
  [ "$sp" = "UNICODE big-endian" ] && qsp=UNICODE
  known "$qsp" && known "$dp" || return 0
  local input output
  input=$(text_file "$k" "$sp" "$sl")
  output=$(text_file "$k" "$dp" "$dl")
  pair_names+=("$name")
  pair_target+=("$target")
  pair_limit+=("${#names[@]}")
  add "limit $name" "$output" 'cp F T && sync T && mv T F'
  pair_qb+=("${#names[@]}")
  add "qb $name" "$input" "\"$convert\" F $sl $dl \"$qsp\" \"$dp\" >/dev/null"
  # iconv, with dos2unix or unix2dos on the side of the two that is not UNICODE.
  local ic fold=""
  ic="iconv -f $(iconv_name "$qsp") -t $(iconv_name "$dp")"
  [ "$sl" = CRLF ] && [ "$dl" = LF ] && fold="dos2unix -q"
  [ "$sl" = LF ] && [ "$dl" = CRLF ] && fold="unix2dos -q"
  local tool
  if [ "$sp" = "$dp" ]; then
    tool="$fold F && sync F"
  elif [ -z "$fold" ]; then
    tool="$ic F > T && sync T && mv T F"
  elif [ "$qsp" = UNICODE ]; then
    tool="$ic F | $fold > T && sync T && mv T F"
  else
    tool="$fold < F | $ic > T && sync T && mv T F"
  fi
  pair_tool+=("${#names[@]}")
  add "tool $name" "$input" "$tool"
  if [ -n "$base" ] && known_before "$qsp" && known_before "$dp"; then
    pair_base+=("${#names[@]}")
    add "base $name" "$input" "\"$base\" F $sl $dl \"$qsp\" \"$dp\" >/dev/null"
  else
    pair_base+=("")
  fi
}

echo "Making ${mib} MiB files of every script in $out (those missing)"
# Line endings alone, on the Latin text.
pair 0 CRLF LF UTF-8 UTF-8 1.15
pair 0 LF CRLF UTF-8 UTF-8 1.25
for ((k = 0; k < ${#script_names[@]}; k++)); do
  IFS='|' read -ra pages <<< "${script_pages[$k]}"
  # Every page of the script to and from UTF-8; UNICODE both ways.
  for p in "${pages[@]}"; do
    pair "$k" LF LF "$p" UTF-8
    pair "$k" LF LF UTF-8 "$p"
  done
  pair "$k" LF LF UNICODE UTF-8
  pair "$k" LF LF UTF-8 UNICODE
  # With a change of line endings.
  pair "$k" CRLF LF UNICODE UTF-8
  pair "$k" LF CRLF UTF-8 UNICODE
  pair "$k" CRLF LF "${pages[0]}" UTF-8
  # The code page kept, the line endings alone changing: the script's first page and every
  # multi-byte one (whose source bytes are checked by a page-check of their own).
  for p in "${pages[@]}"; do
    [[ "$p" == "${pages[0]}" || "$p" =~ ^(S-JIS|EUC|JIS|GB18030|Big5) ]] || continue
    pair "$k" CRLF LF "$p" "$p"
    pair "$k" LF CRLF "$p" "$p"
  done
  # Page to page: each page to the next of the script, and UNICODE to and from the first.
  for ((i = 0; i + 1 < ${#pages[@]}; i++)); do
    pair "$k" LF LF "${pages[$i]}" "${pages[$((i + 1))]}"
    pair "$k" LF LF "${pages[$((i + 1))]}" "${pages[$i]}"
  done
  pair "$k" LF LF UNICODE "${pages[0]}"
  pair "$k" LF LF "${pages[0]}" UNICODE
done
# UNICODE read big-endian; the Japanese pages between S-JIS and the others.
pair 7 LF LF "UNICODE big-endian" UTF-8
pair 7 LF LF S-JIS JIS
pair 7 LF LF JIS S-JIS
pair 7 LF LF UNICODE "EUC Japanese"
pair 8 LF LF UNICODE "EUC Korean"

if [ ${#pair_names[@]} = 0 ]; then
  echo "No pair matches '$only'" >&2
  exit 1
fi

# ---- timing ---------------------------------------------------------------------------------
declare -A times
run_one() {  # $1: index; prints the wall time in seconds
  local i=$1 cmd
  rm -f F T
  cp "${inputs[$i]}" F
  sync
  cat F > /dev/null
  cmd=${commands[$i]}
  local start end
  start=$(date +%s%N)
  if ! bash -c "$cmd"; then
    echo "failed: ${names[$i]}" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}

echo "Running $rounds rounds of ${#names[@]} commands (${#pair_names[@]} pairs) on ${mib} MiB files;" \
     "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
# Within a pair, each round starts one command further on (limit, qb, tool, base; then qb, tool,
# base, limit; ...), so that none always follows the same command and what that one leaves in the
# page cache or the disk's queue slows each alike.
first_of=() count_of=()
for ((k = 0; k < ${#pair_names[@]}; k++)); do
  n=3
  [ -n "${pair_base[$k]}" ] && n=4
  first_of+=("${pair_limit[$k]}")
  count_of+=("$n")
done
for ((r = 1; r <= rounds; r++)); do
  for ((k = 0; k < ${#pair_names[@]}; k++)); do
    for ((j = 0; j < ${count_of[$k]}; j++)); do
      i=$((first_of[k] + (j + r - 1) % count_of[k]))
      times[$i]+="$(run_one "$i") "
    done
  done
  echo "  round $r done (load $(cut -d' ' -f1 /proc/loadavg))"
done
rm -f F T

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A med
for ((i = 0; i < ${#names[@]}; i++)); do
  med[$i]=$(echo "${times[$i]}" | median)
done
if [ -n "${QB_BENCH_VERBOSE:-}" ]; then
  printf '%-60s %10s   %s\n' "command" "median s" "all runs"
  for ((i = 0; i < ${#names[@]}; i++)); do
    printf '%-60s %10.3f   %s\n' "${names[$i]}" "${med[$i]}" "${times[$i]}"
  done
fi

ratio() { echo "scale=3; ${med[$1]} / ${med[$2]}" | bc | sed 's/^\./0./'; }
le() { [ "$(echo "$1 <= $2" | bc)" = 1 ]; }
echo
echo "Ratios of medians, worst first: qb-convert to the copy limit (target 2.0" \
     "unless given), to iconv (target 0.5)"
[ -n "$base" ] && echo "and to the build before ($base; from 0.95 to 1.05 is the noise)"
header=$(printf '%-58s %8s %7s %7s %7s' "pair" "limit" "target" "iconv" "")
[ -n "$base" ] && header+=$(printf ' %10s %8s' "base/limit" "qb/base")
echo "$header"
for ((k = 0; k < ${#pair_names[@]}; k++)); do
  q=${pair_qb[$k]}
  r=$(ratio "$q" "${pair_limit[$k]}")
  t=$(ratio "$q" "${pair_tool[$k]}")
  mark_limit=met; le "$r" "${pair_target[$k]}" || mark_limit=MISSED
  mark_tool=met; le "$t" 0.5 || mark_tool=MISSED
  line=$(printf '%-58s %8s %7s %7s %7s' "${pair_names[$k]}" "$r" \
    "<=${pair_target[$k]}" "$t" "$([ "$mark_limit$mark_tool" = metmet ] && echo met || echo MISSED)")
  if [ -n "${pair_base[$k]}" ]; then
    line+=$(printf ' %10s %8s' "$(ratio "${pair_base[$k]}" "${pair_limit[$k]}")" \
      "$(ratio "$q" "${pair_base[$k]}")")
  elif [ -n "$base" ]; then
    line+=$(printf ' %10s %8s' "-" "-")
  fi
  # Sorted by the ratio to the limit over its target.
  echo "$(echo "scale=4; $r / ${pair_target[$k]}" | bc) $line"
done | sort -gr | cut -d' ' -f2-

# ---- memory ---------------------------------------------------------------------------------
# Peak resident memory of three conversions at each size of QB_BENCH_PEAK_MIB. Memory is fixed:
# from a few MiB on it is the same whatever the size; a file of one or two buffers' length needs
# a little less, since its reads and writes never go to the background thread.
peak() {  # $1 script, $2 source lines, $3 target lines, $4 source page, $5 target page
  local size kb line="" input
  for size in $peak_sizes; do
    input=$(text_file "$1" "$4" "$2" "$size")
    cp "$input" F
    kb=$(/usr/bin/time -f %M "$convert" F "$2" "$3" "$4" "$5" 2>&1 >/dev/null | tail -n 1)
    line+="$kb "
  done
  rm -f F
  echo "$line"
}
echo
echo "Peak memory in KiB (files of $peak_sizes MiB):"
printf '  %-46s %s\n' "Latin: LF->CR LF and ISO-8859-1->UTF-8" "$(peak 0 LF CRLF ISO-8859-1 UTF-8)"
printf '  %-46s %s\n' "Japanese: UTF-8->S-JIS" "$(peak 7 LF LF UTF-8 S-JIS)"
printf '  %-46s %s\n' "Japanese: UNICODE CR LF->UTF-8 LF" "$(peak 7 CRLF LF UNICODE UTF-8)"
printf '  %-46s %s\n' "Cyrillic: Windows 1251->KOI8-R" "$(peak 2 LF LF "Windows 1251" KOI8-R)"
printf '  %-46s %s\n' "Japanese: S-JIS->JIS" "$(peak 7 LF LF S-JIS JIS)"
