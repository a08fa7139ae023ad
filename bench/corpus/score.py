#!/usr/bin/env python3
"""Scores the code page preset on a corpus that make_corpus.py made, beside uchardet's raw answer.

  score.py CORPUS_DIR [--sniff PATH_TO_QB_SNIFF] [--no-uchardet] [--wrong] [--sniff-args ARGS]
           [--desktop-language]

For each file the preset (qb-sniff --presets) and uchardet's answer (the uchardet command) count
as right when they name the file's page or a page that reads the file as the same text, none when
they name nothing ("-", "unknown", "ascii"), and wrong otherwise. Prints a table per page and
size, and the totals per size; --wrong lists each wrong preset with the text it would show.
"""
import argparse
import codecs
import collections
import os
import subprocess
import sys

# The menu's labels as Python's codecs name them.
LABEL_CODECS = {
    "UTF-8": "utf_8", "Mac Roman": "mac_roman", "MS-DOS 437": "cp437", "MS-DOS 866": "cp866",
    "Windows 1251": "cp1251", "Windows 1252": "cp1252", "UNICODE": "utf_16", "JIS": "iso2022_jp",
    "S-JIS": "shift_jis", "EUC Japanese": "euc_jp", "EUC Korean": "euc_kr", "KOI8-R": "koi8_r",
    # The pages after the first 22.
    "Windows 1250": "cp1250", "Windows 1253": "cp1253", "Windows 1254": "cp1254",
    "Windows 1257": "cp1257", "ISO-8859-15": "iso8859_15", "MS-DOS 850": "cp850",
    "GB18030": "gb18030", "Big5": "big5",
}
for n in range(1, 11):
    LABEL_CODECS[f"ISO-8859-{n}"] = f"iso8859_{n}"

# uchardet's names that Python's codecs spell otherwise.
UCHARDET_CODECS = {
    "mac-centraleurope": "mac_latin2", "maccyrillic": "mac_cyrillic",
    "x-mac-cyrillic": "mac_cyrillic", "ibm852": "cp852", "ibm855": "cp855", "ibm866": "cp866",
    "ibm437": "cp437", "tis-620": "tis_620", "hz-gb-2312": "hz", "euc-tw": None,
}


def decode(data, codec):
    if codec is None:
        return None
    try:
        return codecs.decode(data, codec)
    except (UnicodeDecodeError, LookupError):
        return None


def known_codec(codec):
    try:
        return codec is not None and codecs.lookup(codec) is not None
    except LookupError:
        return False


def decode_iconv(data, name):
    result = subprocess.run(["iconv", "-f", name, "-t", "UTF-8"], input=data, capture_output=True)
    return result.stdout.decode("utf-8") if result.returncode == 0 else None


def uchardet_answers(paths):
    answers = {}
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        out = subprocess.run(["uchardet"] + chunk, capture_output=True, text=True).stdout
        for path, line in zip(chunk, out.splitlines()):
            answers[path] = line.rsplit(": ", 1)[-1].strip().lower()
    return answers


def sniff_answers(sniff, paths, extra, language=None):
    """qb-sniff's presets; its desktop language is `language` (a LANG value) or none ("C")."""
    answers = {}
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
    env["LANG"] = language or "C"
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        out = subprocess.run([sniff] + extra + ["--presets", "--"] + chunk, capture_output=True,
                             text=True, env=env).stdout
        for line in out.splitlines():
            path, _, page = line.split("\t")
            answers[path] = page
    return answers


def verdict(data, truth_text, reading):
    if reading is None:
        return "wrong"
    return "right" if reading == truth_text else "wrong"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--sniff", default=os.path.join(here, "../../build/bin/qb-sniff"))
    parser.add_argument("--sniff-args", default="", help="options given to qb-sniff before --presets")
    parser.add_argument("--no-uchardet", action="store_true")
    parser.add_argument("--wrong", action="store_true")
    parser.add_argument("--desktop-language", action="store_true",
                        help="judge each file on a desktop of its own language (LANG=xx.UTF-8); "
                             "otherwise on one without a language (LANG=C)")
    args = parser.parse_args()

    rows = []
    with open(os.path.join(args.corpus, "manifest.tsv")) as f:
        for line in f:
            rel, label, size, lang = line.rstrip("\n").split("\t")
            rows.append((os.path.join(args.corpus, rel), label, size, lang))
    paths = [r[0] for r in rows]
    if args.desktop_language:
        ours = {}
        for lang in sorted({r[3] for r in rows}):
            ours.update(sniff_answers(args.sniff, [r[0] for r in rows if r[3] == lang],
                                      args.sniff_args.split(), f"{lang}.UTF-8"))
    else:
        ours = sniff_answers(args.sniff, paths, args.sniff_args.split())
    theirs = {} if args.no_uchardet else uchardet_answers(paths)

    counts = collections.defaultdict(collections.Counter)
    wrongs = []
    for path, label, size, lang in rows:
        with open(path, "rb") as f:
            data = f.read()
        truth = decode(data, LABEL_CODECS[label])
        preset = ours.get(path, "-")
        if preset == "-":
            mine = "none"
        elif preset == label:
            mine = "right"
        else:
            mine = verdict(data, truth, decode(data, LABEL_CODECS.get(preset)))
            if mine == "wrong":
                wrongs.append((path, label, preset))
        counts[(label, size)]["q_" + mine] += 1
        if not args.no_uchardet:
            name = theirs.get(path, "")
            if name in ("", "unknown", "ascii"):
                other = "none"
            else:
                codec = UCHARDET_CODECS.get(name, name.replace("-", "_"))
                if known_codec(codec):
                    reading = decode(data, codec)
                else:
                    reading = decode_iconv(data, name)
                other = verdict(data, truth, reading)
            counts[(label, size)]["u_" + other] += 1

    sizes = ["line", "readme", "long"]
    labels = sorted({r[1] for r in rows}, key=lambda l: list(LABEL_CODECS).index(l)
                    if l in LABEL_CODECS else 99)
    head = f"{'page':13}" + "".join(f" | {s:>6}: ours r/n/w   uchardet r/n/w" for s in sizes)
    print(head)
    print("-" * len(head))
    totals = collections.defaultdict(collections.Counter)
    for label in labels:
        cells = []
        for size in sizes:
            c = counts[(label, size)]
            totals[size].update(c)
            cells.append(f" | {sum(v for k, v in c.items() if k.startswith('q_')):>6}: "
                         f"{c['q_right']:>4}/{c['q_none']:>3}/{c['q_wrong']:>3}   "
                         f"{c['u_right']:>4}/{c['u_none']:>3}/{c['u_wrong']:>3}  ")
        print(f"{label:13}" + "".join(cells))
    print("-" * len(head))
    for size in sizes:
        c = totals[size]
        n = sum(v for k, v in c.items() if k.startswith("q_"))
        print(f"{size:7} {n:5} files: ours right {c['q_right']:5} none {c['q_none']:5} wrong "
              f"{c['q_wrong']:4} | uchardet right {c['u_right']:5} none {c['u_none']:5} wrong "
              f"{c['u_wrong']:4}")
    if args.wrong:
        for path, label, preset in wrongs:
            with open(path, "rb") as f:
                data = f.read()
            shown = decode(data, LABEL_CODECS.get(preset)) or "(does not decode)"
            print(f"WRONG {os.path.relpath(path, args.corpus)} {label} -> {preset}: "
                  f"{shown[:70]!r}", file=sys.stderr)


if __name__ == "__main__":
    main()
