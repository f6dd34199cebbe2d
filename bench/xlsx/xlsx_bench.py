#!/usr/bin/python3
"""Open a template, set 10,000 cells, save: whole processes, best of five.

  bench/xlsx/xlsx_bench.py [BIN_DIR]      (default build-bench/bin)

For each template: `nuv2xls-xls roundtrip --set-file` (10,000 numbers in
rows 2..2001, columns 2..6 of the first sheet); the floor, a copy of the
archive that reads and writes every entry (bench_xlsx_copy, libzip); openpyxl
(Debian's) loading, setting the same cells and saving; SheetJS (npm `xlsx`
on node, when `node_modules/xlsx` is found beside this script or NODE_PATH
has it). Wall time and peak memory (GNU time). Then what each peer keeps of
the template: the parts of the template missing from its output.
"""
import os
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TEMPLATES = [
    "examples/templates/Сутки_d1.xlsx",
    "tests/fixtures/xlsx/templates/Большой_d1.xlsx",
    "tests/fixtures/xlsx/57893-many-merges.xlsx",
    "tests/fixtures/xlsx/picture.xlsx",
    "tests/fixtures/xlsx/WithChartSheet.xlsx",
    "tests/fixtures/xlsx/ExcelWithAttachments.xlsm",
]
CELLS = [(r, c) for r in range(2, 2002) for c in range(2, 7)]
OPENPYXL = """
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], keep_vba=sys.argv[1].endswith('.xlsm'))
sheet = book.worksheets[0]
for r in range(2, 2002):
    for c in range(2, 7):
        sheet.cell(r, c).value = r * 0.5 + c
book.save(sys.argv[2])
"""
SHEETJS = """
const XLSX = require('xlsx');
const book = XLSX.readFile(process.argv[2], {bookVBA: true, cellStyles: true});
const sheet = book.Sheets[book.SheetNames[0]];
for (let r = 2; r < 2002; ++r) for (let c = 2; c < 7; ++c)
  sheet[XLSX.utils.encode_cell({r: r - 1, c: c - 1})] = {t: 'n', v: r * 0.5 + c};
const range = XLSX.utils.decode_range(sheet['!ref'] || 'A1');
range.e.r = Math.max(range.e.r, 2000); range.e.c = Math.max(range.e.c, 5);
sheet['!ref'] = XLSX.utils.encode_range(range);
XLSX.writeFile(book, process.argv[3], {bookVBA: true});
"""


def timed(args, out):
    best, peak = None, 0
    for _ in range(5):
        if os.path.exists(out):
            os.remove(out)
        start = time.perf_counter()
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        if r.returncode != 0:
            return None, None, r.stderr.strip().splitlines()[-2:] if r.stderr else ""
        kb = int(r.stderr.strip().splitlines()[-1])
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, kb)
    return best, peak, None


def lost(template, out):
    with zipfile.ZipFile(template) as t, zipfile.ZipFile(out) as o:
        names = {n.lower() for n in o.namelist()}
        return sorted(n for n in t.namelist() if not n.endswith("/") and n.lower() not in names)


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench/bin")
    work = tempfile.mkdtemp(prefix="xlsx-bench-")
    settings = os.path.join(work, "cells.txt")
    with open(settings, "w") as f:
        for r, c in CELLS:
            f.write(f"1,{r},{c}={r * 0.5 + c}\n")
    js = os.path.join(work, "sheetjs.js")
    open(js, "w").write(SHEETJS)
    py = os.path.join(work, "openpyxl_set.py")
    open(py, "w").write(OPENPYXL)
    node_path = os.environ.get("NODE_PATH", os.path.join(HERE, "node_modules"))
    have_sheetjs = os.path.isdir(os.path.join(node_path, "xlsx"))
    os.environ["NODE_PATH"] = node_path
    print("| template | bytes | nuv2xls-xls | floor (copy) | ratio | openpyxl | ×openpyxl | SheetJS | peak MB (ours, floor, openpyxl, SheetJS) |")
    print("|---|---|---|---|---|---|---|---|---|")
    losses = []
    for rel in TEMPLATES:
        template = os.path.join(ROOT, rel)
        ext = os.path.splitext(template)[1]
        ours = os.path.join(work, "ours" + ext)
        floor = os.path.join(work, "floor" + ext)
        peer = os.path.join(work, "openpyxl" + ext)
        sheetjs = os.path.join(work, "sheetjs" + ext)
        t1, m1, e1 = timed([os.path.join(bin_dir, "nuv2xls-xls"), "roundtrip", template, ours, "--set-file", settings], ours)
        t0, m0, _ = timed([os.path.join(bin_dir, "bench_xlsx_copy"), template, floor], floor)
        t2, m2, e2 = timed(["/usr/bin/python3", py, template, peer], peer)
        t3, m3, e3 = (timed(["node", js, template, sheetjs], sheetjs) if have_sheetjs else (None, None, "not installed"))
        f = lambda t: f"{t * 1000:.0f} ms" if t is not None else "fails"
        ratio = f"{t1 / t0:.1f}" if t1 and t0 else "-"
        times = f"{t2 / t1:.0f}" if t1 and t2 else "-"
        mem = ", ".join(f"{m / 1024:.0f}" if m else "-" for m in (m1, m0, m2, m3))
        print(f"| {os.path.basename(rel)} | {os.path.getsize(template)} | {f(t1)} | {f(t0)} | {ratio} | {f(t2)} | {times} | {f(t3)} | {mem} |")
        if e1:
            losses.append(f"{os.path.basename(rel)}: nuv2xls-xls: {e1}")
        for who, out, err in (("openpyxl", peer, e2), ("SheetJS", sheetjs, e3)):
            if err:
                losses.append(f"{os.path.basename(rel)}: {who}: {err}")
            elif os.path.exists(out):
                gone = lost(template, out)
                if gone:
                    losses.append(f"{os.path.basename(rel)}: {who} drops {len(gone)} parts: {', '.join(gone[:8])}{' ...' if len(gone) > 8 else ''}")
        if os.path.exists(ours) and lost(template, ours):
            losses.append(f"{os.path.basename(rel)}: nuv2xls-xls drops {lost(template, ours)}")
    print()
    for line in losses:
        print("- " + line)


if __name__ == "__main__":
    main()
