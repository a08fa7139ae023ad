#!/usr/bin/env bash
# Times the walk of a project: `quillbyte check -r` over a git work tree of 2,000 small files in
# 20 folders (a .gitignore and a .gitattributes of a few rules, an ignored build folder), with
# git's rules (libgit2), with --no-ignore, and over the same tree once its .git is moved away,
# side by side in every round. Prints each one's median and the ratios to the tree without git.
#
#   bench/walk.sh [ROUNDS]    (default 7; QB_BENCH_FILES=500 for a smaller tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/setup.sh"

rounds=${1:-7}
files=${QB_BENCH_FILES:-2000}
quillbyte=${QB_QUILLBYTE:-$QB_BUILD/bin/quillbyte}
out="$here/out/walk"
rm -rf "$out"
mkdir -p "$out/tree"
cd "$out/tree"
git init -q .
printf 'build/\n*.log\n*.tmp\n' > .gitignore
printf '*.bin binary\nfixtures/** -text\n' > .gitattributes
for ((f = 0; f < files; f++)); do
  folder=d$((f % 20))
  mkdir -p "$folder"
  printf 'line %d of a text\r\nanother line\r\n' "$f" > "$folder/f$f.txt"
done
mkdir -p build fixtures
for ((f = 0; f < files / 10; f++)); do printf 'built\n' > "build/b$f.txt"; done

seconds() {  # the wall time of one run, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$out/git" ; : > "$out/no-ignore" ; : > "$out/plain"
for ((round = 1; round <= rounds; round++)); do
  seconds "$quillbyte" check -r . >> "$out/git"
  seconds "$quillbyte" check -r --no-ignore . >> "$out/no-ignore"
  mv .git ../git-away
  seconds "$quillbyte" check -r . >> "$out/plain"
  mv ../git-away .git
done
git_median=$(median < "$out/git")
no_ignore_median=$(median < "$out/no-ignore")
plain_median=$(median < "$out/plain")
printf 'check -r over %d files, medians of %d rounds:\n' "$files" "$rounds"
printf '  in a git work tree, git rules:  %.3f s (%.2f times the plain walk)\n' \
  "$git_median" "$(echo "$git_median / $plain_median" | bc -l)"
printf '  in a git work tree, --no-ignore: %.3f s (%.2f times the plain walk)\n' \
  "$no_ignore_median" "$(echo "$no_ignore_median / $plain_median" | bc -l)"
printf '  the same tree without .git:      %.3f s\n' "$plain_median"
