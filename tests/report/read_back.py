#!/usr/bin/python3
"""Reads workbooks with xlrd (.xls) or openpyxl (.xlsx/.xlsm, by content) and prints every cell of every sheet, one line
each, for the report tests to compare with the store:

  FILE <tab> path
  SHEET <tab> index <tab> name
  CELL <tab> sheet <tab> row <tab> column <tab> kind <tab> value

rows and columns 1-based; kind "text", "number" (the value as repr of the
double) or "other"; tabs and line ends in texts as \\t and \\n. A file xlrd
cannot read gives "ERROR <tab> path <tab> message" and exit status 1.
"""
import sys

import xlrd
import zipfile


def text(value):
    return value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def read_package(path):
    import openpyxl
    from openpyxl.utils.datetime import to_excel
    import datetime
    try:
        # Cached values of formulas, as xlrd gives them.
        book = openpyxl.load_workbook(path, data_only=True)
    except Exception as error:  # any failure of the reader is a finding
        print("ERROR\t%s\t%s" % (path, text(str(error))))
        return 1
    print("FILE\t%s" % path)
    for index, sheet in enumerate(book._sheets, 1):
        print("SHEET\t%d\t%s" % (index, text(sheet.title)))
        if not hasattr(sheet, "iter_rows"):
            continue  # a chart sheet
        for row in sheet.iter_rows():
            for cell in row:
                value = cell.value
                if value is None:
                    continue
                if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
                    value = to_excel(value)
                if isinstance(value, str):
                    kind, shown = "text", text(value)
                elif isinstance(value, bool):
                    kind, shown = "other", str(value)
                elif isinstance(value, (int, float)):
                    kind, shown = "number", repr(float(value))
                else:
                    kind, shown = "other", text(str(value))
                print("CELL\t%d\t%d\t%d\t%s\t%s" % (index, cell.row, cell.column, kind, shown))
    return 0


def main(paths):
    status = 0
    for path in paths:
        if zipfile.is_zipfile(path):
            status |= read_package(path)
            continue
        try:
            book = xlrd.open_workbook(path)
        except Exception as error:  # any failure of the reader is a finding
            print("ERROR\t%s\t%s" % (path, text(str(error))))
            status = 1
            continue
        print("FILE\t%s" % path)
        for index, sheet in enumerate(book.sheets(), 1):
            print("SHEET\t%d\t%s" % (index, text(sheet.name)))
            for row in range(sheet.nrows):
                for col in range(sheet.row_len(row)):
                    cell = sheet.cell(row, col)
                    if cell.ctype == xlrd.XL_CELL_TEXT:
                        kind, value = "text", text(cell.value)
                    elif cell.ctype == xlrd.XL_CELL_NUMBER:
                        kind, value = "number", repr(cell.value)
                    elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                        continue
                    else:
                        kind, value = "other", text(str(cell.value))
                    print("CELL\t%d\t%d\t%d\t%s\t%s" % (index, row + 1, col + 1, kind, value))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
