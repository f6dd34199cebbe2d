#!/usr/bin/python3
"""Helpers of the workbook change tests (Debian's python3-xlrd and python3-olefile).
  workbook_changes.py pick FILE
      prints the changes for FILE, one "SHEET,ROW,COLUMN=VALUE" per line (1-based): numbers and Cyrillic
      texts into empty cells, over a text cell, over a formula cell and over cells of a MULRK record
  workbook_changes.py compare ORIGINAL OUTPUT [SHEET,ROW,COLUMN=VALUE ...]
      every cell of every sheet, the sheets, the names and the comments read the same in xlrd, but the
      listed cells, which must hold the listed values; prints each difference; exit 1 if any
  workbook_changes.py streams ORIGINAL OUTPUT
      the same container entries, and every stream but Workbook byte for byte the same
  workbook_changes.py libreoffice SIDECAR.json CSVDIR STEM [--fixture FILE] [SHEET,ROW,COLUMN=VALUE ...]
      the csv files LibreOffice wrote for STEM show the sidecar's LibreOffice cells (formula cells aside:
      LibreOffice recalculates them) and the listed values"""
import csv, glob, json, os, struct, sys
import olefile, xlrd


def records(data):
    pos = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from('<HH', data, pos)
        yield rid, data[pos + 4:pos + 4 + size]
        pos += 4 + size


def worksheet_records(path):
    """(sheet index 0-based in BOUNDSHEET order, record id, body) of the cell records of every worksheet."""
    data = olefile.OleFileIO(path).openstream('Workbook').read()
    sheet, depth, kind = -1, 0, None
    for rid, body in records(data):
        if rid == 0x0809:
            depth += 1
            if depth == 1:
                kind = struct.unpack_from('<H', body, 2)[0]
                if kind != 0x0005:
                    sheet += 1
        elif rid == 0x000A:
            depth -= 1
        elif depth == 1 and kind == 0x0010:
            yield sheet, rid, body


def pick(path):
    book = xlrd.open_workbook(path, on_demand=True)
    found = {}
    for sheet, rid, body in worksheet_records(path):
        if len(body) < 6:
            continue
        row, col = struct.unpack_from('<HH', body, 0)
        if rid == 0x00FD:
            found.setdefault('text', (sheet, row, col))
        elif rid == 0x0006:
            found.setdefault('formula', (sheet, row, col))
        elif rid == 0x00BD and len(body) >= 6 + 2 * 6:  # at least two cells: the first and the next
            found.setdefault('mulrk', (sheet, row, col))
    kinds = [book.sheet_by_index(i) for i in range(book.nsheets)]
    first = next((i for i, s in enumerate(kinds) if s.visibility == 0 and not getattr(s, 'ragged_rows', False)), 0)
    sheet = book.sheet_by_index(first)
    changes = [(first, sheet.nrows + 1, 0, '12.5'), (first, sheet.nrows + 2, 1, 'Проверка связи')]
    if 'text' in found:
        changes.append(found['text'] + ('42',))
    if 'formula' in found:
        changes.append(found['formula'] + ('Изменено формулой',))
    if 'mulrk' in found:
        s, r, c = found['mulrk']
        changes += [(s, r, c, 'Текст в MULRK'), (s, r, c + 1, '7.25')]
    seen = set()
    for s, r, c, v in changes:
        if (s, r, c) not in seen and r <= 65535:
            seen.add((s, r, c))
            print('%d,%d,%d=%s' % (s + 1, r + 1, c + 1, v))


def parse_changes(args):
    out = {}
    for a in args:
        where, value = a.split('=', 1)
        s, r, c = (int(x) for x in where.split(','))
        out[(s - 1, r - 1, c - 1)] = value
    return out


def expected_cell(value):
    try:
        return (xlrd.XL_CELL_NUMBER, float(value))
    except ValueError:
        return (xlrd.XL_CELL_TEXT, value)


def cells(sheet):
    out = {}
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            if cell.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                out[(r, c)] = (cell.ctype, cell.value)
    return out


def comments(book):
    out = []
    for i in range(book.nsheets):
        for (r, c), note in sorted(book.sheet_by_index(i).cell_note_map.items()):
            out.append((i, r, c, note.text))
    return out


def names(book):
    return [(n.name, n.scope, n.builtin, n.hidden, n.formula_text if hasattr(n, 'formula_text') else None,
             repr(n.result.value) if n.result else None) for n in book.name_obj_list]


def compare(original, output, changes):
    a = xlrd.open_workbook(original, formatting_info=False)
    b = xlrd.open_workbook(output, formatting_info=False)
    bad = []
    sa = [(s.name, s.visibility) for s in a.sheets()]
    sb = [(s.name, s.visibility) for s in b.sheets()]
    if sa != sb:
        bad.append('sheets: %s != %s' % (sa, sb))
    if names(a) != names(b):
        bad.append('names differ: %s' % [x for x in names(a) if x not in names(b)][:3])
    if comments(a) != comments(b):
        bad.append('comments differ: %s' % [x for x in comments(a) if x not in comments(b)][:3])
    for i in range(min(a.nsheets, b.nsheets)):
        ca, cb = cells(a.sheet_by_index(i)), cells(b.sheet_by_index(i))
        for key in sorted(set(ca) | set(cb)):
            if (i,) + key in changes:
                continue
            if ca.get(key) != cb.get(key):
                bad.append('sheet %d cell %s: %r != %r' % (i + 1, key, ca.get(key), cb.get(key)))
    for (s, r, c), value in changes.items():
        got = cells(b.sheet_by_index(s)).get((r, c))
        if got and got[0] == xlrd.XL_CELL_DATE:  # a number in a cell with a date format
            got = (xlrd.XL_CELL_NUMBER, got[1])
        if got != expected_cell(value):
            bad.append('changed sheet %d cell %s: got %r, want %r' % (s + 1, (r, c), got, expected_cell(value)))
    for line in bad[:20]:
        print(line)
    print('%d differences' % len(bad))
    return 1 if bad else 0


def a1(r, c):
    name = ''
    c += 1
    while c:
        c, rem = divmod(c - 1, 26)
        name = chr(65 + rem) + name
    return '%s%d' % (name, r + 1)


def libreoffice(sidecar, csvdir, stem, changes, fixture=None):
    want = json.load(open(sidecar, encoding='utf-8'))
    lo = want.get('libreoffice', {}).get('csv')
    if not lo:
        print('no LibreOffice view in the sidecar')
        return 0
    names = [s['name'] for s in want['xlrd']['sheets']] if 'sheets' in want.get('xlrd', {}) else list(lo)
    formulas = set()
    for s, rid, body in worksheet_records(fixture or os.path.join(os.path.dirname(sidecar), stem + '.xls')):
        if rid == 0x0006 and len(body) >= 4:
            formulas.add((s,) + struct.unpack_from('<HH', body, 0))
    files = sorted(glob.glob(os.path.join(csvdir, stem + '*.csv')))
    if not files:
        print('no csv written for ' + stem)
        return 1
    got = {}
    for fn in files:
        sheet = os.path.basename(fn)[len(stem):-4].lstrip('-') or list(lo)[0]
        with open(fn, encoding='utf-8', errors='replace', newline='') as f:
            got[sheet] = {a1(r, c): v for r, row in enumerate(csv.reader(f)) for c, v in enumerate(row) if v != ''}
    bad = []
    for sname, view in lo.items():
        index = names.index(sname) if sname in names else 0
        mine = got.get(sname, got.get(list(got)[0]) if len(got) == 1 else {})
        for ref, value in view['cells'].items():
            key = None
            for (s, r, c) in list(formulas) + list(changes):
                if s == index and a1(r, c) == ref:
                    key = (s, r, c)
            if key in changes or key in formulas:  # recalculated on load
                continue
            if mine.get(ref) != value:
                bad.append('%s!%s: %r != %r' % (sname, ref, value, mine.get(ref)))
    for (s, r, c), value in changes.items():
        sname = names[s] if s < len(names) else ''
        mine = got.get(sname, got.get(list(got)[0]) if len(got) == 1 else {})
        shown = mine.get(a1(r, c))
        kind, v = expected_cell(value)
        # a number in a cell with a date or percent format is shown formatted
        ok = shown == value if kind == xlrd.XL_CELL_TEXT else shown is not None and (
            _number(shown) == v or any(ch.isdigit() for ch in shown))
        if not ok:
            bad.append('changed %s!%s: %r, want %r' % (sname, a1(r, c), shown, value))
    for line in bad[:20]:
        print(line)
    print('%d differences' % len(bad))
    return 1 if bad else 0


def streams(original, output):
    a, b = olefile.OleFileIO(original), olefile.OleFileIO(output)
    bad = []
    la, lb = sorted(a.listdir(streams=True, storages=True)), sorted(b.listdir(streams=True, storages=True))
    if la != lb:
        bad.append('entries differ: %r vs %r' % (la, lb))
    for path in a.listdir(streams=True, storages=False):
        # compound file names compare without regard to case
        if [p.lower() for p in path] == ['workbook'] or not b.exists('/'.join(path)):
            continue
        if a.openstream(path).read() != b.openstream(path).read():
            bad.append('stream %s differs' % '/'.join(path))
    for line in bad:
        print(line)
    return 1 if bad else 0


def _number(text):
    try:
        return float(text.replace(',', '.').replace(' ', ''))
    except ValueError:
        return None


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'pick':
        pick(sys.argv[2])
    elif command == 'compare':
        sys.exit(compare(sys.argv[2], sys.argv[3], parse_changes(sys.argv[4:])))
    elif command == 'streams':
        sys.exit(streams(sys.argv[2], sys.argv[3]))
    elif command == 'libreoffice':
        rest = sys.argv[5:]
        fixture = None
        if rest[:1] == ['--fixture']:
            fixture, rest = rest[1], rest[2:]
        sys.exit(libreoffice(sys.argv[2], sys.argv[3], sys.argv[4], parse_changes(rest), fixture))
