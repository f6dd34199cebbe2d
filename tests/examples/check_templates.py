#!/usr/bin/python3
"""Reads the example templates with xlrd, an independent reader, and checks
every defined name, its range and the link text in its top-left comment;
with --store-tool it also builds a demo store and checks that every linked
point is there (and has archived values where a series reads them).

  check_templates.py EXAMPLES_DIR [--store-tool PATH/nuv2xls-store]
  check_templates.py EXAMPLES_DIR --compare FOLDER

--compare reads the templates of FOLDER (freshly made from the sources) and
fails where their sheets, cells, comments or names differ from the
committed ones.
"""
import os
import re
import sqlite3
import subprocess
import sys
import tempfile

import xlrd

EVENT_HEADERS = ["Дата/Время", "Наименование", "Состояние", "Тип", "Оператор"]

# file -> [(name, "Sheet!A1[:B2]", comment of the top-left cell)]
EXPECTED = {
    "Сутки_d1.xls": [
        ("BTIME1", "Сутки!B2", "BTIME1:3600"),
        ("LINK1", "Сутки!B5:B28", "LINK1:#TT5:12:3;BTIME1;0"),
        ("LINK2", "Сутки!C5:C28", "LINK2:#TT5:12:3;BTIME1;1"),
        ("LINK3", "Сутки!D5:D28", "LINK3:#TT5:12:7;BTIME1;0"),
        ("LINK4", "Сутки!E5:E28", "LINK4:#TT1:2:3;BTIME1;0"),
        ("LINK5", "Сутки!F5:F28", "LINK5:#TT1:2:4;BTIME1;0"),
        ("LINK6", "Сутки!G5:G28", "LINK6:#TT2:3:1;BTIME1;0"),
        ("LINK7", "Сутки!H5:H28", "LINK7:#TI1:2:3;BTIME1;0"),
        ("LINK8", "Сутки!I5:I28", "LINK8:#PU3:4:5;BTIME1;0"),
    ],
    "Смена_h12_s8.xls": [
        ("BTIME1", "Смена!B2", "BTIME1:3600"),
        ("BTIME2", "Смена!D2", "BTIME2:1800"),
        ("LINK1", "Смена!B5:B16", "LINK1:#TT1:2:3;BTIME1;0"),
        ("LINK2", "Смена!C5:C16", "LINK2:#TT1:2:4;BTIME1;0"),
        ("LINK3", "Смена!D5:D16", "LINK3:#TI1:2:10;BTIME1;0"),
        ("LINK4", "Смена!F5:G16", "LINK4:#TT3:4:1;BTIME2;0"),
        ("LINK5", "Смена!B19", "LINK5:#TC2:3:10;NOTIME"),
        ("LINK6", "Смена!B20", "LINK6:#TC2:3:11;NOTIME"),
        ("LINK9", "События!A5", "LINK9:#TS:Аварии"),
    ],
    "Опер_m15.xls": [
        ("BTIME1", "Оперативный!B2", "BTIME1:60"),
        ("LINK1", "Оперативный!B5", "LINK1:#TT5:12:3;NOTIME"),
        ("LINK2", "Оперативный!B6", "LINK2:#TT5:12:7;NOTIME"),
        ("LINK3", "Оперативный!B7", "LINK3:#TT5:12:4;NOTIME"),
        ("LINK4", "Оперативный!B8", "LINK4:#TT1:2:5;NOTIME"),
        ("LINK5", "Оперативный!B9", "LINK5:#TI1:2:3;NOTIME"),
        ("LINK6", "Оперативный!B10", "LINK6:#PU1:2:3;NOTIME"),
        ("LINK7", "Оперативный!B13", "LINK7:#TC5:12:7;NOTIME"),
        ("LINK8", "Оперативный!B14", "LINK8:#TC5:12:9;NOTIME"),
        ("LINK9", "Оперативный!B15", "LINK9:#TC1:1:4;NOTIME"),
        ("LINK10", "Оперативный!B16", "LINK10:#TC1:1:3;NOTIME"),
        ("LINK11", "Оперативный!E5:E19", "LINK11:#TT5:12:3;BTIME1;0"),
        ("LINK12", "Оперативный!F5:F19", "LINK12:#TT5:12:7;BTIME1;0"),
    ],
}

CURRENT = re.compile(r"^LINK(\d+):#(TT|TI|PU|TC)(\d+):(\d+):(\d+);NOTIME$")
SERIES = re.compile(r"^LINK(\d+):#(TT|TI|PU)(\d+):(\d+):(\d+);BTIME(\d+);(\d+)$")
STEP = re.compile(r"^BTIME(\d+):(\d+)$")
STORE_KIND = {"TT": 0x8001, "TI": 0x8002, "PU": 0x8002, "TC": 0x8000}

failures = []


def fail(where, message):
    failures.append("%s: %s" % (where, message))


def is_empty(sheet, row, col):
    if row >= sheet.nrows or col >= sheet.row_len(row):
        return True
    return sheet.cell_type(row, col) in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)


def area_text(sheet, r0, r1, c0, c1):
    first = "%s%d" % (chr(ord("A") + c0), r0 + 1)
    last = "%s%d" % (chr(ord("A") + c1 - 1), r1)
    return "%s!%s" % (sheet, first if (r1 - r0, c1 - c0) == (1, 1) else first + ":" + last)


def check_file(path, expected, examples, links_out):
    where = os.path.basename(path)
    book = xlrd.open_workbook(path, formatting_info=True)
    if book.biff_version != 80:
        fail(where, "not BIFF8 but %s" % book.biff_version)
    names = {}
    for n in book.name_obj_list:
        if n.builtin:
            continue
        if n.scope != -1:
            fail(where, "name %s is local to a sheet" % n.name)
        if not n.result or n.result.kind != xlrd.oREF or len(n.result.value) != 1:
            fail(where, "name %s is not one cell or area" % n.name)
            continue
        ref = n.result.value[0]
        if ref.shtxhi - ref.shtxlo != 1:
            fail(where, "name %s spans sheets" % n.name)
            continue
        names[n.name] = (ref.shtxlo, ref.rowxlo, ref.rowxhi, ref.colxlo, ref.colxhi)
    if sorted(names) != sorted(e[0] for e in expected):
        fail(where, "names %s, expected %s" % (sorted(names), sorted(e[0] for e in expected)))
    steps = {}
    for name, area, comment in expected:
        if name not in names:
            continue
        sx, r0, r1, c0, c1 = names[name]
        sheet = book.sheet_by_index(sx)
        got = area_text(sheet.name, r0, r1, c0, c1)
        if got != area:
            fail(where, "%s covers %s, expected %s" % (name, got, area))
        note = sheet.cell_note_map.get((r0, c0))
        text = note.text if note else None
        if text != comment:
            fail(where, "%s: comment %r, expected %r" % (name, text, comment))
            continue
        step = STEP.match(text)
        if name.startswith("BTIME") and step and step.group(1) == name[5:]:
            steps[(sx, int(step.group(1)))] = int(step.group(2))
    if "BTIME1" not in names:
        fail(where, "no BTIME1 cell")
    elif not book.sheet_by_index(names["BTIME1"][0]).sheet_visible:
        fail(where, "BTIME1 is not on the sheet that is active when the file opens")
    for name, (sx, r0, r1, c0, c1) in names.items():
        if "LINK" not in name:
            continue
        sheet = book.sheet_by_index(sx)
        note = sheet.cell_note_map.get((r0, c0))
        text = note.text if note else ""
        current, series = CURRENT.match(text), SERIES.match(text)
        fields = text.split(":")
        if current:
            if (r1 - r0, c1 - c0) != (1, 1):
                fail(where, "%s: a current value fills one cell, the range is larger" % name)
            links_out.append((where, name, current.group(2), tuple(map(int, current.groups()[2:5])), None))
        elif series:
            m = int(series.group(6))
            if (sx, m) not in steps:
                fail(where, "%s: no BTIME%d with a step on sheet %s" % (name, m, sheet.name))
            links_out.append((where, name, series.group(2), tuple(map(int, series.groups()[2:5])),
                              int(series.group(7))))
        elif len(fields) == 3 and fields[1] == "#TS":
            if r0 < 2:
                fail(where, "%s: an event table needs its header two rows above the named cell" % name)
                continue
            headers = [sheet.cell_value(r0 - 2, c0 + k) if not is_empty(sheet, r0 - 2, c0 + k) else ""
                       for k in range(5)]
            if headers != EVENT_HEADERS:
                fail(where, "%s: headers %s" % (name, headers))
            for row in (r0 - 1, r0):
                for k in range(5):
                    if not is_empty(sheet, row, c0 + k):
                        fail(where, "%s: the table's cell %s is not empty" % (name, area_text(sheet.name, row, row + 1, c0 + k, c0 + k + 1)))
            flt = os.path.join(examples, "Filters", fields[2].strip() + ".flt")
            if not os.path.isfile(flt):
                fail(where, "%s: no filter file %s" % (name, flt))
        else:
            fail(where, "%s: %r matches no link form" % (name, text))


def check_store(tool, links):
    with tempfile.TemporaryDirectory() as folder:
        store = os.path.join(folder, "DEMO.db")
        subprocess.run([tool, "demo", store], check=True, stdout=subprocess.DEVNULL)
        db = sqlite3.connect("file:%s?mode=ro" % store, uri=True)
        for where, name, code, (channel, rtu, point), archive in links:
            kind = STORE_KIND[code]
            key = (kind, channel, rtu, point)
            if not db.execute("SELECT 1 FROM points WHERE kind=? AND channel=? AND rtu=? AND point=?", key).fetchone():
                fail(where, "%s: the demo store has no %s%d:%d:%d" % (name, code, channel, rtu, point))
                continue
            if archive is None:
                continue
            archived = db.execute("SELECT count(*) FROM archive_values WHERE kind=? AND channel=? AND rtu=? AND "
                                  "point=? AND archive=?", key + (0 if code != "TT" else archive,)).fetchone()[0]
            if archived == 0:
                fail(where, "%s: the demo store has no archive %d of %s%d:%d:%d" % (name, archive, code, channel, rtu, point))
        db.close()


def content(path):
    """What a reader sees: sheets with their cells and comments, and the names."""
    book = xlrd.open_workbook(path)
    sheets = []
    for sheet in book.sheets():
        cells = {(r, c): (sheet.cell_type(r, c), sheet.cell_value(r, c))
                 for r in range(sheet.nrows) for c in range(sheet.row_len(r))
                 if sheet.cell_type(r, c) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)}
        notes = {k: v.text for k, v in sheet.cell_note_map.items()}
        sheets.append((sheet.name, cells, notes))
    names = {}
    for n in book.name_obj_list:
        value = n.result.value if n.result else None
        names[n.name] = [(r.shtxlo, r.shtxhi, r.rowxlo, r.rowxhi, r.colxlo, r.colxhi) for r in value] \
            if n.result and n.result.kind == xlrd.oREF else repr(value)
    return sheets, names


def compare(templates, fresh):
    for file in EXPECTED:
        a, b = os.path.join(templates, file), os.path.join(fresh, file)
        if not os.path.isfile(b):
            fail(file, "not made from the sources")
        elif content(a) != content(b):
            fail(file, "differs from the one made from its source %s" % os.path.join("src", file[:-4] + ".fods"))


def main(argv):
    if len(argv) == 4 and argv[2] == "--compare":
        compare(os.path.join(argv[1], "templates"), argv[3])
        for f in failures:
            print("FAIL", f)
        print("%d templates compared with their sources, %d problems" % (len(EXPECTED), len(failures)))
        return 1 if failures else 0
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--store-tool"):
        print(__doc__, file=sys.stderr)
        return 2
    examples = argv[1]
    templates = os.path.join(examples, "templates")
    present = sorted(f for f in os.listdir(templates) if f.endswith(".xls"))
    if present != sorted(EXPECTED):
        fail(templates, "holds %s, expected %s" % (present, sorted(EXPECTED)))
    links = []
    for file, expected in EXPECTED.items():
        path = os.path.join(templates, file)
        if os.path.isfile(path):
            check_file(path, expected, examples, links)
    if len(argv) == 4:
        check_store(argv[3], links)
    for f in failures:
        print("FAIL", f)
    print("%d templates, %d links checked, %d problems" % (len(EXPECTED), len(links), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
