# Prints, for every BIFF8 fixture with defined names, what each name must
# answer, taken from the names as an independent reader decoded them (the
# sidecar .json files): one line per name,
#   <fixture>\t<index>\t<name>\t<top>\t<bottom>\t<left>\t<right>\t<sheet>
# with 0-based values and -1 for none, or "skip" in place of the five values
# when the decoded text is a formula these values cannot be read from.
# Built-in names are printed as their one-character code (U+0006 print area).
import json
import os
import re
import sys

BUILTIN = {'Consolidate_Area': 0, 'Auto_Open': 1, 'Auto_Close': 2, 'Extract': 3, 'Database': 4,
           'Criteria': 5, 'Print_Area': 6, 'Print_Titles': 7, 'Recorder': 8, 'Data_Form': 9,
           'Auto_Activate': 10, 'Auto_Deactivate': 11, 'Sheet_Title': 12, '_FilterDatabase': 13}
REF = re.compile(r"^(?P<sheet>'(?:[^']|'')+'|[^'!]+)!\$(?P<c1>[A-Z]+)\$(?P<r1>\d+)(?::\$(?P<c2>[A-Z]+)\$(?P<r2>\d+))?$")


def column(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - ord('A') + 1
    return n - 1


def expected(refers_to, first_token, sheets):
    if first_token is None or (first_token & 0x1F) | 0x20 not in (0x3A, 0x3B) or first_token >= 0x80:
        return [-1] * 5
    m = REF.match(refers_to or '')
    if not m:
        return None
    sheet = m.group('sheet')
    if sheet.startswith("'"):
        sheet = sheet[1:-1].replace("''", "'")
    r1, c1 = int(m.group('r1')) - 1, column(m.group('c1'))
    r2, c2 = (int(m.group('r2')) - 1, column(m.group('c2'))) if m.group('c2') else (r1, c1)
    index = sheets.index(sheet) if sheet in sheets else -1
    return [r1, r2, c1, c2, index]


sys.stdout.reconfigure(encoding='utf-8')
root = sys.argv[1]
for folder in ('real', 'templates'):
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if not name.endswith('.json'):
            continue
        data = json.load(open(os.path.join(root, folder, name), encoding='utf-8'))
        if data.get('features', {}).get('biff') != 'BIFF8' or not data.get('names_biff'):
            continue
        sheets = [s['name'] for s in data['sheets']]
        fixture = folder + '/' + name[:-5] + '.xls'
        for i, (raw, decoded) in enumerate(zip(data['names_biff'], data['xlrd']['names'])):
            text = raw['name']
            if raw['builtin'] and text in BUILTIN:
                text = chr(BUILTIN[text])
            rgce = bytes.fromhex(raw['rgce_hex'])
            values = expected(decoded['refers_to'], rgce[0] if rgce else None, sheets)
            cells = ['skip'] * 5 if values is None else [str(v) for v in values]
            print('\t'.join([fixture, str(i), text] + cells))
