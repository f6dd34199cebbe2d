#!/usr/bin/python3
"""Compares two .xlsx packages entry by entry.

package_compare.py TEMPLATE REPORT [PART...]
Every entry of TEMPLATE not named as a changed PART must be in REPORT with the
same compressed bytes, method and CRC; the changed parts must be in REPORT
(or, with a leading '-', absent from it). Prints one line per difference and
exits 1 when there is any.
"""
import sys
import zipfile


def raw_data(archive, info):
    with open(archive.filename, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length = int.from_bytes(header[26:28], "little")
        extra_length = int.from_bytes(header[28:30], "little")
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def main():
    template, report = sys.argv[1], sys.argv[2]
    changed = {p for p in sys.argv[3:] if not p.startswith("-")}
    dropped = {p[1:] for p in sys.argv[3:] if p.startswith("-")}
    problems = []
    with zipfile.ZipFile(template) as t, zipfile.ZipFile(report) as r:
        report_names = {i.filename: i for i in r.infolist()}
        for info in t.infolist():
            name = info.filename
            if name in dropped:
                if name in report_names:
                    problems.append(f"{name}: still in the report")
                continue
            if name not in report_names:
                problems.append(f"{name}: missing from the report")
                continue
            if name in changed:
                continue
            other = report_names[name]
            if (info.compress_type, info.CRC, info.file_size) != (other.compress_type, other.CRC, other.file_size):
                problems.append(f"{name}: method, CRC or size differ")
            elif raw_data(t, info) != raw_data(r, other):
                problems.append(f"{name}: compressed bytes differ")
        for name in report_names:
            if name not in {i.filename for i in t.infolist()}:
                problems.append(f"{name}: not in the template")
        if r.testzip() is not None:
            problems.append("the report fails its CRC check")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
