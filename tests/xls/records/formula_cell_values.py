# Prints the cell values an independent reader saw in a fixture (its sidecar
# .json file), one line per cell:
#   <sheet index>\t<row>\t<column>\t<kind>\t<value as UTF-8 hex>
# with 0-based sheet, row and column; kind n (number), s (text), b (boolean), e (error text).
import json
import re
import sys

CELL = re.compile(r'^([A-Z]+)(\d+)$')

data = json.load(open(sys.argv[1], encoding='utf-8'))
for index, sheet in enumerate(data['xlrd']['sheets']):
    for name, value in sheet['cells'].items():
        m = CELL.match(name)
        column = 0
        for ch in m.group(1):
            column = column * 26 + ord(ch) - ord('A') + 1
        if isinstance(value, bool):
            kind, text = 'b', '1' if value else '0'
        elif isinstance(value, (int, float)):
            kind, text = 'n', repr(float(value))
        elif isinstance(value, dict) and 'error' in value:
            kind, text = 'e', value['error']
        elif isinstance(value, str):
            kind, text = 's', value
        else:
            continue
        print('\t'.join([str(index), str(int(m.group(2)) - 1), str(column - 1), kind, text.encode('utf-8').hex()]))
