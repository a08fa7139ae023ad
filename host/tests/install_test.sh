#!/usr/bin/env bash
# Installs the build into scratch folders, for a user and for a system, and checks what each
# file manager gets: the entries are where the file manager looks, the user's Thunar actions
# survive the merge, and each entry, run the way its file manager runs it, hands names with
# spaces, quotes, newlines, leading dashes and shell characters through unchanged.
# Usage: install_test.sh CMAKE BUILD_DIR CHECK_IMAGE
. "$(dirname "$0")/testlib.sh"
cmake=$1
build=$2
check_image=$3

scratch_folder install-test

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
if ! HOME="$home" XDG_CONFIG_HOME= "$cmake" --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  die "the user install failed"
fi

for f in "$lib/Quillbyte" "$lib/addon-host" "$lib/libqb_kit.so" "$lib/libqb_display_qt.so" \
         "$lib/libqb_display_headless.so" "$lib/convert-text" \
         "$prefix/share/icons/hicolor/32x32/apps/quillbyte.png" \
         "$prefix/share/icons/hicolor/16x16/apps/quillbyte.png" \
         "$prefix/share/doc/quillbyte/README.md" \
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
HOME="$home" XDG_CONFIG_HOME= "$cmake" --install "$build" --prefix "$prefix" > /dev/null 2>&1
check 'cmp -s "$scratch/uca-first.xml" "$uca"' "a second install changed uca.xml again"

# A list that is not one is left alone, with a warning, and the install goes on.
printf 'not a list of actions\n' > "$uca"
HOME="$home" XDG_CONFIG_HOME= "$cmake" --install "$build" --prefix "$prefix" > "$scratch/install2.log" 2>&1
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
HOME="$other_home" "$cmake" --install "$build" --prefix "$system" > "$scratch/system.log" 2>&1
check '[ $? -eq 0 ]' "the system install failed"
check '[ -f "$system/share/nemo/actions/quillbyte.nemo_action" ]' "no Nemo action in the system"
check '[ -x "$system/share/kio/servicemenus/quillbyte-convert-text.desktop" ]' \
  "no Dolphin service menu in the system"
check 'grep -qF "Exec=\"$system/lib/quillbyte/convert-text\" %F" "$system/share/nemo/actions/quillbyte.nemo_action"' \
  "the system Nemo action does not run the system's convert-text"
check '[ -z "$(ls -A "$other_home")" ]' "a system install wrote into the user's home"
check '[ ! -e "$system/share/nautilus" ]' "a system install made a Nautilus folder, which Nautilus never reads"

# A prefix that the entries cannot carry is refused with a clear message.
HOME="$other_home" "$cmake" --install "$build" --prefix "$scratch/bad\"prefix" > "$scratch/bad.log" 2>&1
check '[ $? -ne 0 ] && grep -q "cannot carry" "$scratch/bad.log"' \
  "a prefix with a double quote was not refused"

finish install
