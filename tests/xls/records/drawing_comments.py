# Prints every comment that xlrd read from the fixtures, as the sidecar .json
# files list them: "<fixture>\t<sheet hex>\t<cell>\t<text hex>" per line, the
# texts as UTF-8 in hexadecimal, the fixture as its path below the folder.
import json
import os
import sys

source = sys.argv[1]
for root, _, files in sorted(os.walk(source)):
    for name in sorted(files):
        if not name.endswith('.json'):
            continue
        with open(os.path.join(root, name), encoding='utf-8') as f:
            facts = json.load(f)
        xlrd = facts.get('xlrd')
        if not isinstance(xlrd, dict):
            continue
        rel = os.path.relpath(os.path.join(root, name[:-5] + '.xls'), source)
        for comment in xlrd.get('comments', []):
            print('\t'.join([rel, comment['sheet'].encode().hex(), comment['cell'],
                             comment['text'].encode().hex()]))
