#!/usr/bin/python3
"""Named operators on the plant network: accounts set by "nuv2xls-events
passwd" (yescrypt hashes, mode 640), the page served over TLS to a real TLS
client, the login with its cookie (HttpOnly, SameSite=Strict, Secure), refused
logins slowed and journalled, and an acknowledgement carrying the logged-in
name whatever the page sends."""
import http.cookies
import os
import socket
import ssl
import stat
import subprocess
import sys
import time
import unittest
import urllib.error

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_support import SERVER, YESTERDAY, ViewerHome, Viewer, day_text, post  # noqa: E402

BIN = os.environ.get("NUV2XLS_BIN_DIR", "")
SOURCE = os.environ.get("NUV2XLS_SOURCE_DIR", "")
PASSWORD = "пароль-смены-1"


def passwd(accounts, name, stdin, *extra):
    return subprocess.run([os.path.join(BIN, "nuv2xls-events"), "passwd", name, "--accounts", accounts] + list(extra),
                          input=stdin, capture_output=True, text=True, timeout=60)


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, capture_output=True, timeout=60)
    os.chmod(key, 0o600)
    return cert, key


class AccessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = ViewerHome(BIN, SOURCE)
        cls.accounts = os.path.join(cls.home.root, "operators")
        cls.cert, cls.key = make_certificate(cls.home.root)
        cls.tls = ssl.create_default_context(cafile=cls.cert)
        for name in ["Иванов", "Петров"]:
            made = passwd(cls.accounts, name, PASSWORD + "\n")
            assert made.returncode == 0, made.stderr
        cls.viewer = Viewer(cls.home, "--accounts", cls.accounts, "--tls-cert", cls.cert, "--tls-key", cls.key,
                            listen="0.0.0.0:0")

    @classmethod
    def tearDownClass(cls):
        cls.viewer.stop()
        cls.home.remove()

    def post(self, path, body, cookie=None, **kw):
        headers = kw.pop("headers", {})
        if cookie:
            headers["Cookie"] = cookie
        return post(self.viewer.url + path, body, headers=headers, context=self.tls, **kw)

    def login(self, name, password):
        status, body, headers = self.post("/api/login", {"name": name, "password": password})
        return status, body, headers.get("Set-Cookie", "")

    def test_passwd(self):
        mode = stat.S_IMODE(os.stat(self.accounts).st_mode)
        self.assertEqual(mode, 0o640)
        with open(self.accounts, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual([line.split(":")[0] for line in lines], ["Иванов", "Петров"])
        self.assertTrue(all(line.split(":", 1)[1].startswith("$y$") for line in lines), lines)
        self.assertNotIn(PASSWORD, "".join(lines))
        extra = os.path.join(self.home.root, "extra")
        for name, stdin, message in [("Сидоров", "short\n", "at least 8 characters"),
                                     ("Имя:с двоеточием", PASSWORD + "\n", "Имя оператора"),
                                     ("Очень длинное имя оператора", PASSWORD + "\n", "Имя оператора")]:
            with self.subTest(name=name):
                refused = passwd(extra, name, stdin)
                self.assertEqual(refused.returncode, 1)
                self.assertIn(message, refused.stderr)
        self.assertFalse(os.path.exists(extra))
        self.assertEqual(passwd(extra, "Сидоров", PASSWORD + "\n").returncode, 0)
        self.assertEqual(passwd(extra, "Сидоров", "", "--remove").returncode, 0)
        gone = passwd(extra, "Сидоров", "", "--remove")
        self.assertEqual(gone.returncode, 1)
        self.assertIn("no account", gone.stderr)

    def test_tls_only(self):
        # A plain HTTP request to the TLS port gets no page.
        with socket.create_connection(("127.0.0.1", self.viewer.port), timeout=10) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertNotIn(b"<html", s.recv(1000))
        # A client that does not trust the certificate gives up in the handshake.
        with self.assertRaisesRegex(urllib.error.URLError, "CERTIFICATE_VERIFY_FAILED"):
            post(self.viewer.url + "/api/session", {}, context=ssl.create_default_context())
        self.assertIn("page https://0.0.0.0:%d/" % self.viewer.port, "".join(self.viewer.output))

    def test_login_and_acknowledgement(self):
        status, body, _ = self.post("/api/session", {})
        self.assertEqual(status, 401, body)
        self.assertIn("Войдите", body["error"])
        status, body, cookie = self.login("Петров", PASSWORD)
        self.assertEqual(status, 200, body)
        attributes = [a.strip() for a in cookie.split(";")]
        for attribute in ["HttpOnly", "SameSite=Strict", "Secure", "Path=/"]:
            self.assertIn(attribute, attributes)
        value = http.cookies.SimpleCookie(cookie)["nuv2xls_login"].value
        jar = "nuv2xls_login=" + value
        status, session, _ = self.post("/api/session", {}, cookie=jar)
        self.assertEqual(status, 200, session)
        self.assertEqual((session["operator"], session["login"]), ("Петров", True))
        token = session["token"]
        y = day_text(YESTERDAY, "")
        status, body, _ = self.post("/api/query", {"start": y + "00:00:00", "end": y + "23:59:59"}, cookie=jar,
                                    token=token)
        self.assertEqual(status, 200, body)
        status, rows, _ = self.post("/api/rows", {}, cookie=jar, token=token)
        pump = next(r["id"] for r in rows["rows"] if r["cells"][2] == "Насос Н1")
        # The page's own name for the operator is not taken.
        status, body, _ = self.post("/api/ack", {"ids": [pump], "operator": "Чужой"}, cookie=jar, token=token)
        self.assertEqual(status, 200, body)
        self.assertEqual([a[:4] for a in self.home.acknowledgements()], [(1, 1, 3, "Петров")])
        # The page token is bound to the login: without the cookie it is refused.
        self.assertEqual(self.post("/api/rows", {}, token=token)[0], 401)
        self.assertEqual(self.post("/api/logout", {}, cookie=jar)[0], 200)
        self.assertEqual(self.post("/api/rows", {}, cookie=jar, token=token)[0], 401)

    def test_refused_logins_are_slowed_and_journalled(self):
        status, body, cookie = self.login("Иванов", "не тот пароль")
        self.assertEqual(status, 401, body)
        self.assertEqual(cookie, "")
        self.assertIn("Неверное имя оператора или пароль", body["error"])
        # At once again, even with the right password: refused without a check.
        status, body, _ = self.login("Иванов", PASSWORD)
        self.assertEqual(status, 429, body)
        self.assertIn("повторите через", body["error"])
        time.sleep(1.2)
        self.assertEqual(self.login("Нет такого", PASSWORD)[0], 401)
        time.sleep(2.2)
        self.assertEqual(self.login("Иванов", PASSWORD)[0], 200)

        # The journal names the attempts, never the password.
        self.viewer.process.stdout.flush()
        deadline = time.time() + 10
        journal = ""
        while time.time() < deadline and "\"Нет такого\"" not in journal:
            journal += self.viewer.process.stdout.readline()
        self.assertIn('login refused for "Иванов" from 127.0.0.1 (1 in a row)', journal)
        self.assertIn('login refused for "Нет такого" from 127.0.0.1 (2 in a row)', journal)
        self.assertNotIn("не тот пароль", journal)


if __name__ == "__main__":
    unittest.main()
