#!/usr/bin/python3
"""Sets cells in every .xlsx/.xlsm of the corpus with nuv2xls-xls roundtrip and
checks the reports with independent readers.

check_corpus.py BIN_DIR FIXTURE_DIR WORK_DIR

For each workbook: an existing value cell of the first sheet gets a number, a
formula cell (when there is one) a number, and a new cell below the used range
a text. Then: openpyxl reads every set cell's value with the template's number
format and every other cell as it was; every entry not touched has the
template's compressed bytes; two saves give the same bytes; LibreOffice
converts every report whose template it converts, and shows the new text. The
two hostile files, and a truncated copy of one, are refused with messages that
say what is wrong. Prints a line per finding; exit status 1 when there is any.
"""
import os
import re
import shutil
import subprocess
import sys
import warnings
import xml.etree.ElementTree as ET
import zipfile

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_compare  # noqa: E402

warnings.simplefilter("ignore")
NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
HOSTILE = {
    "duplicate-filename-case-insensitive.xlsx": "have the same name (letter case aside)",
    "poc-xmlbomb.xlsx": "declares a document type (DTD)",
}
NUMBER, FORMULA_NUMBER = 1234.5, 77.25
TEXT = 'Проверка <&> "1"'
findings = []


def finding(name, text):
    findings.append(f"{name}: {text}")


def first_sheet_part(path):
    """The part of the first worksheet in tab order, and the workbook part."""
    with zipfile.ZipFile(path) as z:
        rels = ET.fromstring(z.read("_rels/.rels"))
        main = [r.get("Target") for r in rels if r.get("Type").endswith("/officeDocument")][0].lstrip("/")
        book = ET.fromstring(z.read(main))
        folder = main.rsplit("/", 1)[0]
        book_rels = ET.fromstring(z.read(f"{folder}/_rels/{main.rsplit('/', 1)[1]}.rels"))
        targets = {r.get("Id"): (r.get("Type"), r.get("Target")) for r in book_rels}
        for index, sheet in enumerate(book.find("m:sheets", NS), 1):
            kind, target = targets[sheet.get(REL)]
            if kind.endswith("/worksheet"):
                part = target.lstrip("/") if target.startswith("/") else f"{folder}/{target}"
                return index, part, main
    raise RuntimeError("no worksheet")


def pick_cells(path, part):
    """A value cell without a formula, and a formula cell that shares its formula with no other."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read(part))
    value_cell = formula_cell = None
    for c in root.iterfind(".//m:sheetData/m:row/m:c", NS):
        f = c.find("m:f", NS)
        if f is None and c.find("m:v", NS) is not None and value_cell is None and c.get("r"):
            value_cell = c.get("r")
        if f is not None and f.get("t") in (None, "normal") and formula_cell is None and c.get("r"):
            formula_cell = c.get("r")
    return value_cell, formula_cell


def rc(ref):
    m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return int(m.group(2)), col


def run_roundtrip(bin_dir, template, out, settings):
    args = [os.path.join(bin_dir, "nuv2xls-xls"), "roundtrip", template, out]
    for s in settings:
        args += ["--set", s]
    return subprocess.run(args, capture_output=True, text=True, timeout=60)


def openpyxl_cells(path):
    book = openpyxl.load_workbook(path)
    cells = {}
    for si, sheet in enumerate(book.worksheets):
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    cells[(si, cell.row, cell.column)] = (cell.value, cell.number_format)
    return cells


def check_workbook(bin_dir, template, work):
    name = os.path.basename(template)
    sheet, part, workbook_part = first_sheet_part(template)
    value_cell, formula_cell = pick_cells(template, part)
    try:
        before = openpyxl_cells(template)
        sheet_pos = openpyxl.load_workbook(template).worksheets.index(openpyxl.load_workbook(template)._sheets[sheet - 1])
    except Exception:
        before = None  # openpyxl cannot read it: LibreOffice and the bytes still judge
    max_row = 1
    with zipfile.ZipFile(template) as z:
        rows = re.findall(rb'<(?:\w+:)?row[^>]* r="(\d+)"', z.read(part))
        max_row = max([int(r) for r in rows] + [1])
    new_cell = (max_row + 2, 2)
    expected = {new_cell: TEXT}
    settings = [f"{sheet},{new_cell[0]},{new_cell[1]}={TEXT}"]
    if value_cell:
        expected[rc(value_cell)] = NUMBER
        settings.append(f"{sheet},{rc(value_cell)[0]},{rc(value_cell)[1]}={NUMBER}")
    if formula_cell:
        expected[rc(formula_cell)] = FORMULA_NUMBER
        settings.append(f"{sheet},{rc(formula_cell)[0]},{rc(formula_cell)[1]}={FORMULA_NUMBER}")
    out = os.path.join(work, "out", name)
    again = os.path.join(work, "again", name)
    for target in (out, again):
        r = run_roundtrip(bin_dir, template, target, settings)
        if r.returncode != 0:
            finding(name, f"roundtrip failed: {r.stderr.strip()}")
            return None
    if open(out, "rb").read() != open(again, "rb").read():
        finding(name, "two saves differ")
    # Only the sheet, the workbook and (for a formula replaced) the chain and what names it change.
    changed = {part, workbook_part}
    with zipfile.ZipFile(template) as t, zipfile.ZipFile(out) as o:
        tnames, onames = set(t.namelist()), set(o.namelist())
        for n in ("xl/calcChain.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml"):
            if formula_cell and n in tnames:
                changed.add(n if n in onames else "-" + n)
    sys.argv = ["package_compare", template, out] + sorted(changed)
    import io
    import contextlib
    text = io.StringIO()
    with contextlib.redirect_stdout(text):
        if package_compare.main() != 0:
            finding(name, "untouched parts changed: " + text.getvalue().strip().replace("\n", "; "))
    if before is not None:
        after = openpyxl_cells(out)
        for (si, row, col), (value, fmt) in after.items():
            if si != sheet_pos or (row, col) not in expected:
                if before.get((si, row, col)) != (value, fmt):
                    finding(name, f"sheet {si + 1} {row},{col} was {before.get((si, row, col))}, now {(value, fmt)}")
        for (row, col), value in expected.items():
            got = after.get((sheet_pos, row, col))
            if got is None or got[0] != value:
                finding(name, f"{row},{col}: expected {value!r}, got {got}")
            elif (sheet_pos, row, col) in before and before[(sheet_pos, row, col)][1] != got[1]:
                finding(name, f"{row},{col}: number format {before[(sheet_pos, row, col)][1]!r} became {got[1]!r}")
        for (si, row, col) in before:
            if (si, row, col) not in after and not (si == sheet_pos and (row, col) in expected):
                finding(name, f"sheet {si + 1} {row},{col} lost")
    return out


def libreoffice_csv(files, out_dir, profile):
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", out_dir] + files,
                   capture_output=True, timeout=300)
    shown = {}
    for f in files:
        csv = os.path.join(out_dir, os.path.splitext(os.path.basename(f))[0] + ".csv")
        shown[f] = open(csv, encoding="utf-8", errors="replace").read() if os.path.exists(csv) else None
    return shown


def check_hostile(bin_dir, template, work, expected_text):
    name = os.path.basename(template)
    r = run_roundtrip(bin_dir, template, os.path.join(work, "out", name), ["1,1,1=1"])
    if r.returncode == 0:
        finding(name, "a hostile file was taken")
    elif expected_text not in r.stderr or template not in r.stderr:
        finding(name, f"refused without naming the file and {expected_text!r}: {r.stderr.strip()}")


def main():
    bin_dir, fixtures, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    for d in ("out", "again"):
        os.makedirs(os.path.join(work, d))
    templates = sorted(os.path.join(fixtures, n) for n in os.listdir(fixtures) if n.endswith((".xlsx", ".xlsm")))
    templates += sorted(os.path.join(fixtures, "templates", n) for n in os.listdir(os.path.join(fixtures, "templates")))
    outputs = {}
    for t in templates:
        if os.path.basename(t) in HOSTILE:
            check_hostile(bin_dir, t, work, HOSTILE[os.path.basename(t)])
        else:
            out = check_workbook(bin_dir, t, work)
            if out:
                outputs[t] = out
    truncated = os.path.join(work, "truncated.xlsx")
    data = open(templates[0], "rb").read()
    open(truncated, "wb").write(data[: len(data) // 2])
    check_hostile(bin_dir, truncated, work, "is not a readable package")
    profile = os.path.join(work, "profile")
    before = libreoffice_csv(list(outputs), os.path.join(work, "csv-in"), profile)
    after = libreoffice_csv(list(outputs.values()), os.path.join(work, "csv-out"), profile)
    opened = 0
    for t, o in outputs.items():
        if before[t] is None:
            continue
        opened += 1
        if after[o] is None:
            finding(os.path.basename(t), "LibreOffice opens the template but not the report")
        elif TEXT.replace('"', '""') not in after[o]:
            finding(os.path.basename(t), "LibreOffice does not show the new text")
    print(f"{len(outputs)} reports written, {opened} opened by LibreOffice, {len(findings)} findings")
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
