# Sourced by the shell tests in this folder, never run: strict mode, a scratch folder removed when
# the script ends (after stopping the background process in $background_pid, if any), and the
# ways to fail. `die` ends the script at once; `fail` and `check` count a failure and go on, and
# `finish` ends the script with the count.
set -uo pipefail

failures=0
background_pid=

# scratch_folder WHAT: makes $scratch, a new folder under $TMPDIR (or /tmp) named after WHAT.
scratch_folder() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillbyte-$1.XXXXXX") || die "no scratch folder"
  trap end_of_test EXIT
}
end_of_test() {
  [ -n "$background_pid" ] && kill "$background_pid" 2> /dev/null
  rm -rf "$scratch"
}

die() { echo "FAIL: $*"; exit 1; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check CONDITION MESSAGE: counts a failure with MESSAGE unless CONDITION (a shell line) holds.
check() { if eval "$1"; then :; else fail "$2"; fi; }
# finish WHAT: exits 1 when a check failed, or says that the WHAT checks passed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1 checks passed"
}

# Waits (generously) until a command succeeds, and dies with "timed out waiting for WHAT" if it
# never does: wait_for WHAT COMMAND...
wait_for() {
  local what=$1
  shift
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.1
  done
  die "timed out waiting for $what"
}
# Whether the process PID has ended.
has_ended() { ! kill -0 "$1" 2> /dev/null; }
