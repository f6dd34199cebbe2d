#!/usr/bin/python3
"""The viewer's answers while other clients hold connections: nuv2xls-events
on a small store, with S sockets that send their request's headers one line
every 4 s (opened again whenever the server closes them) and I idle sockets,
each from a loopback address of its own, plus as many idle sockets again from
one address (of which the server takes only its limit per address). Meanwhile
the page ("GET /") and a page's session ("POST /api/session") are asked for
once a second from 127.0.0.1; the figures are their answer times.

  bench/viewer/slow_clients.py [BIN_DIR] [--slow S] [--idle I] [--seconds T]
BIN_DIR defaults to build/bin (scripts/setup.sh builds it)."""
import argparse
import os
import socket
import statistics
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))
from viewer_support import ViewerHome, Viewer, post  # noqa: E402


def open_from(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(True)
    s.settimeout(5)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    return s


def still_open(s):
    try:
        return s.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin", nargs="?", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--slow", type=int, default=20)
    parser.add_argument("--idle", type=int, default=200)
    parser.add_argument("--seconds", type=int, default=30)
    args = parser.parse_args()
    home = ViewerHome(args.bin, ROOT)
    viewer = Viewer(home)
    groups = {
        "slow": ["127.0.1.%d" % (i + 1) for i in range(args.slow)],
        "idle": ["127.0.%d.%d" % (2 + i // 250, 1 + i % 250) for i in range(args.idle)],
        "one address": ["127.0.9.1"] * args.idle,
    }
    sockets = {name: [open_from(viewer.port, source) for source in sources] for name, sources in groups.items()}
    try:
        page, session = [], []
        lines = [0] * args.slow  # header lines each slow socket has sent
        closed = dict.fromkeys(groups, 0)
        started = time.monotonic()
        while time.monotonic() - started < args.seconds:
            # Sockets the server has closed are opened again: the pressure stays.
            for name, sources in groups.items():
                for i, s in enumerate(sockets[name]):
                    if not still_open(s):
                        s.close()
                        closed[name] += 1
                        sockets[name][i] = open_from(viewer.port, sources[i])
                        if name == "slow":
                            lines[i] = 0
            for i, s in enumerate(sockets["slow"]):
                try:
                    s.send(b"GET / HTTP/1.1\r\n" if lines[i] == 0 else b"X-Slow-%d: 1\r\n" % lines[i])
                except OSError:
                    pass
                lines[i] += 1
            for _ in range(4):
                t0 = time.monotonic()
                with urllib.request.urlopen(viewer.url + "/", timeout=60) as res:
                    res.read()
                page.append(time.monotonic() - t0)
                t0 = time.monotonic()
                status, _, _ = post(viewer.url + "/api/session", {})
                session.append(time.monotonic() - t0)
                assert status == 200, status
                time.sleep(1)
        print("%d slow-header sockets (a line every 4 s), %d idle sockets from %d addresses, %d idle from one "
              "address, for %d s" % (args.slow, args.idle, args.idle, args.idle, args.seconds))
        for name, times in [("GET /", page), ("POST /api/session", session)]:
            print("  %-18s %3d answers: median %.1f ms, max %.1f ms" %
                  (name, len(times), statistics.median(times) * 1000, max(times) * 1000))
        for name in groups:
            print("  %-12s sockets closed by the server (and opened again): %d" % (name, closed[name]))
    finally:
        for group in sockets.values():
            for s in group:
                s.close()
        viewer.stop()
        home.remove()


if __name__ == "__main__":
    main()
