#!/usr/bin/env bash
# Sets everything up, builds, and runs every test; exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/setup.sh"

cd "$QB_BUILD"
ctest --output-on-failure -j "$(nproc)"
