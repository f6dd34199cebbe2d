#!/usr/bin/python3
"""Clients that hold connections do not take the page from the others: with
sockets that send their headers a line at a time and idle sockets open from
many addresses, the page still answers at once; a connection that has not sent
its request's headers in time is closed; one client address gets only so many
connections while another address is still served."""
import os
import socket
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_support import ViewerHome, Viewer  # noqa: E402

BIN = os.environ.get("NUV2XLS_BIN_DIR", "")
SOURCE = os.environ.get("NUV2XLS_SOURCE_DIR", "")
HEADER_SECONDS = 10  # the server's deadline for a request's headers
PER_ADDRESS = 32     # connections one client address may hold


def connect(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(5)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def closed_by_server(s, timeout):
    s.settimeout(timeout)
    try:
        return s.recv(100) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class SlowClientsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = ViewerHome(BIN, SOURCE)
        cls.viewer = Viewer(cls.home)

    @classmethod
    def tearDownClass(cls):
        cls.viewer.stop()
        cls.home.remove()

    def page_seconds(self):
        started = time.monotonic()
        with urllib.request.urlopen(self.viewer.url + "/", timeout=30) as res:
            self.assertEqual(res.status, 200)
            res.read()
        return time.monotonic() - started

    def test_slow_and_idle_sockets(self):
        sockets = []
        try:
            # 20 slow senders and 200 idle sockets from addresses of their own.
            for i in range(20):
                s = connect(self.viewer.port, "127.0.1.%d" % (i + 1))
                s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                sockets.append(s)
            for i in range(200):
                sockets.append(connect(self.viewer.port, "127.0.2.%d" % (i + 1)))
            started = time.monotonic()
            for round_ in range(3):
                for s in sockets[:20]:
                    s.sendall(b"X-Slow-%d: 1\r\n" % round_)
                self.assertLess(self.page_seconds(), 1.0)
                time.sleep(1)
            # Headers not complete within the deadline: the server closes the connection.
            self.assertTrue(closed_by_server(sockets[0], HEADER_SECONDS + 5 - (time.monotonic() - started)))
            self.assertTrue(closed_by_server(sockets[-1], 2))
            self.assertLess(self.page_seconds(), 1.0)
        finally:
            for s in sockets:
                s.close()

    def test_connections_per_address(self):
        sockets = []
        try:
            for _ in range(PER_ADDRESS):
                sockets.append(connect(self.viewer.port, "127.0.3.1"))
            time.sleep(0.5)
            extra = connect(self.viewer.port, "127.0.3.1")
            sockets.append(extra)
            self.assertTrue(closed_by_server(extra, 3))
            self.assertFalse(closed_by_server(sockets[0], 0.2))
            self.assertLess(self.page_seconds(), 1.0)
        finally:
            for s in sockets:
                s.close()


if __name__ == "__main__":
    unittest.main()
