#!/usr/bin/env bash
# Builds the project, makes 256 MiB text files and times qb-convert against the copy limit and
# against the usual tools, every command flushing its result to the disk as qb-convert does.
# The commands take turns within each round, so that a noisy machine slows them alike; each is
# reported by its median over the rounds, with the ratios the targets name.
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
# A seed of about 1 MiB of varied text, repeated: line lengths vary, and the Latin and Japanese
# texts carry their non-ASCII characters at realistic densities.
make_seed() {  # $1: latin | japanese
  gawk -v kind="$1" 'BEGIN {
    srand(7);
    split("the of and to in is that for it as with was on be by this are from at or an " \
          "which text file line ending page code convert", en, " ");
    split("café señor über naïve façade garçon déjà crème niño año müde straße élan", la, " ");
    split("日本語 文字 変換 東京 漢字 ひらがな カタカナ テキスト ファイル 改行 " \
          "コード 設定 保存 読み込み 書き込み 確認", ja, " ");
    size = 0;
    while (size < 1048576) {
      words = 3 + int(rand() * 14); line = "";
      for (w = 0; w < words; w++) {
        r = rand();
        if (kind == "japanese" && r < 0.6) word = ja[1 + int(rand() * 16)];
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

if [ ! -s "lf-$mib.txt" ] || [ ! -s "sjis-$mib.txt" ]; then
  echo "Making ${mib} MiB files in $out"
  make_seed latin > seed-utf8.txt
  iconv -f UTF-8 -t ISO-8859-1 seed-utf8.txt > seed-latin1.txt
  tr -d '\200-\377' < seed-utf8.txt > seed-ascii.txt
  make_seed japanese > seed-ja.txt
  iconv -f UTF-8 -t SHIFT_JIS seed-ja.txt > seed-sjis.txt
  repeat seed-ascii.txt "lf-$mib.txt"
  sed 's/$/\r/' "lf-$mib.txt" > "crlf-$mib.txt"
  repeat seed-latin1.txt "latin1-$mib.txt"
  repeat seed-sjis.txt "sjis-$mib.txt"
  rm -f seed-*.txt
fi

# ---- timing ---------------------------------------------------------------------------------
# Each command works on a fresh copy F of its input (made, cached and flushed before the clock
# starts) and may use T as its own temporary file.
declare -a names inputs commands
add() { names+=("$1"); inputs+=("$2"); commands+=("$3"); }

limit='cp F T && sync T && mv T F'
add "limit CRLF file"          "crlf-$mib.txt"   "$limit"
add "qb CRLF->LF"              "crlf-$mib.txt"   "\"$convert\" F CRLF LF UTF-8 UTF-8 >/dev/null"
add "dos2unix"                 "crlf-$mib.txt"   'dos2unix -q F && sync F'
add "limit LF file"            "lf-$mib.txt"     "$limit"
add "qb LF->CRLF"              "lf-$mib.txt"     "\"$convert\" F LF CRLF UTF-8 UTF-8 >/dev/null"
add "unix2dos"                 "lf-$mib.txt"     'unix2dos -q F && sync F'
add "limit Latin-1 file"       "latin1-$mib.txt" "$limit"
add "qb ISO-8859-1->UTF-8"     "latin1-$mib.txt" "\"$convert\" F LF LF ISO-8859-1 UTF-8 >/dev/null"
add "iconv ISO-8859-1->UTF-8"  "latin1-$mib.txt" 'iconv -f ISO-8859-1 -t UTF-8 F > T && sync T && mv T F'
add "limit S-JIS file"         "sjis-$mib.txt"   "$limit"
add "qb S-JIS->UTF-8"          "sjis-$mib.txt"   "\"$convert\" F LF LF S-JIS UTF-8 >/dev/null"
add "iconv S-JIS->UTF-8"       "sjis-$mib.txt"   'iconv -f SHIFT_JIS -t UTF-8 F > T && sync T && mv T F'

# The older build's rows are added after all of these, so that the indices above stay as they
# are, and each runs right after its counterpart in every round.
declare -a base_of order
order=($(seq 0 $((${#names[@]} - 1))))
if [ -n "$base" ]; then
  order=()
  for ((i = 0; i < 12; i++)); do
    order+=("$i")
    case $i in
      1 | 4 | 7 | 10)
        base_of[$i]=${#names[@]}
        order+=("${#names[@]}")
        add "base ${names[$i]}" "${inputs[$i]}" "${commands[$i]//"$convert"/$base}"
        ;;
    esac
  done
fi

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
  for i in "${order[@]}"; do
    times[$i]+="$(run_one "$i") "
  done
  echo "  round $r done"
done
rm -f F T

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A med
echo
printf '%-26s %10s   %s\n' "command" "median s" "all runs"
for ((i = 0; i < ${#names[@]}; i++)); do
  med[$i]=$(echo "${times[$i]}" | median)
  printf '%-26s %10.3f   %s\n' "${names[$i]}" "${med[$i]}" "${times[$i]}"
done

ratio() { echo "scale=3; ${med[$1]} / ${med[$2]}" | bc; }
echo
echo "Ratios of medians (target in brackets):"
printf '  CR LF->LF    / limit     %6s  (<= 1.25)\n' "$(ratio 1 0)"
printf '  dos2unix     / CR LF->LF %6s  (>= 3)\n' "$(ratio 2 1)"
printf '  LF->CR LF    / limit     %6s  (<= 1.25)\n' "$(ratio 4 3)"
printf '  unix2dos     / LF->CR LF %6s  (>= 3)\n' "$(ratio 5 4)"
printf '  Latin-1->UTF-8 / limit   %6s  (<= 1.25)\n' "$(ratio 7 6)"
printf '  iconv / Latin-1->UTF-8   %6s  (>= 1.5)\n' "$(ratio 8 7)"
printf '  iconv / S-JIS->UTF-8     %6s  (>= 1.5)\n' "$(ratio 11 10)"
if [ -n "$base" ]; then
  echo
  echo "This build against $base (ratios of medians, below 1 is faster):"
  for i in 1 4 7 10; do
    printf '  %-24s %6s\n' "${names[$i]}" "$(ratio "$i" "${base_of[$i]}")"
  done
fi

# ---- memory ---------------------------------------------------------------------------------
# Peak resident memory of one conversion of a 1 MiB, a 16 MiB and the big file. Memory is fixed:
# from a few MiB on it is the same whatever the size; a file of one or two buffers' length
# needs a little less, since its reads and writes never go to the background thread.
head -c 1048576 "latin1-$mib.txt" > small.txt
head -c 16777216 "latin1-$mib.txt" > medium.txt
cp "latin1-$mib.txt" F
small_kb=$(/usr/bin/time -f %M "$convert" small.txt LF CRLF ISO-8859-1 UTF-8 2>&1 >/dev/null)
medium_kb=$(/usr/bin/time -f %M "$convert" medium.txt LF CRLF ISO-8859-1 UTF-8 2>&1 >/dev/null)
big_kb=$(/usr/bin/time -f %M "$convert" F LF CRLF ISO-8859-1 UTF-8 2>&1 >/dev/null)
rm -f F small.txt medium.txt
echo
echo "Peak memory, LF->CR LF and ISO-8859-1->UTF-8: 1 MiB file ${small_kb} KiB, 16 MiB file ${medium_kb} KiB, ${mib} MiB file ${big_kb} KiB"
