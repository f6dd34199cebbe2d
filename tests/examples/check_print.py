#!/usr/bin/python3
"""The example templates print as a dispatcher prints them: each example's
report, built from a fresh demo store and rendered to PDF by LibreOffice, is
on A4 landscape pages fitted to the page width (a sheet takes no more pages
than its rows need, none side by side), every sheet repeats its heading rows
on each page, and the columns are wide enough for the numbers and times the
report writes (a number too wide for its column prints as "###")."""
import argparse, math, os, re, subprocess, sys, tempfile, time

import xlrd

A4_LANDSCAPE = (841.9, 595.3)
ROWS_PER_PAGE = 30  # fewer than a landscape page holds at full size


def pages_of(pdf):
    data = open(pdf, "rb").read()
    boxes = [tuple(float(v) for v in b.split()) for b in re.findall(rb"/MediaBox\s*\[\s*([\d.\s-]+?)\s*\]", data)]
    count = len(re.findall(rb"/Type\s*/Page[^s]", data))
    return count, boxes


def shown_width(sheet, book, row, col):
    """Characters a number or time cell shows, as xlrd reads its value."""
    cell = sheet.cell(row, col)
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        decimals = len(fmt.split(".")[1]) if "." in fmt else 0
        return len(f"{cell.value:.{decimals}f}") if fmt != "General" else len(repr(cell.value))
    if cell.ctype == xlrd.XL_CELL_TEXT and re.fullmatch(r"\d\d\.\d\d\.\d{4} \d\d:\d\d(:\d\d(\.\d+)?)?", cell.value):
        return len(cell.value)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("examples")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="nuv2xls-print-") as work:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "Telemetry"))
        os.makedirs(os.path.join(home, "Reports"))
        os.symlink(os.path.join(args.examples, "Filters"), os.path.join(home, "Reports", "Filters"))
        subprocess.run([os.path.join(args.bin, "nuv2xls-store"), "demo", os.path.join(home, "Telemetry", "DEMO.db")],
                       check=True, capture_output=True)
        env = dict(os.environ, NUV2XLS_HOME=home)
        at = time.strftime("%d.%m.%Y 08:00:00", time.localtime(time.time() - 86400))
        templates = sorted(f for f in os.listdir(os.path.join(args.examples, "templates")) if f.endswith(".xls"))
        reports = []
        for name in templates:
            out = os.path.join(work, name)
            run = subprocess.run([os.path.join(args.bin, "nuv2xls-report"), "build",
                                  os.path.join(args.examples, "templates", name), out, "--time", at, "--server", "DEMO"],
                                 env=env, capture_output=True, text=True)
            if run.returncode != 0:
                failures.append(f"{name}: the report is not built: {run.stdout}{run.stderr}")
                continue
            reports.append(out)
        pdf_dir = os.path.join(work, "pdf")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--norestore",
                        "--convert-to", "pdf", "--outdir", pdf_dir] + reports, check=True, capture_output=True,
                       timeout=120)
        for report in reports:
            before = len(failures)
            name = os.path.basename(report)
            book = xlrd.open_workbook(report, formatting_info=True)
            count, boxes = pages_of(os.path.join(pdf_dir, name[:-4] + ".pdf"))
            wanted = sum(max(1, math.ceil(s.nrows / ROWS_PER_PAGE)) for s in book.sheets())
            landscape = all(abs(w - A4_LANDSCAPE[0]) < 1 and abs(h - A4_LANDSCAPE[1]) < 1 for _, _, w, h in boxes)
            if not boxes or not landscape:
                failures.append(f"{name}: pages not A4 landscape: {sorted(set(boxes))}")
            if count < book.nsheets or count > wanted:
                failures.append(f"{name}: {count} pages for {book.nsheets} sheets of "
                                f"{[s.nrows for s in book.sheets()]} rows (at most {wanted} fitted to the width)")
            titled = {n.scope for n in book.name_obj_list if n.name == "Print_Titles"}
            for index, sheet in enumerate(book.sheets()):
                if index not in titled:
                    failures.append(f"{name}, sheet {sheet.name}: no heading rows repeated on each page")
                for col in range(sheet.ncols):
                    info = sheet.colinfo_map.get(col)
                    width = (info.width if info else sheet.defcolwidth * 256 or 2340) / 256
                    widest = max((shown_width(sheet, book, r, col) for r in range(sheet.nrows)), default=0)
                    if widest > width:
                        failures.append(f"{name}, sheet {sheet.name}, column {col + 1}: {widest} characters "
                                        f"in a column {width:.1f} wide")
            if len(failures) == before:
                print(f"ok: {name}: {count} A4 landscape pages for {book.nsheets} sheets, heading rows repeated")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
