#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds
# into build/ (or $QB_BUILD when set). It says in one line that it builds and where the build's
# output goes (build.log in the build folder), which is shown only when the build fails. Sourced
# by run.sh and test.sh; safe to run again and again.
set -euo pipefail

QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QB_BUILD="${QB_BUILD:-$QB_ROOT/build}"

QB_PACKAGES=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-dejavu-core
  qt6-wayland xvfb xauth
  zlib1g-dev dpkg-dev xdotool x11-utils libxml2-utils lintian
  e2fsprogs libuchardet-dev gettext fonts-ipafont-gothic libgit2-dev git
  libglib2.0-bin gvfs dbus libeditorconfig-dev pre-commit
)

qb_install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These Debian packages are missing and there is no sudo to install them: ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

qb_build() {
  mkdir -p "$QB_BUILD"
  local log="$QB_BUILD/build.log"
  echo "Building Quill Byte into $QB_BUILD; the build's output goes to $log" >&2
  if ! { cmake -S "$QB_ROOT" -B "$QB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
         cmake --build "$QB_BUILD" -j "$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "The build failed; its output above is also in $log" >&2
    exit 1
  fi
}

qb_install_packages "${QB_PACKAGES[@]}"
qb_build
