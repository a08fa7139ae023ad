#!/usr/bin/env bash
# Builds the Debian package into a scratch folder and checks it: the files under /usr, the
# entries pointing at /usr, the image with its resources, dependencies found, nothing of
# Thunar's own system list, the licence as the copyright file, stripped binaries (while the
# build's keep their debug information), an extended description, no maintainer scripts; and,
# where lintian is installed, that Debian's checker finds nothing but what is overridden.
# Usage: package_test.sh CPACK BUILD_DIR CHECK_IMAGE
. "$(dirname "$0")/testlib.sh"
cpack=$1
build=$2
check_image=$3

scratch_folder package-test

if ! (cd "$build" && "$cpack" -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake") \
    > "$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  die "cpack -G DEB failed"
fi
deb=$(ls "$scratch"/out/*.deb 2> /dev/null | head -1)
[ -n "$deb" ] || die "no package made"

dpkg-deb -c "$deb" > "$scratch/contents.txt"
for f in ./usr/lib/quillbyte/Quillbyte ./usr/lib/quillbyte/addon-host \
         ./usr/lib/quillbyte/libqb_kit.so ./usr/lib/quillbyte/libqb_display_qt.so \
         ./usr/lib/quillbyte/libqb_display_headless.so ./usr/lib/quillbyte/convert-text \
         ./usr/share/nemo/actions/quillbyte.nemo_action \
         ./usr/share/kio/servicemenus/quillbyte-convert-text.desktop \
         ./usr/share/icons/hicolor/32x32/apps/quillbyte.png \
         ./usr/share/icons/hicolor/16x16/apps/quillbyte.png \
         ./usr/share/doc/quillbyte/README.md ./usr/share/doc/quillbyte/docs/DEVELOPING.md \
         ./usr/share/doc/quillbyte/copyright \
         ./usr/share/doc/quillbyte/changelog.gz ./usr/share/lintian/overrides/quillbyte \
         ./usr/bin/quillbyte ./usr/share/man/man1/quillbyte.1.gz \
         ./usr/share/bash-completion/completions/quillbyte \
         ./usr/share/zsh/vendor-completions/_quillbyte; do
  check 'grep -qE " ${f//./\\.}$" "$scratch/contents.txt"' "not in the package: $f"
done
check '! grep -q " \./etc/" "$scratch/contents.txt"' "the package has files under /etc"
check '! grep -q "nautilus\|caja" "$scratch/contents.txt"' \
  "the package has per-user entries that no system folder holds"
check 'dpkg-deb -f "$deb" Depends | grep -q "libqt6widgets6"' "the package does not depend on Qt"
check 'dpkg-deb -f "$deb" Depends | grep -q "libuchardet0"' "the package does not depend on the code-page detector"

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"
check 'grep -qF "Exec=\"/usr/lib/quillbyte/convert-text\" %F" "$root/usr/share/nemo/actions/quillbyte.nemo_action"' \
  "the Nemo action does not run /usr/lib/quillbyte/convert-text"
check 'grep -qF "exec \"/usr/lib/quillbyte/addon-host\" \"/usr/lib/quillbyte/Quillbyte\" \"\$@\"" "$root/usr/lib/quillbyte/convert-text"' \
  "convert-text does not run /usr/lib/quillbyte/addon-host"
check '[ -x "$root/usr/share/kio/servicemenus/quillbyte-convert-text.desktop" ]' \
  "the Dolphin service menu is not executable"
check '"$check_image" "$root/usr/lib/quillbyte/Quillbyte"' \
  "the packaged image does not load or lost its resources"

# The command for many files runs from the package, and its manual page reads.
check '"$root/usr/bin/quillbyte" --version | grep -qx "quillbyte [0-9.]*"' \
  "the packaged quillbyte does not run"
check '! readelf -S "$root/usr/bin/quillbyte" | grep -qE "\.symtab|\.debug_info"' \
  "not stripped: quillbyte"
check 'zcat "$root/usr/share/man/man1/quillbyte.1.gz" | grep -q "^\.TH QUILLBYTE 1"' \
  "the packaged manual page is not one"
if command -v man > /dev/null; then
  check 'MANPATH="$root/usr/share/man" man quillbyte 2> /dev/null | grep -q "quillbyte check"' \
    "man quillbyte does not show the packaged manual page"
fi

# The licence, held by the maintainer the package names.
holder=$(dpkg-deb -f "$deb" Maintainer | sed 's/ <.*//')
check '[ -n "$holder" ] && grep -q "^Copyright (c) [0-9]* $holder$" "$root/usr/share/doc/quillbyte/copyright"' \
  "the copyright file does not name the maintainer ($holder) as the holder"
check 'grep -q "^MIT License$" "$root/usr/share/doc/quillbyte/copyright" && cmp -s "$root/usr/share/doc/quillbyte/copyright" "$(dirname "$0")/../../LICENSE"' \
  "the copyright file is not the project's MIT licence"
# Stripped in the package; the build keeps its debug information.
for f in Quillbyte addon-host libqb_kit.so libqb_display_qt.so libqb_display_headless.so; do
  check '! readelf -S "$root/usr/lib/quillbyte/$f" | grep -qE "\.symtab|\.debug_info"' "not stripped: $f"
done
check 'readelf -S "$build/bin/Quillbyte" | grep -q "\.debug_info"' \
  "the build's image lost its debug information"
# Two or three sentences beyond the summary.
check '[ "$(dpkg-deb -f "$deb" Description | tail -n +2 | grep -c "^ ")" -ge 3 ]' \
  "the package has no extended description"
# The private libraries are reached through the run path: no ldconfig, no maintainer scripts.
dpkg-deb -e "$deb" "$scratch/control"
check '[ ! -e "$scratch/control/postinst" ] && [ ! -e "$scratch/control/postrm" ]' \
  "the package has maintainer scripts"

if command -v lintian > /dev/null; then
  lintian --tag-display-limit 0 "$deb" > "$scratch/lintian.txt" 2> /dev/null
  if grep -qE "^[EW]: " "$scratch/lintian.txt"; then
    fail "lintian reports errors or warnings:"
    grep -E "^[EW]: " "$scratch/lintian.txt"
  fi
  # The one thing overridden: the Dolphin service menu's executable bit.
  lintian --tag-display-limit 0 --show-overrides "$deb" 2> /dev/null | grep "^O: " > "$scratch/overridden.txt"
  check '[ "$(cat "$scratch/overridden.txt")" = "O: quillbyte: executable-not-elf-or-script [usr/share/kio/servicemenus/quillbyte-convert-text.desktop]" ]' \
    "lintian overrides other than the Dolphin service menu's executable bit: $(cat "$scratch/overridden.txt")"
else
  echo "lintian is not installed: the package was not checked by it"
fi

finish package
