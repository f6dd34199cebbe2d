#!/usr/bin/python3
"""Reads reports back with xlrd (.xls) or openpyxl (.xlsx/.xlsm) and prints a few values of each: the report
time (BTIME1), every current value, the first values of every series and the
first rows of every event table, found through the report's own defined names
and the link texts in their comments.

  show_reports.py REPORT.xls...      exit 1 when a report cannot be read
"""
import re
import sys
import zipfile

import xlrd

SERIES_SHOWN = 3
EVENTS_SHOWN = 3


def shown(value):
    if isinstance(value, float):
        return ("%.3f" % value).replace(".", ",")
    return str(value) if value != "" else "(пусто)"


def natural(name):
    """BTIME1 first, then LINK2 before LINK10."""
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name)]


def xls_links(path):
    """The one-area names (name, sheet, first row, first column, row past, column past; 0-based), and lookups of cells and notes."""
    book = xlrd.open_workbook(path)
    links = []
    for name in book.name_obj_list:
        if name.builtin or not name.result or name.result.kind != xlrd.oREF or len(name.result.value) != 1:
            continue
        ref = name.result.value[0]
        if 0 <= ref.shtxlo < book.nsheets:
            links.append((name.name, ref.shtxlo, ref.rowxlo, ref.colxlo, ref.rowxhi, ref.colxhi))

    def cell(sheet, row, col):
        s = book.sheet_by_index(sheet)
        if row < 0 or row >= s.nrows or col >= s.row_len(row):
            return ""
        return s.cell_value(row, col)

    def note(sheet, row, col):
        n = book.sheet_by_index(sheet).cell_note_map.get((row, col))
        return n.text if n else ""

    return links, cell, note


def xlsx_links(path):
    """The same for a .xlsx/.xlsm report, read with openpyxl."""
    import openpyxl
    from openpyxl.utils.cell import range_boundaries
    book = openpyxl.load_workbook(path)
    titles = book.sheetnames
    links = []
    for name in book.defined_names.definedName:
        destinations = list(name.destinations)
        if len(destinations) != 1 or destinations[0][0] not in titles:
            continue
        title, area = destinations[0]
        c1, r1, c2, r2 = range_boundaries(area.replace("$", ""))
        links.append((name.name, titles.index(title), r1 - 1, c1 - 1, r2, c2))

    def cell(sheet, row, col):
        if row < 0 or col < 0:
            return ""
        value = book[titles[sheet]].cell(row + 1, col + 1).value
        if value is None:
            return ""
        return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else value

    def note(sheet, row, col):
        comment = book[titles[sheet]].cell(row + 1, col + 1).comment
        return comment.text if comment else ""

    return links, cell, note


def show(path):
    links, cell, note = xlsx_links(path) if zipfile.is_zipfile(path) else xls_links(path)
    print(path)

    def caption(sheet, row, col):
        """The text a reader sees for a link: its row's caption or its column's header."""
        text = cell(sheet, row, col)
        return text + ": " if isinstance(text, str) and text else ""

    for name, sheet, r0, c0, rhi, chi in sorted(links, key=lambda link: natural(link[0])):
        text = note(sheet, r0, c0)
        label = "  %-7s %-28s" % (name, text)
        if name == "BTIME1":
            print("%s время отчёта: %s" % (label, shown(cell(sheet, r0, c0))))
        elif "LINK" not in name:
            continue
        elif text.split(":")[1:2] == ["#TS"]:
            rows = []
            row = r0 - 1
            while cell(sheet, row, c0) != "":
                rows.append([shown(cell(sheet, row, c0 + k)) for k in range(5)])
                row += 1
            print("%s событий: %d" % (label, len(rows)))
            for r in rows[:EVENTS_SHOWN]:
                print("            " + " | ".join(r))
        elif "NOTIME" in text:
            print("%s %s%s" % (label, caption(sheet, r0, c0 - 1), shown(cell(sheet, r0, c0))))
        else:
            values = [cell(sheet, r, c) for c in range(c0, chi) for r in range(r0, rhi)]
            numbers = sum(isinstance(v, float) for v in values)
            first = ", ".join(shown(v) for v in values[:SERIES_SHOWN])
            print("%s %s%s, ... (%d знач., чисел: %d)"
                  % (label, caption(sheet, r0 - 1, c0), first, len(values), numbers))


def main(paths):
    failed = 0
    for path in paths:
        try:
            show(path)
        except Exception as e:  # an unreadable report is what the demo must point out
            print("%s: НЕ ЧИТАЕТСЯ: %s: %s" % (path, type(e).__name__, e))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
