#!/usr/bin/env bash
# Times `quillbyte convert -r` on a tree of 3,000 files of 2 to 20 KiB against the usual tools,
# side by side in every round: the line endings (CR LF to LF) against dos2unix over the same
# files in one process, and against dos2unix on every processor at once (xargs -P N) followed by
# sync, and the code page with the line endings (Windows 1252 with CR LF to UTF-8 with LF, the
# code page judged from each file) against iconv and dos2unix run for each file.
# quillbyte flushes every file it writes to the disk; dos2unix and iconv do not, so the rows
# with sync add the flush of everything they wrote. Each command
# starts from a fresh copy of the tree (not timed); each is reported by its median over the
# rounds, with the ratios the targets name.
#
#   bench/command.sh [ROUNDS]    (default 5; QB_BENCH_FILES=500 for a smaller tree)
#
# QB_QUILLBYTE names the build to time (default: this checkout's); QB_QUILLBYTE_BEFORE, another
# build timed beside it in every round on the line endings (an earlier one, to compare with).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/setup.sh"
qb_install_packages dos2unix gawk bc

rounds=${1:-5}
files=${QB_BENCH_FILES:-3000}
quillbyte=${QB_QUILLBYTE:-$QB_BUILD/bin/quillbyte}
before=${QB_QUILLBYTE_BEFORE:-}
out="$here/out/command"
mkdir -p "$out"
cd "$out"

# ---- the trees ------------------------------------------------------------------------------
# Files of 2 to 20 KiB of French-looking text in 20 folders of two levels, with CR LF line
# breaks: one tree in UTF-8 (ASCII mostly), one in Windows 1252 with its euro sign, quotes and
# dashes.
make_tree() {  # $1: folder
  rm -rf "$1"
  gawk -v dir="$1" -v files="$files" 'BEGIN {
    srand(11);
    split("le la les de des et pour dans sur avec une un est sont par qui que pas plus " \
          "fichier texte ligne page code", plain, " ");
    split("café crème déjà été où à très né élève garçon “prix” 5 € — août", accented, " ");
    for (f = 0; f < files; f++) {
      folder = sprintf("%s/d%02d/e%d", dir, f % 20, f % 3);
      if (!(folder in made)) { system("mkdir -p \"" folder "\""); made[folder] = 1 }
      path = sprintf("%s/f%04d.txt", folder, f);
      size = 2048 + int(rand() * 18432); written = 0;
      while (written < size) {
        words = 4 + int(rand() * 12); line = "";
        for (w = 0; w < words; w++) {
          word = rand() < 0.2 ? accented[1 + int(rand() * 15)] : plain[1 + int(rand() * 22)];
          line = line (w ? " " : "") word;
        }
        printf "%s\r\n", line > path; written += length(line) + 2;
      }
      close(path);
    }
  }'
}

if [ ! -d "pristine-crlf" ] || [ "$(find pristine-crlf -type f | wc -l)" != "$files" ]; then
  echo "Making two trees of $files files in $out"
  make_tree pristine-crlf
  rm -rf pristine-1252
  cp -a pristine-crlf pristine-1252
  find pristine-1252 -type f -exec sh -c \
    'for f; do iconv -f UTF-8 -t WINDOWS-1252 "$f" > "$f.1252" && mv "$f.1252" "$f"; done' sh {} +
fi
echo "Trees: $(du -sh pristine-crlf | cut -f1) each, $files files"

fresh() {  # $1: pristine tree; makes work/ a copy of it
  rm -rf work
  cp -a "$1" work
  sync
}

# One command on a fresh tree: its seconds are appended to times[$1]; its standard output to
# last.txt.
declare -a times names
run() {  # $1: index, $2: pristine tree, $3...: the command
  local index=$1 tree=$2
  shift 2
  fresh "$tree"
  local start end
  start=$(date +%s%N)
  "$@" > last.txt
  end=$(date +%s%N)
  times[$index]+="$(echo "scale=4; ($end - $start) / 1000000000" | bc) "
}

per_file_iconv_dos2unix() {
  find work -type f -name '*.txt' -print0 | while IFS= read -r -d '' f; do
    iconv -f WINDOWS-1252 -t UTF-8 "$f" > "$f.new" && dos2unix -q "$f.new" && mv "$f.new" "$f"
  done
}

expect_summary() {  # the run converted every file
  grep -qx "$files converted, 0 already right, 0 passed over (binary), 0 held back, 0 failed" \
    last.txt || { echo "quillbyte did not convert every file:"; cat last.txt; exit 1; }
}

jobs=$(nproc)
names=("quillbyte --eol lf" "dos2unix (one process)" "quillbyte --to utf-8 --eol lf"
       "iconv + dos2unix per file" "dos2unix (one process) + sync"
       "xargs -P $jobs dos2unix + sync" "before: quillbyte --eol lf")
rows="0 1 2 3 4 5"
[ -n "$before" ] && rows="$rows 6"
for ((round = 1; round <= rounds; round++)); do
  echo "Round $round of $rounds"
  run 0 pristine-crlf "$quillbyte" convert -r --eol lf work
  expect_summary
  run 1 pristine-crlf sh -c 'find work -type f -name "*.txt" -exec dos2unix -q {} +'
  run 2 pristine-1252 "$quillbyte" convert -r --to utf-8 --eol lf work
  expect_summary
  run 3 pristine-1252 per_file_iconv_dos2unix
  run 4 pristine-crlf sh -c 'find work -type f -name "*.txt" -exec dos2unix -q {} + && sync'
  run 5 pristine-crlf sh -c "find work -type f -name '*.txt' -print0 |
    xargs -0 -P $jobs -n 50 dos2unix -q && sync"
  if [ -n "$before" ]; then
    run 6 pristine-crlf "$before" convert -r --eol lf work
    expect_summary
  fi
done
# The last round's trees agree: quillbyte wrote what iconv and dos2unix wrote.
fresh pristine-1252
"$quillbyte" convert -q -r --to utf-8 --eol lf work
mv work ours
fresh pristine-1252
per_file_iconv_dos2unix
diff -r ours work > /dev/null || { echo "quillbyte and iconv + dos2unix disagree"; exit 1; }
rm -rf ours work

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -a med
printf '%-32s %10s   %s\n' "command ($files files)" "median s" "all runs"
for i in $rows; do
  med[$i]=$(echo "${times[$i]}" | median)
  printf '%-32s %10s   %s\n' "${names[$i]}" "${med[$i]}" "${times[$i]}"
done
ratio() { echo "scale=3; ${med[$1]} / ${med[$2]}" | bc; }
echo "Ratios of medians (target in brackets):"
printf '  dos2unix / quillbyte --eol lf                %6s  (>= 1)\n' "$(ratio 1 0)"
printf '  iconv + dos2unix / quillbyte --to --eol     %6s  (>= 5)\n' "$(ratio 3 2)"
printf '  quillbyte --eol lf / dos2unix + sync         %6s  (<= 1)\n' "$(ratio 0 4)"
printf '  quillbyte --eol lf / xargs -P %-2s dos2unix + sync %6s  (<= 0.8)\n' "$jobs" "$(ratio 0 5)"
if [ -n "$before" ]; then
  printf '  before: quillbyte --eol lf / xargs -P %-2s dos2unix + sync %6s\n' "$jobs" "$(ratio 6 5)"
fi
