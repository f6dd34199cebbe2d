#!/usr/bin/python3
"""Reads reports back with xlrd and prints a few values of each: the report
time (BTIME1), every current value, the first values of every series and the
first rows of every event table, found through the report's own defined names
and the link texts in their comments.

  show_reports.py REPORT.xls...      exit 1 when a report cannot be read
"""
import re
import sys

import xlrd

SERIES_SHOWN = 3
EVENTS_SHOWN = 3


def shown(value):
    if isinstance(value, float):
        return ("%.3f" % value).replace(".", ",")
    return str(value) if value != "" else "(пусто)"


def cell(sheet, row, col):
    if row < 0 or row >= sheet.nrows or col >= sheet.row_len(row):
        return ""
    return sheet.cell_value(row, col)


def natural(name):
    """BTIME1 first, then LINK2 before LINK10."""
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name.name)]


def caption(sheet, row, col):
    """The text a reader sees for a link: its row's caption or its column's header."""
    text = cell(sheet, row, col)
    return text + ": " if isinstance(text, str) and text else ""


def show(path):
    book = xlrd.open_workbook(path)
    print(path)
    for name in sorted(book.name_obj_list, key=natural):
        if name.builtin or not name.result or name.result.kind != xlrd.oREF or len(name.result.value) != 1:
            continue
        ref = name.result.value[0]
        if ref.shtxlo < 0 or ref.shtxlo >= book.nsheets:
            continue
        sheet = book.sheet_by_index(ref.shtxlo)
        r0, c0 = ref.rowxlo, ref.colxlo
        note = sheet.cell_note_map.get((r0, c0))
        text = note.text if note else ""
        label = "  %-7s %-28s" % (name.name, text)
        if name.name == "BTIME1":
            print("%s время отчёта: %s" % (label, shown(cell(sheet, r0, c0))))
        elif "LINK" not in name.name:
            continue
        elif text.split(":")[1:2] == ["#TS"]:
            rows = []
            row = r0 - 1
            while row < sheet.nrows and cell(sheet, row, c0) != "":
                rows.append([shown(cell(sheet, row, c0 + k)) for k in range(5)])
                row += 1
            print("%s событий: %d" % (label, len(rows)))
            for r in rows[:EVENTS_SHOWN]:
                print("            " + " | ".join(r))
        elif "NOTIME" in text:
            print("%s %s%s" % (label, caption(sheet, r0, c0 - 1), shown(cell(sheet, r0, c0))))
        else:
            values = [cell(sheet, r, c) for c in range(c0, ref.colxhi) for r in range(r0, ref.rowxhi)]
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
