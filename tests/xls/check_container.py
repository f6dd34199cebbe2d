#!/usr/bin/python3
"""Checks the container layer against an independent reader (olefile, xlrd):
    check_container.py ORIGINAL.xls EXTRACTED.bin [COPY.xls]
EXTRACTED.bin must equal the original's Workbook stream; COPY.xls must hold every
stream and storage of the original byte for byte (Workbook zero-padded to 4096
bytes when shorter) and read through xlrd as the sidecar says. Exit 1 on a difference."""
import json, os, subprocess, sys
import olefile

original, extracted = sys.argv[1], sys.argv[2]
copy = sys.argv[3] if len(sys.argv) > 3 else None
problems = []
src = olefile.OleFileIO(original)
workbook = src.openstream('Workbook').read()
if open(extracted, 'rb').read() != workbook:
    problems.append('Workbook stream differs from olefile\'s')
if copy:
    dst = olefile.OleFileIO(copy)
    want = sorted(src.listdir(streams=True, storages=True))
    got = sorted(dst.listdir(streams=True, storages=True))
    if want != got:
        problems.append('entries differ: %r vs %r' % (want, got))
    for path in src.listdir(streams=True, storages=False):
        name = '/'.join(path)
        a = src.openstream(path).read()
        if path == ['Workbook'] and len(a) < 4096:
            a += b'\0' * (4096 - len(a))
        b = dst.openstream(path).read() if dst.exists(name) else None
        if a != b:
            problems.append('stream %r differs (%d vs %s bytes)' % (name, len(a), None if b is None else len(b)))
    sidecar = os.path.splitext(original)[0] + '.json'
    if 'error' not in json.load(open(sidecar, encoding='utf-8'))['xlrd']:
        tool = os.path.join(os.path.dirname(original), '..', 'tools', 'check_roundtrip.py')
        run = subprocess.run(['/usr/bin/python3', tool, sidecar, copy], capture_output=True, text=True)
        if run.returncode != 0:
            problems.append('xlrd: ' + (run.stdout + run.stderr).strip())
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
