#!/usr/bin/python3
"""Memory and isolation of the event log viewer's pages, through its HTTP API
(real sockets) on a store made by nuv2xls-store:

  rss           the program's resident memory after the first query of N
                events (default 300,000) and after each of R re-queries
                (default 20) of the same range; the ratio of the last to the
                first, and the memory per 100,000 events held
  other page    while one page runs a query of M events (default 1,000,000),
                how long another page's requests (rows, sort, a small query)
                take: median and worst

  bench/viewer/sessions_bench.py [BIN_DIR] [--events N] [--requeries R] [--big M]
BIN_DIR defaults to build/bin (scripts/setup.sh builds it)."""
import argparse
import os
import statistics
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_support import YESTERDAY, ViewerHome, Viewer, day_text, post  # noqa: E402
from page_speed import big_store  # noqa: E402

WHOLE_DAY = {"start": day_text(YESTERDAY, "00:00:00"), "end": day_text(YESTERDAY, "23:59:59"),
             "filter": {"CheckBox5": True}}


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def page(viewer):
    status, body, _ = post(viewer.url + "/api/session", {})
    if status != 200:
        raise RuntimeError(body)
    return body["token"]


def query(viewer, token, body=WHOLE_DAY):
    status, got, _ = post(viewer.url + "/api/query", body, token=token)
    if status != 200:
        raise RuntimeError(got)
    return got


def rss_figures(home, requeries):
    viewer = Viewer(home)
    try:
        token = page(viewer)
        loaded = query(viewer, token)["loaded"]
        first = rss_mb(viewer.process.pid)
        print("rss: idle page, %d events held after the first query: %.0f MB" % (loaded, first))
        values = []
        for _ in range(requeries):
            query(viewer, token)
            values.append(rss_mb(viewer.process.pid))
        print("rss: after %d re-queries: %s MB" % (requeries, " ".join("%.0f" % v for v in values)))
        print("rss: last / first = %.2f (bound 1.3)" % (values[-1] / first))
        status, body, _ = post(viewer.url + "/api/rows", {"offset": 0, "count": 1}, token=token)
        empty = Viewer(home)
        try:
            base = rss_mb(empty.process.pid)
        finally:
            empty.stop()
        print("rss: program without a list %.0f MB; per 100,000 events held %.0f MB" %
              (base, (values[-1] - base) * 100000.0 / loaded))
    finally:
        viewer.stop()


def other_page_figures(home, rounds=40):
    viewer = Viewer(home)
    try:
        big, small = page(viewer), page(viewer)
        query(viewer, small, {"start": day_text(YESTERDAY, "00:00:00"), "end": day_text(YESTERDAY, "00:59:59")})
        done = {}

        def run_big():
            t0 = time.monotonic()
            done["loaded"] = query(viewer, big)["loaded"]
            done["seconds"] = time.monotonic() - t0

        worker = threading.Thread(target=run_big)
        worker.start()
        time.sleep(0.3)
        times = []
        while worker.is_alive() and len(times) < rounds:
            for path, body in [("/api/rows", {"offset": 0, "count": 100}), ("/api/view", {"sort": {"column": 2}}),
                               ("/api/poll", {})]:
                t0 = time.monotonic()
                status, got, _ = post(viewer.url + path, body, token=small)
                times.append((time.monotonic() - t0) * 1000)
                if status != 200:
                    raise RuntimeError(got)
        worker.join()
        print("other page: a query of %d events took %.1f s; meanwhile %d requests of another page: "
              "median %.1f ms, worst %.1f ms" % (done["loaded"], done["seconds"], len(times),
                                                 statistics.median(times), max(times)))
    finally:
        viewer.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin", nargs="?", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--events", type=int, default=300000)
    parser.add_argument("--requeries", type=int, default=20)
    parser.add_argument("--big", type=int, default=1000000)
    args = parser.parse_args()
    for count, figures in [(args.events, lambda home: rss_figures(home, args.requeries)),
                           (args.big, other_page_figures)]:
        home = ViewerHome(os.path.abspath(args.bin), ROOT)
        try:
            print("store: %d events imported in %.1f s" % (count, big_store(home, count)))
            figures(home)
        finally:
            home.remove()


if __name__ == "__main__":
    main()
