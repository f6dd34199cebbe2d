#!/usr/bin/python3
"""Time and memory of the event log viewer's workbook exports, through its
HTTP API (real sockets) on a store made by nuv2xls-store: one list of N
events (default 70,000) exported R times (default 12, more than the server's
request threads) as .xlsx, then as .xls and CSV; each export's time and size,
and the program's resident memory after the query and after each export.

  bench/viewer/export_bench.py [BIN_DIR] [--events N] [--repeats R]
BIN_DIR defaults to build/bin (scripts/setup.sh builds it)."""
import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))
from viewer_support import YESTERDAY, ViewerHome, Viewer, day_text, post  # noqa: E402


def status_mb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir", nargs="?", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--events", type=int, default=70000)
    parser.add_argument("--repeats", type=int, default=12)
    args = parser.parse_args()
    home = ViewerHome(os.path.abspath(args.bin_dir), ROOT)
    lines = ["time,type,channel,rtu,point,importance,value,alarm,setpoint,beyond"]
    for i in range(args.events):
        clock = "%02d:%02d:%02d" % (i // 3600 % 24, i // 60 % 60, i % 60)
        lines.append("%s,1,1,1,%d,3,1,1,," % (day_text(YESTERDAY, clock), i % 3 + 1))
    home.import_events(lines)
    viewer = Viewer(home)
    try:
        pid = viewer.process.pid
        status, body, _ = post(viewer.url + "/api/session", {})
        token = body["token"]
        query = {"start": day_text(YESTERDAY, "00:00:00"), "end": day_text(YESTERDAY, "23:59:59")}
        status, body, _ = post(viewer.url + "/api/query", query, token=token, timeout=300)
        print("rows %d; RSS after the query %.0f MB" % (body["shown"], status_mb(pid, "VmRSS")))
        for fmt in ["xlsx"] * args.repeats + ["xls", "csv"]:
            t0 = time.time()
            status, data, headers = post(viewer.url + "/api/export", {"format": fmt}, token=token, timeout=300)
            took = time.time() - t0
            assert status == 200, data
            print("%-4s %5.0f ms %9d bytes %7s rows; RSS %4.0f MB, peak %4.0f MB" % (
                fmt, took * 1000, len(data), headers["X-Export-Rows"], status_mb(pid, "VmRSS"),
                status_mb(pid, "VmHWM")))
    finally:
        viewer.stop()
        home.remove()


if __name__ == "__main__":
    main()
