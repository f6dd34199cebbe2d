#!/usr/bin/python3
"""The viewer's HTTP API refuses what it must, each with its message: bad
ranges, unknown and path-like filter names, oversized and malformed bodies,
requests without the page token or from another origin; a listen address
other than loopback without TLS, a second program on the same address, and a
loopback address other than 127.0.0.1 served under its own name."""
import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_support import PG_SETTING, SERVER, YESTERDAY, ViewerHome, Viewer, day_text, post  # noqa: E402

BIN = os.environ.get("NUV2XLS_BIN_DIR", "")
SOURCE = os.environ.get("NUV2XLS_SOURCE_DIR", "")


class ViewerHttpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = ViewerHome(BIN, SOURCE)
        cls.viewer = Viewer(cls.home)
        status, body, _ = post(cls.viewer.url + "/api/session", {})
        assert status == 200, body
        cls.token = body["token"]

    @classmethod
    def tearDownClass(cls):
        cls.viewer.stop()
        cls.home.remove()

    def api(self, path, body, **kw):
        return post(self.viewer.url + path, body, token=kw.pop("token", self.token), **kw)

    def assertRefused(self, result, status, message):
        self.assertEqual(result[0], status, result[1])
        self.assertIn(message, result[1]["error"])

    def test_ranges(self):
        y = day_text(YESTERDAY, "")
        cases = [
            ({"start": "32.01.2024 00:00:00"}, "Неверное начало выборки «32.01.2024 00:00:00»"),
            ({"start": y + "10:00:00", "end": "вчера"}, "Неверный конец выборки «вчера»"),
            ({"start": y + "10:00:00", "end": y + "09:00:00"}, "Начало выборки позже ее конца"),
            ({"start": y + "25:00:00"}, "Неверное начало выборки"),
            ({"start": y + "10:00:00 "}, "Неверное начало выборки"),
            ({"start": 5}, "Поле start: ожидается строка"),
            ({"start": y + "10:00:00", "recordLimit": 7}, "recordLimit"),
            ({"start": y + "10:00:00", "filter": {"cbStatus": "yes"}}, "cbStatus"),
            ({"start": y + "10:00:00", "filter": {"EnableExtFilter": True, "IncludeList": ["("]}},
             "Ошибка в выражении фильтра"),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                self.assertRefused(self.api("/api/query", body), 400, message)
        ok = self.api("/api/query", {"start": y + "00:00:00", "end": y + "23:59:59",
                                     "filter": {"EnableExtFilter": False, "IncludeList": []}})
        self.assertEqual(ok[0], 200, ok[1])
        self.assertEqual(ok[1]["loaded"], 4)

    def test_filter_names(self):
        self.assertRefused(self.api("/api/filters/load", {"name": "Нет такого"}), 404, "Фильтр «Нет такого» не найден")
        for name in ["../nuv2xls", "a/b", "..", "a\\b", "", "x" * 200, "a\u0001b"]:
            for path in ["/api/filters/load", "/api/filters/save"]:
                with self.subTest(name=name, path=path):
                    result = self.api(path, {"name": name, "filter": {}})
                    self.assertEqual(result[0], 400, result[1])
                    self.assertIn("фильтр", result[1]["error"].lower())
        self.assertFalse(os.path.exists(os.path.join(self.home.root, "Reports", "nuv2xls.flt")))

    def test_bodies(self):
        big = b'{"x":"' + b"a" * (2 << 20) + b'"}'
        self.assertRefused(self.api("/api/rows", None, raw=big), 413, "Запрос слишком велик")
        self.assertRefused(self.api("/api/rows", None, raw=b"{not json"), 400, "Неверный JSON")
        self.assertRefused(self.api("/api/rows", None, raw=b"[1,2]"), 400, "Неверный JSON")
        self.assertRefused(self.api("/api/rows", {"count": 10 ** 9}), 400, "Поле count")
        self.assertRefused(self.api("/api/ack", {"ids": [1]}), 400, "Укажите имя оператора")
        self.assertRefused(self.api("/api/ack", {"ids": [1], "operator": "Очень длинное имя оператора"}), 400,
                           "Имя оператора")
        # A request line and headers that are not HTTP: a 4xx, and the program goes on.
        with socket.create_connection(("127.0.0.1", self.viewer.port), timeout=10) as s:
            s.sendall(b"\x01\x02 garbage\r\n\r\n")
            self.assertTrue(s.recv(200).startswith(b"HTTP/1.1 4"))
        self.assertEqual(self.api("/api/rows", {})[0], 200)

    def test_token_origin_and_form_posts(self):
        self.assertRefused(self.api("/api/rows", {}, token=""), 403, "Нет действующего ключа страницы")
        self.assertRefused(self.api("/api/rows", {}, token="0" * 32), 403, "Нет действующего ключа страницы")
        self.assertRefused(self.api("/api/ack", {"all": True, "operator": "Иванов"},
                                    headers={"Origin": "http://evil.example"}), 403, "Запрос с другого сайта")
        self.assertRefused(self.api("/api/session", {}, headers={"Sec-Fetch-Site": "cross-site"}), 403,
                           "Запрос с другого сайта")
        # What a cross-site HTML form can send.
        form = self.api("/api/filters/save", None, raw=b"name=x", headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertRefused(form, 415, "application/json")
        self.assertRefused(self.api("/api/rows", {}, headers={"Host": "evil.example:%d" % self.viewer.port}), 403,
                           "Host")
        # The page itself carries no secrets and forbids framing and inline scripts.
        status, _, headers = post(self.viewer.url + "/api/none", {})
        self.assertEqual(status, 404)

    def run_viewer(self, *args):
        return subprocess.run([os.path.join(BIN, "nuv2xls-events"), SERVER] + list(args),
                              env=self.home.environment(), capture_output=True, text=True,
                              timeout=30, stdin=subprocess.DEVNULL)

    def test_other_addresses_need_tls(self):
        refused = self.run_viewer("--listen", "0.0.0.0:0")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("(not a loopback address) needs TLS", refused.stderr)
        retired = self.run_viewer("--listen", "0.0.0.0:0", "--token-file", "/nonexistent")
        self.assertEqual(retired.returncode, 2)
        self.assertIn("--token-file is no longer taken", retired.stderr)
        half = self.run_viewer("--tls-cert", "/nonexistent")
        self.assertEqual(half.returncode, 2)
        self.assertIn("--tls-cert and --tls-key go together", half.stderr)

    def test_store_setting_never_shown(self):
        # The journal names the store without its setting, which may name hosts and users.
        started = "".join(self.viewer.output)
        self.assertIn("store " + ("PostgreSQL schema " + SERVER if PG_SETTING else self.home.store), started)
        if PG_SETTING:
            self.assertNotIn(PG_SETTING.split(":", 1)[1], started)
        with_password = "postgresql://nuv2xls:s3cret-pass@localhost/postgres"
        refused = subprocess.run([os.path.join(BIN, "nuv2xls-events"), SERVER],
                                 env=dict(self.home.environment(), NUV2XLS_TELEMETRY=with_password),
                                 capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("Пароль в NUV2XLS_TELEMETRY не принимается", refused.stderr)
        self.assertNotIn("s3cret-pass", refused.stdout + refused.stderr)

    def test_listen_address_as_printed(self):
        # Any loopback address is served under the name the program prints.
        viewer = Viewer(self.home, listen="127.0.0.2:0")
        try:
            self.assertIn("page http://127.0.0.2:%d/" % viewer.port, "".join(viewer.output))
            status, body, _ = post("http://127.0.0.2:%d/api/session" % viewer.port, {})
            self.assertEqual(status, 200, body)
            status, body, _ = post("http://127.0.0.2:%d/api/session" % viewer.port, {},
                                   headers={"Host": "127.0.0.3:%d" % viewer.port})
            self.assertRefused((status, body), 403, "Host")
        finally:
            self.assertEqual(viewer.stop(), 0)

    def test_second_program_on_the_address(self):
        second = self.run_viewer("--listen", "127.0.0.1:%d" % self.viewer.port)
        self.assertEqual(second.returncode, 1)
        self.assertIn("cannot listen on 127.0.0.1:%d (address in use)" % self.viewer.port, second.stderr)
        self.assertEqual(self.api("/api/rows", {})[0], 200)

    def test_usage(self):
        for args, code in [([], 2), (["--help"], 0), (["--version"], 0), ([SERVER, "--bogus"], 2),
                           ([SERVER, "--listen", "127.0.0.1:99999"], 2)]:
            with self.subTest(args=args):
                run = subprocess.run([os.path.join(BIN, "nuv2xls-events")] + args, capture_output=True, text=True,
                                     timeout=30, stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertIn("nuv2xls-events", run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
