# Writes the "Workbook" stream of every .xls file under a folder (as an
# independent compound-file reader sees it) into an output folder, one file
# per fixture (or of one file), and prints "<name>\t<out path>" per line. Files without a
# readable workbook stream are skipped.
import os
import sys

import olefile

source, target = sys.argv[1], sys.argv[2]
walk = [(os.path.dirname(source), [], [os.path.basename(source)])] if os.path.isfile(source) else sorted(os.walk(source))
if os.path.isfile(source):
    source = os.path.dirname(source)
for root, _, files in walk:
    for name in sorted(files):
        if not name.endswith('.xls'):
            continue
        path = os.path.join(root, name)
        try:
            ole = olefile.OleFileIO(path)
            if not ole.exists('Workbook'):
                continue
            data = ole.openstream('Workbook').read()
        except Exception:
            continue
        rel = os.path.relpath(path, source)
        out = os.path.join(target, rel.replace(os.sep, '__') + '.wb')
        with open(out, 'wb') as f:
            f.write(data)
        print(rel + '\t' + out)
