#!/usr/bin/env bash
# Times `quillbyte check`, which verifies what it says over the whole file, side by side with
# the usual tools in every round:
# - on a 1 GiB ASCII file and on a 1 GiB UTF-8 file (text of many scripts) against `wc -l` on the
#   same file (goal: within 1.5 times its time), both read from the page cache;
# - `check -r` over a tree of 2,000 files of 2 to 20 KiB in several scripts and code pages
#   against uchardet run on each file (goal: at least 5 times faster), and with `-j 1` too.
# Each command is reported by its median over the rounds, with the ratios the goals name. The
# texts are Debian's own: the English of its manual pages and the translations of its gettext
# catalogs (msgunfmt), in bench/out/check/ (not tracked).
#
#   bench/check.sh [ROUNDS]    (default 5; QB_BENCH_MIB=256 for smaller big files)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/setup.sh"
qb_install_packages gettext uchardet gawk

rounds=${1:-5}
mib=${QB_BENCH_MIB:-1024}
quillbyte=${QB_QUILLBYTE:-$QB_BUILD/bin/quillbyte}
out="$here/out/check"
mkdir -p "$out"
cd "$out"

# ---- the texts -------------------------------------------------------------------------------
# A sample of some MiB of each kind, then repeated to the size asked. `head` ends the pipes
# early: their writers' broken pipes are no failure.
set +o pipefail
if [ ! -s ascii.sample ]; then
  find /usr/share/man/man1 -name '*.gz' | sort | head -3000 | xargs zcat 2> /dev/null |
    LC_ALL=C tr -cd '\11\12\40-\176' | head -c $((16 * 1024 * 1024)) > ascii.sample
fi
if [ ! -s utf8.sample ]; then
  for lang in ja ru zh_CN fr de el uk ko pl es ar he; do
    for mo in /usr/share/locale/$lang/LC_MESSAGES/*.mo; do
      [ -f "$mo" ] || continue
      msgunfmt --no-wrap "$mo" 2> /dev/null | sed -n 's/^msgstr "\(.*\)"$/\1/p'
    done
  done | iconv -c -f UTF-8 -t UTF-8 | head -c $((16 * 1024 * 1024)) > utf8.sample.tmp
  # Cut at the last whole line, so that no character is cut.
  head -c "$(($(wc -c < utf8.sample.tmp) - 4096))" utf8.sample.tmp | sed '$d' > utf8.sample
  rm -f utf8.sample.tmp
fi
set -o pipefail
make_big() {  # $1: sample, $2: file
  if [ ! -s "$2" ] || [ "$(stat -c %s "$2")" -lt $((mib * 1024 * 1024)) ]; then
    : > "$2"
    while [ "$(stat -c %s "$2")" -lt $((mib * 1024 * 1024)) ]; do cat "$1" >> "$2"; done
  fi
}
make_big ascii.sample ascii.txt
make_big utf8.sample utf8.txt

# The tree: pieces of the UTF-8 sample, some in a legacy page of their script.
if [ ! -d tree ] || [ "$(find tree -type f | wc -l)" != 2000 ]; then
  rm -rf tree
  gawk -v sample=utf8.sample 'BEGIN {
    srand(26);
    while ((getline line < sample) > 0) lines[n++] = line;
    for (f = 0; f < 2000; f++) {
      folder = sprintf("tree/d%02d", f % 20);
      if (!(folder in made)) { system("mkdir -p " folder); made[folder] = 1 }
      path = sprintf("%s/f%04d.txt", folder, f);
      size = 2048 + int(rand() * 18432); written = 0; at = int(rand() * n);
      while (written < size) { printf "%s\n", lines[at] > path; written += length(lines[at]) + 1; at = (at + 1) % n }
      close(path);
    }
  }'
  # A third of them in a legacy page (whatever of them it can hold).
  i=0
  for f in $(find tree -type f | sort); do
    case $((i % 6)) in
      1) iconv -c -f UTF-8 -t WINDOWS-1251 "$f" > "$f.x" && mv "$f.x" "$f" ;;
      3) iconv -c -f UTF-8 -t SHIFT_JIS "$f" > "$f.x" && mv "$f.x" "$f" ;;
    esac
    i=$((i + 1))
  done
fi
echo "Files: ascii.txt and utf8.txt of $mib MiB; a tree of 2000 files, $(du -sh tree | cut -f1)"

# ---- the rounds ------------------------------------------------------------------------------
# Milliseconds that a command takes, its output thrown away.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { tr ' ' '\n' | grep . | sort -n | gawk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
uchardet_each() { find tree -type f -exec uchardet {} \; ; }

declare -A times
names=(qb_ascii wc_ascii qb_utf8 wc_utf8 qb_tree qb_tree_j1 uchardet_tree)
# Warm the page cache once.
cat ascii.txt utf8.txt > /dev/null
"$quillbyte" check -r tree > /dev/null
for round in $(seq 1 "$rounds"); do
  times[qb_ascii]+=" $(ms "$quillbyte" check ascii.txt)"
  times[wc_ascii]+=" $(ms wc -l ascii.txt)"
  times[qb_utf8]+=" $(ms "$quillbyte" check utf8.txt)"
  times[wc_utf8]+=" $(ms wc -l utf8.txt)"
  times[qb_tree]+=" $(ms "$quillbyte" check -r tree)"
  times[qb_tree_j1]+=" $(ms "$quillbyte" check -r -j 1 tree)"
  times[uchardet_tree]+=" $(ms uchardet_each)"
  echo "round $round done"
done

declare -A med
for n in "${names[@]}"; do med[$n]=$(echo "${times[$n]}" | median); done
ratio() { gawk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }
echo
echo "Medians over $rounds rounds (ms):"
printf "  check ascii.txt   %6s   wc -l %6s   ratio %s (goal <= 1.5)\n" \
  "${med[qb_ascii]}" "${med[wc_ascii]}" "$(ratio "${med[qb_ascii]}" "${med[wc_ascii]}")"
printf "  check utf8.txt    %6s   wc -l %6s   ratio %s (goal <= 1.5)\n" \
  "${med[qb_utf8]}" "${med[wc_utf8]}" "$(ratio "${med[qb_utf8]}" "${med[wc_utf8]}")"
printf "  check -r tree     %6s   uchardet per file %6s   %s times faster (goal >= 5)\n" \
  "${med[qb_tree]}" "${med[uchardet_tree]}" "$(ratio "${med[uchardet_tree]}" "${med[qb_tree]}")"
printf "  check -r -j 1     %6s   uchardet per file %6s   %s times faster\n" \
  "${med[qb_tree_j1]}" "${med[uchardet_tree]}" "$(ratio "${med[uchardet_tree]}" "${med[qb_tree_j1]}")"
