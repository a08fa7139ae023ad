#!/usr/bin/env bash
# Builds the project, makes 256 MiB text files and times qb-convert against the copy limit of
# its output (cp, sync and mv of a file the size of what the conversion writes) and against the
# usual tools, every command flushing its result to the disk as qb-convert does.
# The commands take turns within each round, so that a noisy machine slows them alike; each is
# reported by its median over the rounds, with each ratio beside its target.
#
#   bench/run.sh [ROUNDS]        (default 5; QB_BENCH_MIB=64 for smaller files)
#
# QB_CONVERT_BASE=/path/to/an/older/qb-convert adds that build's conversions beside each of
# ours, in the same rounds, with the ratios of their medians.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/setup.sh"
qb_install_packages dos2unix time gawk

rounds=${1:-5}
mib=${QB_BENCH_MIB:-256}
convert=${QB_CONVERT:-$QB_BUILD/bin/qb-convert}
base=${QB_CONVERT_BASE:-}
out="$here/out"
mkdir -p "$out"
cd "$out"

# ---- the files ------------------------------------------------------------------------------
# A seed of about 1 MiB of varied text, repeated: line lengths vary, and the Latin, Cyrillic and
# Japanese texts carry their non-ASCII characters at realistic densities.
make_seed() {  # $1: latin | cyrillic | japanese
  gawk -v kind="$1" 'BEGIN {
    srand(7);
    split("the of and to in is that for it as with was on be by this are from at or an " \
          "which text file line ending page code convert", en, " ");
    split("café señor über naïve façade garçon déjà crème niño año müde straße élan", la, " ");
    split("и в не на что с по это как из для от файл строка текст код страница " \
          "перевод конец запись", ru, " ");
    split("日本語 文字 変換 東京 漢字 ひらがな カタカナ テキスト ファイル 改行 " \
          "コード 設定 保存 読み込み 書き込み 確認", ja, " ");
    size = 0;
    while (size < 1048576) {
      words = 3 + int(rand() * 14); line = "";
      for (w = 0; w < words; w++) {
        r = rand();
        if (kind == "japanese" && r < 0.6) word = ja[1 + int(rand() * 16)];
        else if (kind == "cyrillic" && r < 0.8) word = ru[1 + int(rand() * 20)];
        else if (kind == "latin" && r < 0.15) word = la[1 + int(rand() * 13)];
        else word = en[1 + int(rand() * 28)];
        line = line (w ? " " : "") word;
      }
      print line; size += length(line) + 1;
    }
  }'
}

repeat() {  # $1: seed file, $2: target file
  : > "$2"
  for ((i = 0; i < mib; i++)); do cat "$1"; done >> "$2"
}

# Every input, and every output that a conversion writes (the copy limit of a conversion copies
# a file of its output's size).
files=(lf crlf latin1 utf8 sjis ja-utf8 cp1251 ru-utf8 utf16 utf16-crlf)
missing=0
for f in "${files[@]}"; do [ -s "$f-$mib.txt" ] || missing=1; done
if [ "$missing" = 1 ]; then
  echo "Making ${mib} MiB files in $out"
  make_seed latin > seed-utf8.txt
  iconv -f UTF-8 -t ISO-8859-1 seed-utf8.txt > seed-latin1.txt
  tr -d '\200-\377' < seed-utf8.txt > seed-ascii.txt
  make_seed japanese > seed-ja.txt
  iconv -f UTF-8 -t SHIFT_JIS seed-ja.txt > seed-sjis.txt
  make_seed cyrillic > seed-ru.txt
  iconv -f UTF-8 -t CP1251 seed-ru.txt > seed-cp1251.txt
  repeat seed-ascii.txt "lf-$mib.txt"
  sed 's/$/\r/' "lf-$mib.txt" > "crlf-$mib.txt"
  repeat seed-latin1.txt "latin1-$mib.txt"
  repeat seed-utf8.txt "utf8-$mib.txt"
  repeat seed-sjis.txt "sjis-$mib.txt"
  repeat seed-ja.txt "ja-utf8-$mib.txt"
  repeat seed-cp1251.txt "cp1251-$mib.txt"
  repeat seed-ru.txt "ru-utf8-$mib.txt"
  # UTF-16 as Windows tools export it: little-endian with its mark.
  { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "utf8-$mib.txt"; } > "utf16-$mib.txt"
  { printf '\377\376'; sed 's/$/\r/' "utf8-$mib.txt" | iconv -f UTF-8 -t UTF-16LE; } \
    > "utf16-crlf-$mib.txt"
  rm -f seed-*.txt
fi

# ---- timing ---------------------------------------------------------------------------------
# Each command works on a fresh copy F of its input (made, cached and flushed before the clock
# starts) and may use T as its own temporary file.
names=() inputs=() commands=()
add() { names+=("$1"); inputs+=("$2"); commands+=("$3"); }

# Each pair: its name, its input, qb-convert's settings, the file of its output's size (for the
# copy limit), its target (the largest ratio to that limit), and the usual tool's command for
# the same work, when there is one, with the least ratio of that tool to qb-convert.
pair_names=() pair_qb=() pair_limit=() pair_target=() pair_tool=() pair_tool_target=() pair_base=()
pair() {  # $1 name, $2 input, $3 settings, $4 output-sized file, $5 target, [$6 tool, $7 target]
  local limit_cmd='cp F T && sync T && mv T F'
  pair_names+=("$1")
  pair_limit+=("${#names[@]}")
  add "limit $1" "$4" "$limit_cmd"
  pair_qb+=("${#names[@]}")
  add "qb $1" "$2" "\"$convert\" F $3 >/dev/null"
  pair_target+=("$5")
  if [ -n "${6:-}" ]; then
    pair_tool+=("${#names[@]}")
    add "tool $1" "$2" "$6"
  else
    pair_tool+=("")
  fi
  pair_tool_target+=("${7:-}")
  if [ -n "$base" ]; then
    pair_base+=("${#names[@]}")
    add "base $1" "$2" "\"$base\" F $3 >/dev/null"
  else
    pair_base+=("")
  fi
}

iconv_to() { echo "iconv -f $1 -t $2 F > T && sync T && mv T F"; }
pair "CRLF->LF"            "crlf-$mib.txt"       "CRLF LF UTF-8 UTF-8"                 "lf-$mib.txt"      1.15 \
     'dos2unix -q F && sync F' 3
pair "LF->CRLF"            "lf-$mib.txt"         "LF CRLF UTF-8 UTF-8"                 "crlf-$mib.txt"    1.25 \
     'unix2dos -q F && sync F' 3
pair "ISO-8859-1->UTF-8"   "latin1-$mib.txt"     "LF LF ISO-8859-1 UTF-8"              "utf8-$mib.txt"    1.25 \
     "$(iconv_to ISO-8859-1 UTF-8)" 1.5
pair "Windows 1251->UTF-8" "cp1251-$mib.txt"     "LF LF \"Windows 1251\" UTF-8"        "ru-utf8-$mib.txt" 1.3 \
     "$(iconv_to CP1251 UTF-8)"
pair "S-JIS->UTF-8"        "sjis-$mib.txt"       "LF LF S-JIS UTF-8"                   "ja-utf8-$mib.txt" "" \
     "$(iconv_to SHIFT_JIS UTF-8)" 1.5
pair "UTF-8->S-JIS"        "ja-utf8-$mib.txt"    "LF LF UTF-8 S-JIS"                   "sjis-$mib.txt"    2.0 \
     "$(iconv_to UTF-8 SHIFT_JIS)"
pair "UNICODE->UTF-8"      "utf16-$mib.txt"      "LF LF UNICODE UTF-8"                 "utf8-$mib.txt"    1.5 \
     "$(iconv_to UTF-16 UTF-8)"
pair "UNICODE CRLF->UTF-8 LF" "utf16-crlf-$mib.txt" "CRLF LF UNICODE UTF-8"            "utf8-$mib.txt"    1.6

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

qb_install_packages bc
echo "Running $rounds rounds of ${#names[@]} commands on ${mib} MiB files"
for ((r = 1; r <= rounds; r++)); do
  for ((i = 0; i < ${#names[@]}; i++)); do
    times[$i]+="$(run_one "$i") "
  done
  echo "  round $r done"
done
rm -f F T

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A med
echo
printf '%-34s %10s   %s\n' "command" "median s" "all runs"
for ((i = 0; i < ${#names[@]}; i++)); do
  med[$i]=$(echo "${times[$i]}" | median)
  printf '%-34s %10.3f   %s\n' "${names[$i]}" "${med[$i]}" "${times[$i]}"
done

ratio() { echo "scale=3; ${med[$1]} / ${med[$2]}" | bc; }
meets() {  # $1 ratio, $2 target, $3 le | ge
  if [ "$3" = le ]; then [ "$(echo "$1 <= $2" | bc)" = 1 ] && echo met || echo MISSED
  else [ "$(echo "$1 >= $2" | bc)" = 1 ] && echo met || echo MISSED; fi
}
echo
echo "Ratios of medians, each with its target:"
printf '  %-24s %10s %9s %8s' "pair" "qb/limit" "target" ""
[ -n "$base" ] && printf ' %10s' "base/limit"
printf ' %12s %9s\n' "tool/qb" "target"
for ((k = 0; k < ${#pair_names[@]}; k++)); do
  q=${pair_qb[$k]} l=${pair_limit[$k]}
  r=$(ratio "$q" "$l")
  if [ -n "${pair_target[$k]}" ]; then
    printf '  %-24s %10s %9s %8s' "${pair_names[$k]}" "$r" "<= ${pair_target[$k]}" \
      "$(meets "$r" "${pair_target[$k]}" le)"
  else
    printf '  %-24s %10s %9s %8s' "${pair_names[$k]}" "$r" "none" ""
  fi
  [ -n "$base" ] && printf ' %10s' "$(ratio "${pair_base[$k]}" "$l")"
  if [ -n "${pair_tool[$k]}" ]; then
    t=$(ratio "${pair_tool[$k]}" "$q")
    if [ -n "${pair_tool_target[$k]}" ]; then
      printf ' %12s %9s %s' "$t" ">= ${pair_tool_target[$k]}" "$(meets "$t" "${pair_tool_target[$k]}" ge)"
    else
      printf ' %12s %9s' "$t" "none"
    fi
  fi
  echo
done
if [ -n "$base" ]; then
  echo
  echo "This build against $base (ratios of medians, below 1 is faster):"
  for ((k = 0; k < ${#pair_names[@]}; k++)); do
    printf '  %-24s %6s\n' "${pair_names[$k]}" "$(ratio "${pair_qb[$k]}" "${pair_base[$k]}")"
  done
fi

# ---- memory ---------------------------------------------------------------------------------
# Peak resident memory of conversions of a 1 MiB, a 16 MiB and the big file. Memory is fixed:
# from a few MiB on it is the same whatever the size; a file of one or two buffers' length
# needs a little less, since its reads and writes never go to the background thread.
peak() {  # $1: input, $2...: settings; prints the peak in KiB for a 1 MiB, a 16 MiB and the whole file
  local input=$1 size kb line=""
  shift
  for size in 1048576 16777216 0; do
    if [ "$size" = 0 ]; then cp "$input" F; else head -c "$size" "$input" > F; fi
    kb=$(/usr/bin/time -f %M "$convert" F "$@" 2>&1 >/dev/null | tail -n 1)
    line+="$kb "
  done
  rm -f F
  echo "$line"
}
echo
echo "Peak memory in KiB (1 MiB file, 16 MiB file, ${mib} MiB file):"
printf '  %-40s %s\n' "LF->CR LF and ISO-8859-1->UTF-8" "$(peak "latin1-$mib.txt" LF CRLF ISO-8859-1 UTF-8)"
printf '  %-40s %s\n' "UTF-8->S-JIS" "$(peak "ja-utf8-$mib.txt" LF LF UTF-8 S-JIS)"
printf '  %-40s %s\n' "UNICODE CR LF->UTF-8 LF" "$(peak "utf16-crlf-$mib.txt" CRLF LF UNICODE UTF-8)"
