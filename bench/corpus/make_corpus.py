#!/usr/bin/env python3
"""Makes a corpus of real translated text written in each legacy code page of the source menu.

The text comes from this machine: Debian's gettext catalogs (msgunfmt over
/usr/share/locale/LANG/LC_MESSAGES/*.mo) and translated manual pages (the manpages-xx packages,
rendered by man as plain text). Each language's text is written by the iconv command into every
page that the language is written in, in three sizes:

  line     one translated message (one line with at least one non-ASCII character)
  readme   about 2 to 4 KiB: consecutive messages of one catalog, or the start of a manual page
  long     about 24 to 64 KiB: a whole manual page, or a whole catalog's messages

A line that the page cannot hold is left out of a readme or a long text; a message that it cannot
hold is not taken as a line. What is chosen is fixed by a seed, so two runs on the same machine
make the same corpus.

  make_corpus.py OUT_DIR [--lines N] [--readmes N] [--longs N]

writes OUT_DIR/SIZE/PAGE/LANG-K.txt and OUT_DIR/manifest.tsv (path, page label, size, language).
"""
import argparse
import glob
import gzip
import os
import random
import re
import subprocess
import sys

# The menu's label of each page, the iconv name it is written with, and the languages written in
# it (gettext's language codes; the manual pages' folder names where they differ).
PAGES = [
    ("ISO-8859-1", "ISO-8859-1", ["de", "fr", "es", "it", "pt", "nl", "da", "sv", "ca", "fi"]),
    ("ISO-8859-2", "ISO-8859-2", ["pl", "cs", "hu", "sk", "sl", "hr"]),
    ("ISO-8859-3", "ISO-8859-3", ["mt", "eo"]),
    ("ISO-8859-4", "ISO-8859-4", ["lt", "lv", "et"]),
    ("ISO-8859-5", "ISO-8859-5", ["ru", "bg", "uk"]),
    ("ISO-8859-6", "ISO-8859-6", ["ar"]),
    ("ISO-8859-7", "ISO-8859-7", ["el"]),
    ("ISO-8859-8", "ISO-8859-8", ["he"]),
    ("ISO-8859-9", "ISO-8859-9", ["tr"]),
    ("ISO-8859-10", "ISO-8859-10", ["is", "nb", "lt"]),
    ("Mac Roman", "MACINTOSH", ["de", "fr", "es", "it", "pt"]),
    ("MS-DOS 437", "CP437", ["de", "fr", "es", "it", "sv"]),
    ("MS-DOS 866", "CP866", ["ru", "bg"]),
    ("Windows 1251", "CP1251", ["ru", "bg", "uk", "sr"]),
    ("Windows 1252", "CP1252", ["de", "fr", "es", "it", "pt", "nl", "sv"]),
    ("S-JIS", "SHIFT_JIS", ["ja"]),
    ("EUC Japanese", "EUC-JP", ["ja"]),
    ("JIS", "ISO-2022-JP", ["ja"]),
    ("EUC Korean", "EUC-KR", ["ko"]),
    ("KOI8-R", "KOI8-R", ["ru", "bg"]),
]

MAN_DIRS = {"pt": "pt_BR"}

# What groff writes for a hyphen and a minus in its UTF-8 output; not the translators' text.
GROFF_SIGNS = str.maketrans({"\u2010": "-", "\u2212": "-", "\u00a0": " "})


def catalog_messages(lang):
    """The translated messages of every catalog of `lang`, catalog by catalog, in order."""
    catalogs = []
    for mo in sorted(glob.glob(f"/usr/share/locale/{lang}/LC_MESSAGES/*.mo")):
        try:
            po = subprocess.run(["msgunfmt", mo], capture_output=True, check=True).stdout
        except subprocess.CalledProcessError:
            continue
        catalogs.append(parse_po(po.decode("utf-8", "replace")))
    return [c for c in catalogs if c]


def unescape(s):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), s)


def parse_po(text):
    messages = []
    current = None
    for line in text.splitlines():
        if line.startswith("msgstr"):
            current = [unescape(line[line.index('"') + 1:-1])]
            messages.append(current)
        elif line.startswith('"') and current is not None:
            current.append(unescape(line[1:-1]))
        else:
            current = None
    out = []
    for parts in messages:
        msg = "".join(parts)
        if msg and "Content-Type:" not in msg:
            out.append(msg)
    return out


def man_pages(lang):
    """The texts of the manual pages of `lang`, as man renders them, largest source first."""
    folder = MAN_DIRS.get(lang, lang)
    paths = glob.glob(f"/usr/share/man/{folder}/man[1-8]/*.gz")
    paths.sort(key=lambda p: (-os.path.getsize(p), p))
    for path in paths[:40]:
        env = dict(os.environ, MANWIDTH="78", LC_ALL="C.UTF-8")
        try:
            shown = subprocess.run(
                ["man", "-E", "UTF-8", "--no-hyphenation", "--no-justification", "-l", path],
                capture_output=True, env=env, timeout=30).stdout
            plain = subprocess.run(["col", "-bx"], input=shown, capture_output=True,
                                   env=env).stdout.decode("utf-8", "replace")
        except (subprocess.SubprocessError, OSError):
            continue
        if plain.strip():
            yield plain.translate(GROFF_SIGNS)


def iconv(text, page):
    """`text` written in `page` by the iconv command, or None where it cannot hold it."""
    result = subprocess.run(["iconv", "-f", "UTF-8", "-t", page], input=text.encode("utf-8"),
                            capture_output=True)
    return result.stdout if result.returncode == 0 else None


def iconv_lines(text, page):
    """`text` in `page`, leaving out the lines it cannot hold (one iconv run per failing
    stretch: lines are tried in halves)."""
    lines = text.splitlines(keepends=True)

    def fit(chunk):
        if not chunk:
            return b""
        whole = iconv("".join(chunk), page)
        if whole is not None:
            return whole
        if len(chunk) == 1:
            return b""
        half = len(chunk) // 2
        return fit(chunk[:half]) + fit(chunk[half:])

    return fit(lines)


def non_ascii(data):
    """Whether `data` holds anything but ASCII: a byte of 0x80 or above, or a shift into
    ISO-2022-JP's two-byte set."""
    return any(b >= 0x80 for b in data) or b"\x1b$" in data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--lines", type=int, default=20, help="one-line files per page and language")
    parser.add_argument("--readmes", type=int, default=4)
    parser.add_argument("--longs", type=int, default=2)
    args = parser.parse_args()
    rng = random.Random(30)
    manifest = []
    sources = {}
    for label, page, langs in PAGES:
        for lang in langs:
            if lang not in sources:
                catalogs = catalog_messages(lang)
                sources[lang] = (catalogs, list(man_pages(lang)))
            catalogs, mans = sources[lang]
            if not catalogs and not mans:
                print(f"no text for {lang}", file=sys.stderr)
                continue
            slug = label.replace(" ", "_")
            made = {"line": 0, "readme": 0, "long": 0}

            def write(size, data):
                folder = os.path.join(args.out, size, slug)
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, f"{lang}-{made[size]}.txt")
                with open(path, "wb") as f:
                    f.write(data)
                manifest.append((os.path.relpath(path, args.out), label, size, lang))
                made[size] += 1

            # One-line messages with a non-ASCII character, drawn from every catalog.
            singles = [m.split("\n")[0].strip() for c in catalogs for m in c]
            singles = sorted({m for m in singles if 8 <= len(m) <= 160 and not m.isascii()})
            rng.shuffle(singles)
            for message in singles:
                if made["line"] >= args.lines:
                    break
                data = iconv(message + "\n", page)
                if data is not None and non_ascii(data):
                    write("line", data)

            # Readmes: alternately the start of a manual page and a run of one catalog.
            order = list(range(len(catalogs)))
            rng.shuffle(order)
            tries = 0
            while made["readme"] < args.readmes and tries < 4 * args.readmes:
                if tries % 2 == 0 and tries // 2 < len(mans):
                    text = mans[(tries // 2) % len(mans)][:rng.randint(2048, 4096)]
                    text = text[:text.rfind("\n") + 1]
                elif order:
                    messages = catalogs[order[(tries // 2) % len(order)]]
                    start = rng.randrange(max(1, len(messages) - 40))
                    text = ""
                    for m in messages[start:]:
                        if len(text) > 2048:
                            break
                        text += m.rstrip("\n") + "\n"
                else:
                    text = ""
                tries += 1
                data = iconv_lines(text, page)
                if len(data) >= 1024 and non_ascii(data):
                    write("readme", data[:4096][:data[:4096].rfind(b"\n") + 1])

            # Long documents: a whole manual page, else a catalog's messages, to 24..64 KiB.
            longs = [m for m in mans if len(m.encode("utf-8")) >= 24 * 1024]
            longs += ["".join(m.rstrip("\n") + "\n" for m in c) for c in
                      sorted(catalogs, key=lambda c: -sum(map(len, c)))]
            for text in longs:
                if made["long"] >= args.longs:
                    break
                data = iconv_lines(text[:96 * 1024], page)
                if len(data) >= 24 * 1024 and non_ascii(data):
                    data = data[:64 * 1024]
                    write("long", data[:data.rfind(b"\n") + 1])
            print(f"{label:13} {lang}: {made}", file=sys.stderr)
    with open(os.path.join(args.out, "manifest.tsv"), "w") as f:
        for row in manifest:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
