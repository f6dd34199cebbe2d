#!/usr/bin/python3
"""Checks that the documents name what exists: the paths of the tree, the
options of the programs (their --help) and the program's own messages (the
sources). Usage: check_docs.py SOURCE_DIR BIN_DIR"""
import os
import re
import subprocess
import sys

SOURCE, BIN = sys.argv[1], sys.argv[2]
PROGRAMS = ["nuv2xls", "nuv2xls-store", "nuv2xls-report", "nuv2xls-xls", "nuv2xls-events"]
TOP_DIRS = ("src/", "tools/", "tests/", "bench/", "fuzz/", "docs/", "scripts/", "examples/", "packaging/",
            "debian/", ".ci/")
PLACEHOLDER = re.compile(r"[<>*…{}]|\.\.\.|\bN\b|\bSRV\b|\bFILE\b|\bDIR\b|\bX\b")
problems = []


def documents():
    yield "README.md"
    for root, _, files in os.walk(os.path.join(SOURCE, "docs")):
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.relpath(os.path.join(root, name), SOURCE)


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def code_spans(text):
    text = re.sub(r"```.*?```", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.findall(r"`([^`\n]+)`", text)


def source_text():
    parts = []
    for top in ("src", "tools"):
        for root, _, files in os.walk(os.path.join(SOURCE, top)):
            for name in files:
                if name.endswith((".cpp", ".h", ".js", ".html", ".in")):
                    with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                        parts.append(f.read())
    # Sources escape quotes inside string literals; the documents do not.
    return "\n".join(parts).replace('\\"', '"')


def help_text(program):
    path = os.path.join(BIN, program)
    run = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        problems.append(f"{program} --help exits with {run.returncode}")
    return run.stdout + run.stderr


def check_paths(doc, text):
    for span in code_spans(text):
        token = span.split()[0].rstrip(".,;:)")
        if not token.startswith(TOP_DIRS) or PLACEHOLDER.search(token):
            continue
        if not os.path.exists(os.path.join(SOURCE, token)):
            problems.append(f"{doc}: `{span}` names {token}, which is not in the tree")
    for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", text):
        if "://" in target:
            continue
        if not os.path.exists(os.path.normpath(os.path.join(SOURCE, os.path.dirname(doc), target))):
            problems.append(f"{doc}: the link {target} leads nowhere")


def check_options(doc, text, helps):
    # A code span that starts with a program's name: its long options are that program's.
    for span in code_spans(text):
        words = span.split()
        program = os.path.basename(words[0]) if words else ""
        if program not in helps:
            continue
        for option in re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", span):
            if option not in helps[program]:
                problems.append(f"{doc}: `{span}`: {program} --help does not name {option}")
    # A manual page's options are its program's.
    match = re.match(r"docs/man/(nuv2xls[a-z-]*)\.[18]\.md$", doc)
    if match and match.group(1) in helps:
        for option in set(re.findall(r"\*\*\\--([a-z][a-z0-9-]*)\*\*", text)):
            if "--" + option not in helps[match.group(1)]:
                problems.append(f"{doc}: {match.group(1)} --help does not name --{option}")


def check_messages(doc, text, sources):
    # The program's own Russian texts, quoted: each literal piece between
    # placeholders must stand in the sources as written.
    # Wrapped lines are joined first, so a message broken over two lines is one.
    joined = re.sub(r"(?<!\n)\n(?!\n)\s*", " ", text)
    for quoted in re.findall(r"\"([^\"\n`]{0,240}?[А-Яа-яЁё][^\"\n`]{0,240}?)\"", joined):
        for piece in re.split(r"…|\.\.\.|<[^>]*>|\bdd\.mm\.yyyy\b|\bhh:nn(?::ss)?\b|\b[A-Za-z]+-\d+\b|\b\d+\w*|[«»]|\b(?:N|SRV|HOST|FILE|DIR)\b|\b[A-Z][A-Z0-9_]{2,}\b|(?<!\w)-\w+", quoted):
            piece = piece.strip(" .,:;()-")
            if re.search(r"\.(xls|xlsx|flt|db)\b|/", piece):
                continue  # a file named in the message, not its text
            if len(piece) >= 12 and re.search(r"[А-Яа-яЁё]", piece) and piece not in sources:
                problems.append(f"{doc}: the message \"{quoted}\" is not in the sources (\"{piece}\")")


def main():
    helps = {p: help_text(p) for p in PROGRAMS}
    sources = source_text()
    for doc in documents():
        text = read(doc)
        check_paths(doc, text)
        check_options(doc, text, helps)
        check_messages(doc, text, sources)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems in the documents")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
