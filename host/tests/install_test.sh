#!/usr/bin/env bash
# Installs the build into scratch folders, for a user and for a system, and checks what each
# file manager gets: the entries are where the file manager looks, the user's Thunar actions
# (and the system's, for a user who has none) survive the merge, the default prefix and the
# per-user places are those of whoever installs, DESTDIR is honoured, and each entry, run the
# way its file manager runs it, hands names with spaces, quotes, newlines, leading dashes and
# shell characters through unchanged. The machine's own system folders are never read: the
# system's data and configuration folders are scratch ones (XDG_DATA_DIRS, XDG_CONFIG_DIRS).
# Usage: install_test.sh CMAKE BUILD_DIR CHECK_IMAGE
. "$(dirname "$0")/testlib.sh"
cmake=$1
build=$2
check_image=$3

scratch_folder install-test

system_data="$scratch/system-data"
system_config="$scratch/system-config"
mkdir -p "$system_data" "$system_config"
# install_for HOME [ARG...]: cmake --install as the user of that home.
install_for() {
  local home=$1
  shift
  HOME="$home" XDG_CONFIG_HOME= XDG_CONFIG_DIRS="$system_config" XDG_DATA_DIRS="$system_data" \
    "$cmake" --install "$build" "$@"
}

# --- For a user -------------------------------------------------------------------------------
home="$scratch/home"
config="$home/.config"
mkdir -p "$config/Thunar"
# The user's own actions, and one of ours from an older install that is to be replaced.
cat > "$config/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<unique-id>1580000000000000-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Example for a custom action</description>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
<action>
	<icon>quillbyte</icon>
	<name>Convert text (old)</name>
	<unique-id>quillbyte-convert-text</unique-id>
	<command>/old/place/convert-text %F</command>
	<patterns>*</patterns>
	<text-files/>
</action>
<action>
	<name>Count lines &amp; words</name>
	<unique-id>1580000000000000-2</unique-id>
	<command>wc -l %F</command>
	<patterns>*.txt</patterns>
	<text-files/>
</action>
</actions>
XML
cp "$config/Thunar/uca.xml" "$scratch/uca-before.xml"

prefix="$home/.local"
lib="$prefix/lib/quillbyte"
if ! install_for "$home" --prefix "$prefix" > "$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  die "the user install failed"
fi

for f in "$lib/Quillbyte" "$lib/addon-host" "$lib/libqb_kit.so" "$lib/libqb_display_qt.so" \
         "$lib/libqb_display_headless.so" "$lib/convert-text" \
         "$prefix/share/icons/hicolor/32x32/apps/quillbyte.png" \
         "$prefix/share/icons/hicolor/16x16/apps/quillbyte.png" \
         "$prefix/share/doc/quillbyte/README.md" \
         "$prefix/share/doc/quillbyte/docs/DEVELOPING.md" \
         "$prefix/share/nemo/actions/quillbyte.nemo_action" \
         "$prefix/bin/quillbyte" "$prefix/share/man/man1/quillbyte.1.gz"; do
  check '[ -f "$f" ]' "not installed: $f"
done
check '"$prefix/bin/quillbyte" --version | grep -qx "quillbyte [0-9.]*"' \
  "the installed quillbyte does not run"
if command -v man > /dev/null; then
  check 'MANPATH="$prefix/share/man" man quillbyte 2> /dev/null | grep -q "quillbyte check"' \
    "man quillbyte does not show the installed manual page"
fi
nautilus="$prefix/share/nautilus/scripts/Convert text…"
caja="$config/caja/scripts/Convert text…"
dolphin="$prefix/share/kio/servicemenus/quillbyte-convert-text.desktop"
for f in "$nautilus" "$caja" "$dolphin" "$lib/convert-text" "$lib/Quillbyte" "$lib/addon-host"; do
  check '[ -x "$f" ]' "not executable: $f"
done

# The translations: a catalog per language, found by the installed image (its notice, with no
# screen, goes to standard error), and every entry but the scripts' file names translated.
for lang in de fr es it pt_BR pl ru ja ko zh_CN; do
  check '[ -f "$prefix/share/locale/$lang/LC_MESSAGES/quillbyte.mo" ]' "no $lang catalog installed"
done
# (The sanitizer builds' stand-alone notice stays English: see host/Launch.cpp.)
if ! readelf -d "$lib/Quillbyte" 2> /dev/null | grep -qE "lib(t|a)san"; then
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE=de LC_ALL=C.UTF-8 \
    "$lib/Quillbyte" > /dev/null 2> "$scratch/notice.txt"
  check 'grep -q "Wie Quillbyte installiert wird, steht in der Readme-Datei" "$scratch/notice.txt"' \
    "the installed image does not speak German"
fi
nemo="$prefix/share/nemo/actions/quillbyte.nemo_action"
for entry in "$nemo" "$dolphin"; do
  check 'grep -qx "Name=Convert text…" "$entry" && grep -qx "Name\[de\]=Text umwandeln…" "$entry" &&
         grep -qx "Name\[ja\]=テキストを変換…" "$entry"' "$entry has not its names in every language"
done
check 'grep -qx "Comment\[ru\]=Изменить концы строк и кодировку выбранных текстовых файлов" "$nemo"' \
  "the Nemo action's comment is not translated"
check 'grep -qF "<name xml:lang=\"zh_CN\">转换文本…</name>" "$config/Thunar/uca.xml" &&
       grep -qF "<description xml:lang=\"fr\">Changer les fins de ligne" "$config/Thunar/uca.xml"' \
  "the Thunar action has not its names in every language"

# The installed image still loads as an add-on with its resources, and addon-host starts.
check '"$check_image" "$lib/Quillbyte"' "the installed image does not load or lost its resources"
"$lib/addon-host" > /dev/null 2> "$scratch/usage.txt"
check '[ $? -eq 2 ] && grep -q "usage: addon-host" "$scratch/usage.txt"' \
  "the installed addon-host does not start"

# Thunar: everything but our action is as it was, byte for byte, and ours is there once.
without_ours() {
  awk '/<action>/ { block = ""; inside = 1 }
       inside { block = block $0 "\n"; if (/<\/action>/) { inside = 0; if (block !~ /<unique-id>quillbyte-convert-text<\/unique-id>/) printf "%s", block }; next }
       { print }' "$1"
}
uca="$config/Thunar/uca.xml"
check 'diff <(without_ours "$scratch/uca-before.xml") <(without_ours "$uca") > /dev/null' \
  "the merge changed the user's own Thunar actions"
check '[ "$(grep -c "<unique-id>quillbyte-convert-text</unique-id>" "$uca")" = 1 ]' \
  "our Thunar action is not there exactly once"
check 'grep -qF "<command>\"$lib/convert-text\" %F</command>" "$uca"' \
  "the Thunar action does not run the installed convert-text"
check 'grep -q "<text-files/>" "$uca"' "the Thunar action is not for text files only"
if command -v xmllint > /dev/null; then
  check 'xmllint --noout "$uca" 2> /dev/null' "uca.xml is not well-formed after the merge"
fi
# A second install leaves the same list.
cp "$uca" "$scratch/uca-first.xml"
install_for "$home" --prefix "$prefix" > /dev/null 2>&1
check 'cmp -s "$scratch/uca-first.xml" "$uca"' "a second install changed uca.xml again"

# A list that is not one is left alone, with a warning, and the install goes on.
printf 'not a list of actions\n' > "$uca"
install_for "$home" --prefix "$prefix" > "$scratch/install2.log" 2>&1
check '[ $? -eq 0 ]' "the install failed over a damaged uca.xml"
check '[ "$(cat "$uca")" = "not a list of actions" ]' "a damaged uca.xml was changed"
check 'grep -q "was left alone" "$scratch/install2.log"' "no warning about the damaged uca.xml"

# --- Each entry, run as its file manager runs it -------------------------------------------
# addon-host is replaced by a stand-in that writes down its folder and arguments.
cat > "$lib/addon-host" <<'SH'
#!/bin/sh
printf '%s\0' "$PWD" "$@" > "$QB_GOT"
SH
chmod 755 "$lib/addon-host"
work="$scratch/files"
mkdir -p "$work"
names=("with space.txt" "single'quote.txt" 'double"quote.txt' $'new\nline.txt' "-dash.txt" "--"
       '$HOME and `date`.txt' 'back\slash.txt' '*.txt' 'semi;colon & amp.txt' 'percent %F.txt')
paths=()
for n in "${names[@]}"; do
  printf 'text\n' > "$work/$n"
  paths+=("$work/$n")
done
export QB_GOT="$scratch/got"

expect() {  # expect ENTRY FOLDER ARG...: the stand-in saw the image, then exactly these
  local entry=$1 folder=$2
  shift 2
  local expected
  expected=$(printf '%s\0' "$folder" "$lib/Quillbyte" "$@" | od -c)
  if [ ! -f "$QB_GOT" ]; then
    fail "$entry: addon-host was not run"
    return
  fi
  if [ "$(od -c < "$QB_GOT")" != "$expected" ]; then
    fail "$entry: the names did not arrive unchanged"
    od -c < "$QB_GOT" | head -20
  fi
  rm -f "$QB_GOT"
}
shell_quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
# The line with each path quoted in the place of %F.
expand_paths() {
  local out="" p
  for p in "${paths[@]}"; do out+=" $(shell_quote "$p")"; done
  printf '%s%s%s' "${1%%\%F*}" "${out# }" "${1#*%F}"
}

# Nautilus and Caja run the script in the folder, with the names as arguments.
for script in "$nautilus" "$caja"; do
  (cd "$work" && "$script" "${names[@]}")
  expect "$(basename "$(dirname "$(dirname "$script")")") script" "$work" "${names[@]}"
done

# Nemo puts the paths for %F, each quoted, and splits the line as a shell does.
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/nemo/actions/quillbyte.nemo_action")
(cd "$work" && sh -c "$(expand_paths "$exec_line")")
expect "Nemo action" "$work" "${paths[@]}"

# Dolphin follows the desktop-entry rules: the quoted program, then one argument per path.
exec_line=$(sed -n 's/^Exec=//p' "$dolphin")
check '[ "${exec_line% %F}" != "$exec_line" ]' "the Dolphin entry does not end with %F"
eval "program=(${exec_line% %F})"
(cd "$work" && "${program[@]}" "${paths[@]}")
expect "Dolphin service menu" "$work" "${paths[@]}"
check 'grep -q "^MimeType=text/plain;" "$dolphin"' "the Dolphin entry is not for text files"

# Thunar quotes each path for %F and runs the command line through sh -c.
command_line=$(sed -n 's:.*<command>\(.*\)</command>.*:\1:p' "$scratch/uca-first.xml" | grep convert-text)
command_line=$(printf '%s' "$command_line" | sed 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g')
(cd "$work" && sh -c "$(expand_paths "$command_line")")
expect "Thunar action" "$work" "${paths[@]}"

# --- For the system --------------------------------------------------------------------------
other_home="$scratch/other-home"
mkdir -p "$other_home"
system="$scratch/system"
install_for "$other_home" --prefix "$system" > "$scratch/system.log" 2>&1
check '[ $? -eq 0 ]' "the system install failed"
check '[ -f "$system/share/nemo/actions/quillbyte.nemo_action" ]' "no Nemo action in the system"
check '[ -x "$system/share/kio/servicemenus/quillbyte-convert-text.desktop" ]' \
  "no Dolphin service menu in the system"
check 'grep -qF "Exec=\"$system/lib/quillbyte/convert-text\" %F" "$system/share/nemo/actions/quillbyte.nemo_action"' \
  "the system Nemo action does not run the system's convert-text"
check '[ -z "$(ls -A "$other_home")" ]' "a system install wrote into the user's home"
check '[ ! -e "$system/share/nautilus" ]' "a system install made a Nautilus folder, which Nautilus never reads"

# A prefix that the entries cannot carry is refused with a clear message.
install_for "$other_home" --prefix "$scratch/bad\"prefix" > "$scratch/bad.log" 2>&1
check '[ $? -ne 0 ] && grep -q "cannot carry" "$scratch/bad.log"' \
  "a prefix with a double quote was not refused"

# --- Thunar's list, in its other shapes ---------------------------------------------------------
# A user with no list of their own, and the system's list present: theirs starts from it, so
# Thunar's own actions stay offered. The install takes no --prefix: the default is the ~/.local
# of whoever installs, found when the install runs.
mkdir -p "$system_config/Thunar"
cat > "$system_config/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<unique-id>1234567890123456-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Example for a custom action</description>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
</actions>
XML
fresh="$scratch/fresh-home"
mkdir -p "$fresh"
install_for "$fresh" > "$scratch/fresh.log" 2>&1
check '[ $? -eq 0 ]' "the install into a fresh home failed"
check '[ -x "$fresh/.local/lib/quillbyte/Quillbyte" ] && [ -x "$fresh/.local/share/nautilus/scripts/Convert text…" ]' \
  "an install without --prefix did not go into the installing user's ~/.local as a user install"
check 'grep -qF "Exec=\"$fresh/.local/lib/quillbyte/convert-text\" %F" "$fresh/.local/share/nemo/actions/quillbyte.nemo_action"' \
  "the fresh home's Nemo action does not run its own convert-text"
fresh_uca="$fresh/.config/Thunar/uca.xml"
check 'diff <(without_ours "$system_config/Thunar/uca.xml") <(without_ours "$fresh_uca") > /dev/null' \
  "a user without a list did not get the system's actions"
check '[ "$(grep -c "<unique-id>quillbyte-convert-text</unique-id>" "$fresh_uca")" = 1 ]' \
  "our action is not in the fresh list exactly once"
check 'grep -qF "<command>\"$fresh/.local/lib/quillbyte/convert-text\" %F</command>" "$fresh_uca"' \
  "the fresh list's action does not run the fresh home's convert-text"
# Without a system list: a list of our action alone.
rm "$system_config/Thunar/uca.xml"
bare="$scratch/bare-home"
mkdir -p "$bare"
install_for "$bare" > /dev/null 2>&1
bare_uca="$bare/.config/Thunar/uca.xml"
check '[ "$(grep -c "<unique-id>" "$bare_uca")" = 1 ] && grep -q "<unique-id>quillbyte-convert-text</unique-id>" "$bare_uca"' \
  "a list made from nothing does not hold our action alone"
if command -v xmllint > /dev/null; then
  check 'xmllint --noout "$fresh_uca" "$bare_uca" 2> /dev/null' "a list made by the install is not well-formed"
fi

# A list that is a symbolic link (to a file kept with other settings) stays a link, and the file
# it leads to keeps its mode.
linked="$scratch/linked-home"
mkdir -p "$linked/.config/Thunar" "$linked/dotfiles"
cp "$scratch/uca-before.xml" "$linked/dotfiles/uca.xml"
chmod 600 "$linked/dotfiles/uca.xml"
ln -s ../../dotfiles/uca.xml "$linked/.config/Thunar/uca.xml"
install_for "$linked" > /dev/null 2>&1
check '[ -L "$linked/.config/Thunar/uca.xml" ] && [ "$(readlink "$linked/.config/Thunar/uca.xml")" = ../../dotfiles/uca.xml ]' \
  "the linked uca.xml is no longer the same link"
check '[ "$(stat -c %a "$linked/dotfiles/uca.xml")" = 600 ]' "the linked list lost its mode"
check '[ "$(grep -c "<unique-id>quillbyte-convert-text</unique-id>" "$linked/dotfiles/uca.xml")" = 1 ]' \
  "our action is not in the linked list exactly once"
check 'diff <(without_ours "$scratch/uca-before.xml") <(without_ours "$linked/dotfiles/uca.xml") > /dev/null' \
  "the merge through a link changed the user's own actions"
check '[ -z "$(ls -A "$linked/.config/Thunar" | grep -v "^uca.xml$")" ]' \
  "the merge through a link left something beside the link"

# Comments and another action that name our id are not our action: all of it stays byte for
# byte, and ours is added once (a second install replaces only that).
commented="$scratch/commented-home"
mkdir -p "$commented/.config/Thunar"
cat > "$commented/.config/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!-- <action><unique-id>quillbyte-convert-text</unique-id></action> from an old setup -->
<actions>
<action>
	<name>Mine</name>
	<unique-id>1580000000000000-3</unique-id>
	<!-- like <unique-id>quillbyte-convert-text</unique-id> -->
	<command>echo quillbyte-convert-text %F</command>
	<description>Not the &lt;unique-id&gt;quillbyte-convert-text&lt;/unique-id&gt; one</description>
	<patterns>*</patterns>
	<text-files/>
</action>
</actions>
XML
chmod 640 "$commented/.config/Thunar/uca.xml"
cp "$commented/.config/Thunar/uca.xml" "$scratch/commented-before.xml"
for round in first second; do
  install_for "$commented" > /dev/null 2>&1
  commented_uca="$commented/.config/Thunar/uca.xml"
  check '[ -z "$(diff "$scratch/commented-before.xml" "$commented_uca" | grep "^<")" ]' \
    "$round install: the merge changed a list whose comments and actions name our id"
  # Our action's 9 lines, and its name and description in each of the 10 languages of po/.
  check '[ "$(diff "$scratch/commented-before.xml" "$commented_uca" | grep -c "^>")" = 29 ]' \
    "$round install: not exactly our action's 29 lines added"
  check 'grep -qF "<command>\"$commented/.local/lib/quillbyte/convert-text\" %F</command>" "$commented_uca"' \
    "$round install: our action was not added"
  check '[ "$(stat -c %a "$commented_uca")" = 640 ]' "$round install: the list lost its mode"
done
if command -v xmllint > /dev/null; then
  check 'xmllint --noout "$commented_uca" 2> /dev/null' "the commented list is not well-formed after the merge"
fi

# --- Nemo, when the system already has the entry (the package) -------------------------------
# A user install leaves Nemo's entry to the system's, and removes its own from an earlier
# install, since Nemo would list both.
both="$scratch/both-home"
mkdir -p "$both"
install_for "$both" > /dev/null 2>&1
check '[ -f "$both/.local/share/nemo/actions/quillbyte.nemo_action" ]' "no Nemo action for the user"
mkdir -p "$system_data/nemo/actions"
cp "$both/.local/share/nemo/actions/quillbyte.nemo_action" "$system_data/nemo/actions/"
install_for "$both" > "$scratch/both.log" 2>&1
check '[ ! -e "$both/.local/share/nemo/actions/quillbyte.nemo_action" ]' \
  "the user's Nemo action stays beside the system's"
check 'grep -q "left to the system" "$scratch/both.log"' "the install does not say where Nemo's entry is"
check '[ -x "$both/.local/share/kio/servicemenus/quillbyte-convert-text.desktop" ]' \
  "the user's Dolphin service menu went with the Nemo action"
rm -r "$system_data/nemo"

# --- DESTDIR ------------------------------------------------------------------------------------
# A system install staged under DESTDIR: every file there, the entries naming the final places.
stage="$scratch/stage"
usr_lib_before=$([ -e /usr/lib/quillbyte ] && echo yes || echo no)
DESTDIR="$stage" install_for "$other_home" --prefix /usr > "$scratch/stage.log" 2>&1
check '[ $? -eq 0 ]' "the staged system install failed"
check '[ -x "$stage/usr/lib/quillbyte/Quillbyte" ] && [ -x "$stage/usr/lib/quillbyte/convert-text" ]' \
  "the staged system install is not under DESTDIR"
check 'grep -qF "Exec=\"/usr/lib/quillbyte/convert-text\" %F" "$stage/usr/share/nemo/actions/quillbyte.nemo_action"' \
  "the staged Nemo action does not name the final place"
check '[ "$usr_lib_before" = yes ] || [ ! -e /usr/lib/quillbyte ]' "the staged install wrote into /usr"
# A user install staged under DESTDIR: the user's files too, the home itself untouched.
staged_home="$scratch/staged-home"
mkdir -p "$staged_home"
stage_user="$scratch/stage-user"
DESTDIR="$stage_user" install_for "$staged_home" > "$scratch/stage-user.log" 2>&1
check '[ $? -eq 0 ]' "the staged user install failed"
check '[ -x "$stage_user$staged_home/.local/lib/quillbyte/Quillbyte" ] && [ -x "$stage_user$staged_home/.local/share/nautilus/scripts/Convert text…" ]' \
  "the staged user install is not under DESTDIR"
check 'grep -qF "<command>\"$staged_home/.local/lib/quillbyte/convert-text\" %F</command>" "$stage_user$staged_home/.config/Thunar/uca.xml"' \
  "the staged Thunar list is not under DESTDIR or does not name the final place"
check '[ -z "$(ls -A "$staged_home")" ]' "the staged user install wrote into the home itself"

finish install
