#!/bin/sh
# The hooks of .pre-commit-hooks.yaml, run by the real pre-commit on a scratch repository:
# quillbyte-check fails the commit on files not in the form .editorconfig asks for and passes
# once they are; quillbyte-fix converts them (pre-commit then fails the run, since files
# changed) and passes on a second run. Usage: pre_commit_test.sh SOURCE_DIR BIN_DIR
# Exits 77 (skipped) where pre-commit or git is missing.
set -u
source_dir=$1
bin_dir=$(cd "$2" && pwd) || exit 1
command -v pre-commit > /dev/null 2>&1 || { echo "pre-commit is not installed"; exit 77; }
command -v git > /dev/null 2>&1 || { echo "git is not installed"; exit 77; }

scratch=$(mktemp -d /tmp/quillbyte-pre-commit.XXXXXX) || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check CONDITION MESSAGE
  if ! eval "$1"; then
    echo "FAILED: $2"
    failures=$((failures + 1))
  fi
}
export PATH="$bin_dir:$PATH" PRE_COMMIT_HOME="$scratch/cache" HOME="$scratch"
export GIT_CONFIG_GLOBAL="$scratch/gitconfig" GIT_CONFIG_NOSYSTEM=1
git config --global user.name Tester
git config --global user.email tester@localhost
git config --global init.defaultBranch main

# The hooks' repository: the source's .pre-commit-hooks.yaml at a commit of its own.
hooks="$scratch/hooks"
mkdir "$hooks" && cp "$source_dir/.pre-commit-hooks.yaml" "$hooks/" &&
  git -C "$hooks" init -q && git -C "$hooks" add . && git -C "$hooks" commit -qm hooks || exit 1
rev=$(git -C "$hooks" rev-parse HEAD)

project="$scratch/project"
mkdir "$project" && cd "$project" && git init -q || exit 1
printf 'root = true\n[*]\nend_of_line = lf\n[*.bat]\nend_of_line = crlf\n' > .editorconfig
printf 'one\r\ntwo\r\n' > notes.txt
printf 'echo one\necho two\n' > run.bat
printf 'right\n' > right.txt
cat > .pre-commit-config.yaml <<YAML
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: quillbyte-check
YAML
git add . || exit 1

pre-commit run --all-files > "$scratch/check1.txt" 2>&1
status=$?
cat "$scratch/check1.txt"
check '[ $status -eq 1 ]' "quillbyte-check passed on files not in the form asked for"
check 'grep -q "notes.txt	line breaks CRLF, wanted LF" "$scratch/check1.txt"' "notes.txt not named"
check 'grep -q "run.bat	line breaks LF, wanted CRLF" "$scratch/check1.txt"' "run.bat not named"
check '! grep -q "right.txt" "$scratch/check1.txt"' "right.txt named"
check '[ "$(od -An -c notes.txt | tr -d " \n")" = "one\\r\\ntwo\\r\\n" ]' "check changed a file"

cat > .pre-commit-config.yaml <<YAML
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: quillbyte-fix
      - id: quillbyte-check
YAML
git add . || exit 1
pre-commit run --all-files > "$scratch/fix1.txt" 2>&1
status=$?
cat "$scratch/fix1.txt"
check '[ $status -eq 1 ]' "the first run of quillbyte-fix did not report the files it changed"
check '[ "$(cat notes.txt | od -An -c | tr -d " \n")" = "one\\ntwo\\n" ]' "notes.txt not converted"
check '[ "$(cat run.bat | od -An -c | tr -d " \n")" = "echoone\\r\\nechotwo\\r\\n" ]' \
  "run.bat not converted"
git add . || exit 1
pre-commit run --all-files > "$scratch/fix2.txt" 2>&1
status=$?
cat "$scratch/fix2.txt"
check '[ $status -eq 0 ]' "the second run failed though every file is right"
check '[ "$(grep -c Passed "$scratch/fix2.txt")" -eq 2 ]' "both hooks did not pass"

[ $failures -eq 0 ] && echo "all pre-commit checks passed"
[ $failures -eq 0 ]
