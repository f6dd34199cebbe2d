#!/usr/bin/python3
"""Makes the report tests' and benchmarks' small templates with LibreOffice
Calc (Excel 97-2003 export) from the descriptions below: each one shows one
case of the report builder or the template check (bad link texts, names
without a cell, a missing step range, an event table in row 1 and one near
the last row, a template opened on another sheet than the report time's,
long series).

  make_templates.py [OUTPUT_FOLDER]     default: the folder of this script
"""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape, quoteattr

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
"""
TAIL = " </office:spreadsheet></office:body></office:document>\n"


def column_letters(col):
    letters = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def cell_xml(text, comment):
    inner = ""
    if comment is not None:
        inner += "<office:annotation><dc:creator>nuv2xls</dc:creator><text:p>%s</text:p></office:annotation>" % escape(
            comment)
    if text is None:
        return "<table:table-cell>%s</table:table-cell>" % inner
    return '<table:table-cell office:value-type="string">%s<text:p>%s</text:p></table:table-cell>' % (inner,
                                                                                                      escape(text))


def sheet_xml(name, cells):
    """cells: {(row, col): (text or None, comment or None)}, 0-based."""
    out = ["  <table:table table:name=%s>\n" % quoteattr(name)]
    used = sorted({r for r, _ in cells})
    previous = -1
    for r in used:
        if r - previous > 1:  # the empty rows between, as one repeated row
            out.append('   <table:table-row table:number-rows-repeated="%d"><table:table-cell/></table:table-row>\n' %
                       (r - previous - 1))
        previous = r
        row_cells = {c: v for (rr, c), v in cells.items() if rr == r}
        parts = []
        for c in range(max(row_cells, default=-1) + 1):
            parts.append(cell_xml(*row_cells.get(c, (None, None))))
        out.append("   <table:table-row>%s</table:table-row>\n" % ("".join(parts) or "<table:table-cell/>"))
    out.append("  </table:table>\n")
    return "".join(out)


def name_xml(name, sheet, area):
    """area: "B3" or "B3:C9" for a range, or "=expression" for a named expression."""
    if area.startswith("="):
        return '   <table:named-expression table:name=%s table:base-cell-address=%s table:expression=%s/>\n' % (
            quoteattr(name), quoteattr("$%s.$A$1" % sheet), quoteattr("of:" + area))
    first, _, last = area.partition(":")
    ref = "$%s.%s" % (sheet, first) + (":.%s" % last if last else "")
    return '   <table:named-range table:name=%s table:base-cell-address=%s table:cell-range-address=%s/>\n' % (
        quoteattr(name), quoteattr("$%s.%s" % (sheet, first)), quoteattr(ref))


def set_active_sheet(path, index):
    """Makes the 0-based sheet index the one the workbook opens on (WINDOW1's
    current tab, WINDOW2's selected flags): the export always opens on the first."""
    import olefile
    import struct
    with olefile.OleFileIO(path, write_mode=True) as ole:
        data = bytearray(ole.openstream("Workbook").read())
        pos, sheet = 0, -1
        while pos + 4 <= len(data):
            rid, size = struct.unpack_from("<HH", data, pos)
            body = pos + 4
            if rid == 0x003D:  # WINDOW1: itabCur at 10, ctabSel at 14
                struct.pack_into("<H", data, body + 10, index)
                struct.pack_into("<H", data, body + 14, 1)
            elif rid == 0x0809 and struct.unpack_from("<H", data, body + 2)[0] == 0x0010:
                sheet += 1  # BOF of a worksheet
            elif rid == 0x023E:  # WINDOW2: fSelected 0x0200, fPaged 0x0400
                flags = struct.unpack_from("<H", data, body)[0] & ~0x0600
                if sheet == index:
                    flags |= 0x0600
                struct.pack_into("<H", data, body, flags)
            pos = body + size
        ole.write_stream("Workbook", bytes(data))


def document(sheets, names):
    body = "".join(sheet_xml(n, c) for n, c in sheets)
    named = "".join(name_xml(*n) for n in names)
    return HEAD + body + ("  <table:named-expressions>\n%s  </table:named-expressions>\n" % named) + TAIL


def cells(*entries):
    """(A1-style cell, text, comment) triples."""
    out = {}
    for ref, text, comment in entries:
        col = 0
        i = 0
        while ref[i].isalpha():
            col = col * 26 + ord(ref[i]) - 64
            i += 1
        out[(int(ref[i:]) - 1, col - 1)] = (text, comment)
    return out


LONG_TAIL = "Я" * 3000
TEMPLATES = {
    # Links that do not parse, or parse to nothing the store has.
    "Проверка_h1": (
        [("Лист1", cells(
            ("A1", "Время", None), ("B1", "время", "BTIME1:600"),
            ("A3", "XX", None), ("B3", "шаблон", "LINK1:#XX5:12:3;NOTIME"),
            ("A4", "нет точки", None), ("B4", "шаблон", "LINK2:#TT9:9:9;NOTIME"),
            ("A5", "TC ряд", None), ("B5", "шаблон", "LINK3:#TC5:12:7;BTIME1;0"),
            ("A7", "длинная", None), ("B7", "шаблон", "LINK4:#TT5:12:3;NOTIME;" + LONG_TAIL),
            ("A8", "разделители", None), ("B8", "шаблон", ":::;;;LINK::;;#TS;;::" * 40),
            ("A9", "обрезанная", None), ("B9", "шаблон", "LINK6:#TT5:1"),
            ("A10", "суррогат", None), ("B10", "шаблон", "LINK7:#TT5:12:3;NOTIMEЖЖ"),
            ("A11", "большие числа", None), ("B11", "шаблон", "LINK8:#TT65541:65548:65539;BTIME1;65536"),
            ("A12", "пустая", None), ("B12", "шаблон", None),
            ("A13", "только LINK", None), ("B13", "шаблон", "LINK"),
        ))],
        [("BTIME1", "Лист1", "$B$1"), ("LINK1", "Лист1", "$B$3"), ("LINK2", "Лист1", "$B$4"),
         ("LINK3", "Лист1", "$B$5:$B$6"), ("LINK4", "Лист1", "$B$7"), ("LINK5", "Лист1", "$B$8"),
         ("LINK6", "Лист1", "$B$9"), ("LINK7", "Лист1", "$B$10"), ("LINK8", "Лист1", "$B$11"),
         ("LINK9", "Лист1", "$B$12"), ("LINK10", "Лист1", "$B$13")]),
    # A link name that is a constant, not a cell: bounds 0.
    "Константа_h1": (
        [("Лист1", cells(("A1", "Время", None), ("B1", None, "BTIME1:600"), ("B3", None, "LINK1:#TT5:12:3;NOTIME")))],
        [("BTIME1", "Лист1", "$B$1"), ("LINK1", "Лист1", "$B$3"), ("LINK2", "Лист1", "=5")]),
    # The report time name is a formula, not a cell: bounds 0.
    "Формула_h1": (
        [("Лист1", cells(("B3", None, "LINK1:#TT5:12:3;NOTIME")))],
        [("BTIME1", "Лист1", "=1+1"), ("LINK1", "Лист1", "$B$3")]),
    # A series whose step range BTIME7 does not exist.
    "БезШага_h1": (
        [("Лист1", cells(("B1", None, "BTIME1:600"), ("B3", None, "LINK1:#TT5:12:3;BTIME7;0")))],
        [("BTIME1", "Лист1", "$B$1"), ("LINK1", "Лист1", "$B$3:$B$8")]),
    # A series of an hour of minutes whose BTIME1 has no step comment.
    "БезКомментария_h1": (
        [("Лист1", cells(("A1", "Время", None), ("B1", "время", None), ("B3", None, "LINK1:#TT5:12:3;BTIME1;0")))],
        [("BTIME1", "Лист1", "$B$1"), ("LINK1", "Лист1", "$B$3:$B$62")]),
    # An event table with a header above it, a footer and a note in its columns
    # below, and a note beside them.
    "Подвал_h1": (
        [("События", cells(("A4", "Дата", None), ("A5", None, "LINK1:#TS:Аварии"), ("E6", "заметка", None),
                           ("F6", "сбоку", None), ("A8", "Конец отчета", None)))],
        [("LINK1", "События", "$A$5")]),
    # An event table in row 1: its first event would go to row 0.
    "СобытияСверху_h1": (
        [("Лист1", cells(("A1", None, "LINK1:#TS:Аварии")))],
        [("LINK1", "Лист1", "$A$1")]),
    # Two sheets, opened on the second: the report time belongs on the first.
    "ДваЛиста_h1": (
        [("Данные", cells(("A1", "Время", None), ("B1", None, "BTIME1:600"), ("A3", "Ток", None),
                          ("B3", None, "LINK1:#TT5:12:3;NOTIME"))),
         ("Итоги", cells(("A1", "Итог", None), ("B1", "не трогать", None)))],
        [("BTIME1", "Данные", "$B$1"), ("LINK1", "Данные", "$B$3")],
        "Итоги"),
    # An event table a few rows above the sheet's last row.
    "Переполнение_h12": (
        [("События", cells(("A1", "События", None), ("A65530", None, "LINK1:#TS:Аварии")))],
        [("LINK1", "События", "$A$65530")]),
    # What the template check has to say: a step carried to another sheet, a
    # 16-bit wrap, a status series, an unknown code, an archive the store
    # lacks, a missing filter file, a name in the wrong case, a comment
    # inside a range, Cyrillic code letters and a whole sheet as a series.
    "Ошибки_h1": (
        [("Лист1", cells(("B1", None, "BTIME1:600"), ("B3", None, "LINK1:#TT5:12:3;BTIME1;0"),
                         ("B4", None, "заметка"), ("B7", None, "LINK3:#TT5:70000:3;BTIME1;0"),
                         ("B8", None, "LINK4:#TC5:12:7;BTIME1;0"), ("B9", None, "LINK5:#XY5:12:3;NOTIME"),
                         ("B10", None, "LINK6:#TT5:12:3;BTIME1;7"), ("B12", None, "LINK8:#TT5:12:3;NOTIME"),
                         ("B14", None, "LINK10:#ТТ5:12:3;NOTIME"), ("A20", None, "LINK7:#TS:НетТакого"))),
         ("Лист2", cells(("C3", None, "LINK2:#TT5:12:7;BTIME1;0"))),
         ("Лист3", cells(("A1", None, "LINK9:#TT5:12:3;BTIME1;0")))],
        [("BTIME1", "Лист1", "$B$1"), ("LINK1", "Лист1", "$B$3:$B$5"), ("LINK2", "Лист2", "$C$3:$C$4"),
         ("LINK3", "Лист1", "$B$7"), ("LINK4", "Лист1", "$B$8"), ("LINK5", "Лист1", "$B$9"),
         ("LINK6", "Лист1", "$B$10"), ("Link8", "Лист1", "$B$12"), ("LINK10", "Лист1", "$B$14"),
         ("LINK7", "Лист1", "$A$20"), ("LINK9", "Лист3", "$A$1:$IV$65536")]),
    # Benchmarks: a day of minutes in one column, 50,000 cells in 20 columns of one series, and 50 series.
    "Минуты_d1": (
        [("Минуты", cells(("A1", "Сутки с", None), ("B1", None, "BTIME1:60"),
                          ("B2", None, "LINK1:#TT5:12:3;BTIME1;0")))],
        [("BTIME1", "Минуты", "$B$1"), ("LINK1", "Минуты", "$B$2:$B$1441")]),
    "Полсотни_d1": (
        [("Ряды", cells(("A1", "С", None), ("B1", None, "BTIME1:60"), ("B2", None, "LINK1:#TT5:12:3;BTIME1;0")))],
        [("BTIME1", "Ряды", "$B$1"), ("LINK1", "Ряды", "$B$2:$U$2501")]),
    # 50 series of 1,000 minutes, one column each, of the points TT7:1:1 to TT7:1:50.
    "Ряды50_d1": (
        [("Ряды", cells(("A1", "С", None), ("B1", None, "BTIME1:60"),
                        *[("%s2" % column_letters(n), None, "LINK%d:#TT7:1:%d;BTIME1;0" % (n, n))
                          for n in range(1, 51)]))],
        [("BTIME1", "Ряды", "$B$1")] +
        [("LINK%d" % n, "Ряды", "$%s$2:$%s$1001" % (column_letters(n), column_letters(n))) for n in range(1, 51)]),
}


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
    work = tempfile.mkdtemp()
    try:
        sources = []
        for title, (sheets, names, *_) in TEMPLATES.items():
            path = os.path.join(work, title + ".fods")
            with open(path, "w", encoding="utf-8") as f:
                f.write(document(sheets, names))
            sources.append(path)
        profile = os.path.join(work, "profile")
        subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                        "--convert-to", "xls:MS Excel 97", "--outdir", out] + sources, check=True,
                       stdout=subprocess.DEVNULL)
        for title, (sheets, names, *active) in TEMPLATES.items():
            if active:
                set_active_sheet(os.path.join(out, title + ".xls"), [n for n, _ in sheets].index(active[0]))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
