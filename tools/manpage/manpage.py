#!/usr/bin/env python3
"""A program's manual page (section 1), made at build time from what the program says of
itself, so that the page and the program cannot drift apart: its --help text (the usage
lines become the synopsis, the option lines the options, the rest the description), else
its desktop entry (Name, Comment and Exec). The summary of the NAME line is the one given,
else the entry's Comment, else the help's first sentence.

  manpage.py --name NAME --out FILE [--program PATH] [--entry FILE] [--summary TEXT]

With --program, a program whose --help says nothing of its usage is an error: a page made
from no help would say nothing."""
import argparse
import configparser
import os
import re
import subprocess
import sys

prog = "manpage.py"


def fail(why):
    print(f"{prog}: {why}", file=sys.stderr)
    sys.exit(1)


def roff(text):
    """A line of text as roff takes it: backslashes and hyphens escaped, a leading dot or
    quote kept from being read as a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def help_text(program):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    try:
        r = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                           timeout=60, text=True, errors="replace")
    except (OSError, subprocess.TimeoutExpired) as e:
        fail(f"{program} --help: {e}")
    text = r.stdout if "usage" in r.stdout.lower() or not r.stderr.strip() else r.stderr
    if "usage" not in text.lower() and os.path.basename(program) not in text:
        fail(f"{program} --help says nothing of its usage")
    return text


def split_help(text, name):
    """The usage lines, the option lines (flag, what it does) and the other lines."""
    usage, options, rest = [], [], []
    in_usage = False
    for line in text.rstrip().splitlines():
        stripped = line.strip()
        low = stripped.lower()
        if low.startswith("usage:") or low.startswith(name + ": usage:") or low.startswith("wincap: usage:"):
            body = stripped[low.index("usage:") + len("usage:"):].strip()
            if body:
                usage.append(body)
            in_usage = True
            continue
        if in_usage and line[:1].isspace() and (stripped.startswith(name) or not usage):
            usage.append(stripped)
            continue
        in_usage = False
        if low == "options:":
            continue  # the page has a section of its own for them
        m = re.match(r"^\s+(-{1,2}[^\s].*?)(?:\s{2,}(.*))?$", line)
        if m:
            options.append([m.group(1), m.group(2) or ""])
        elif options and line.startswith(" " * 8) and stripped:
            options[-1][1] += " " + stripped
        else:
            rest.append(line)
    while rest and not rest[0].strip():
        rest.pop(0)
    while rest and not rest[-1].strip():
        rest.pop()
    return usage, options, rest


def read_entry(path):
    c = configparser.RawConfigParser(strict=False, interpolation=None)
    c.optionxform = str
    with open(path, encoding="utf-8") as f:
        c.read_file(f)
    e = c["Desktop Entry"] if c.has_section("Desktop Entry") else {}
    return e.get("Name", ""), e.get("Comment", ""), e.get("Exec", "")


def exec_synopsis(exec_line):
    """An entry's Exec as a synopsis: its field codes as the arguments they stand for."""
    codes = {"%f": "[FILE]", "%F": "[FILE...]", "%u": "[URI]", "%U": "[URI...]"}
    words = []
    for w in exec_line.split():
        if w in codes:
            words.append(codes[w])
        elif not w.startswith("%"):
            words.append(os.path.basename(w) if not words else w)
    return " ".join(words)


def main():
    ap = argparse.ArgumentParser(prog=prog)
    ap.add_argument("--name", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--program")
    ap.add_argument("--entry")
    ap.add_argument("--summary")
    a = ap.parse_args()

    title, comment, exec_line = read_entry(a.entry) if a.entry else ("", "", "")
    usage, options, rest = split_help(help_text(a.program), a.name) if a.program else ([], [], [])
    summary = a.summary or comment
    if not summary:
        first = " ".join(l.strip() for l in rest if l.strip())
        summary = re.split(r"(?<=[.:])\s", first, maxsplit=1)[0].rstrip(".:") if first else ""
    if not summary:
        fail(f"{a.name}: no summary (give --summary, an entry with a Comment or a help that describes it)")
    if not usage:
        usage = [exec_synopsis(exec_line) if exec_line else a.name]

    out = [f'.TH {a.name.upper()} 1 "" "tanvo" "tanvo desktop"', ".SH NAME",
           f"{roff(a.name)} \\- {roff(summary)}",
           ".SH SYNOPSIS", ".nf"]
    out += [roff(u) for u in usage]
    out += [".fi", ".SH DESCRIPTION"]
    if rest:
        out += [".nf"] + [roff(l.rstrip()) for l in rest] + [".fi"]
    else:
        said = comment or summary
        said = said[:1].upper() + said[1:] + ("" if said.endswith(".") else ".")
        out.append(roff(f"{title}: {said}" if title and title != a.name else said))
        if exec_line:
            out.append(f"A program of the tanvo desktop, started from its launcher (\\(lq{roff(title)}\\(rq) or as "
                       f"\\fB{roff(usage[0])}\\fR.")
        else:
            out.append("A program of the tanvo desktop.")
    if options:
        out.append(".SH OPTIONS")
        for flag, what in options:
            out += [".TP", f"\\fB{roff(flag)}\\fR", roff(what.strip())]
    out += [".SH EXIT STATUS",
            "0 when it did what was asked; another status, with a message on standard error "
            "naming the program, when it could not."]
    os.makedirs(os.path.dirname(a.out) or ".", exist_ok=True)
    tmp = a.out + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, a.out)


main()
