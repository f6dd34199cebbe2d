"""Shared by the viewer's HTTP and browser tests: a program folder with a
store made by nuv2xls-store from a small event log of yesterday, and
nuv2xls-events started on it on a free port. With VIEWER_BACKEND=postgresql
the store is a schema of the test run's PostgreSQL server (its state file in
NUV2XLS_PG_STATE), named after the process so that tests run side by side."""
import datetime
import json
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

BACKEND = os.environ.get("VIEWER_BACKEND", "sqlite")
PG_SETTING = ""
SERVER = "EVT"
if BACKEND == "postgresql":
    with open(os.environ["NUV2XLS_PG_STATE"], encoding="utf-8") as state:
        PG_FOLDER = state.readline().strip()
    PG_SETTING = "postgresql:host=%s dbname=postgres user=nuv2xls" % PG_FOLDER
    SERVER = "EVT_%d" % os.getpid()
elif BACKEND != "sqlite":
    raise RuntimeError("VIEWER_BACKEND: sqlite or postgresql, not " + BACKEND)
HTML_NAME = "<img src=x onerror=alert(1)>"
YESTERDAY = datetime.date.today() - datetime.timedelta(days=1)


def day_text(day, clock):
    return day.strftime("%d.%m.%Y") + " " + clock


POINTS = """kind,channel,rtu,point,name
TC,1,1,1,Выключатель В1
TC,1,1,2,"{html}"
TC,1,1,3,Насос Н1
TT,2,1,1,Давление P1
""".format(html=HTML_NAME)

# (time of yesterday, type, channel, rtu, point, importance, value, alarm, setpoint, beyond)
EVENTS = [
    ("08:00:00", 1, 1, 1, 1, 0, 1, 0, "", ""),
    ("09:00:00", 1, 1, 1, 2, 3, 1, 1, "", ""),
    ("10:00:00", 2, 2, 1, 1, 2, 12.5, "", 1, 1),
    ("11:00:00", 1, 1, 1, 3, 1, 0, 0, "", ""),
    ("12:00:00", 1, 1, 1, 1, 3, 0, 0, "", ""),
    ("13:00:00", 2, 2, 1, 1, 1, 3.0, "", 1, 0),
]


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class ViewerHome:
    """A program folder: Telemetry/EVT.db, Reports/Templates with the shift example, Reports/Filters."""

    def __init__(self, bin_dir, source_dir, root=None):
        self.bin = bin_dir
        self.root = tempfile.mkdtemp(prefix="viewer-", dir=root)
        self.env = {"NUV2XLS_HOME": self.root}
        self.store = os.path.join(self.root, "Telemetry", SERVER + ".db")
        os.makedirs(os.path.dirname(self.store))
        if PG_SETTING:
            self.env["NUV2XLS_TELEMETRY"] = PG_SETTING
            self.store = "pg:" + SERVER
        os.makedirs(os.path.join(self.root, "Reports", "Templates"))
        os.makedirs(os.path.join(self.root, "Reports", "Filters"))
        shutil.copy(os.path.join(source_dir, "examples", "templates", "Смена_h12_s8.xls"),
                    os.path.join(self.root, "Reports", "Templates"))
        self.tool("create", self.store)
        points = os.path.join(self.root, "points.csv")
        write(points, POINTS)
        self.tool("import", self.store, "points", points)
        lines = ["time,type,channel,rtu,point,importance,value,alarm,setpoint,beyond"]
        for e in EVENTS:
            lines.append(",".join([day_text(YESTERDAY, e[0])] + [str(v) for v in e[1:]]))
        self.import_events(lines)

    def tool(self, *args):
        subprocess.run([os.path.join(self.bin, "nuv2xls-store")] + list(args), check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=self.environment())

    def environment(self):
        """The environment of the programs run on this folder and its store."""
        env = dict(os.environ)
        env.pop("NUV2XLS_TELEMETRY", None)
        env.update(self.env)
        return env

    def psql(self, sql):
        run = subprocess.run(["psql", "-X", "-q", "-At", "-F", "\t", "-h", PG_FOLDER, "-U", "nuv2xls", "-d", "postgres",
                              "-v", "ON_ERROR_STOP=1", "-c", sql], check=True, capture_output=True, text=True,
                             timeout=60, stdin=subprocess.DEVNULL)
        return [line.split("\t") for line in run.stdout.splitlines()]

    def acknowledgements(self):
        """(channel, rtu, point, operator, date text) of the type-8 events, in the order written."""
        sql = "SELECT channel, rtu, point, operator, date_text FROM %s WHERE type = 8 ORDER BY id"
        if PG_SETTING:
            rows = self.psql(sql % ('"%s".events' % SERVER))
            return [(int(r[0]), int(r[1]), int(r[2]), r[3], r[4]) for r in rows]
        with sqlite3.connect(self.store) as db:
            return db.execute(sql % "events").fetchall()

    def import_events(self, lines):
        path = os.path.join(self.root, "events.csv")
        write(path, "\n".join(lines) + "\n")
        self.tool("import", self.store, "events", path)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
        if PG_SETTING:
            self.psql('DROP SCHEMA IF EXISTS "%s" CASCADE' % SERVER)


class Viewer:
    """nuv2xls-events on a free port of 127.0.0.1 (or the listen address given)."""

    def __init__(self, home, *extra, listen="127.0.0.1:0", env=None):
        given = env
        env = home.environment()
        env.update(given or {})
        self.process = subprocess.Popen(
            [os.path.join(home.bin, "nuv2xls-events"), SERVER, "--listen", listen] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env, text=True)
        self.port = None
        deadline = time.time() + 30
        self.output = []
        while time.time() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            self.output.append(line)
            m = re.search(r"page (https?)://[^ ]*:(\d+)/", line)
            if m:
                self.scheme, self.port = m.group(1), int(m.group(2))
                break
        if self.port is None:
            self.process.kill()
            raise RuntimeError("nuv2xls-events did not start: " + "".join(self.output))
        self.url = "%s://127.0.0.1:%d" % (self.scheme, self.port)

    def stop(self):
        self.process.terminate()
        try:
            code = self.process.wait(timeout=15)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.process.stdout.close()
        return code


def post(url, body, token=None, headers=None, raw=None, context=None, timeout=30):
    """POST; gives (status, parsed JSON or bytes, response headers)."""
    h = {"Content-Type": "application/json"}
    if token:
        h["X-Page-Token"] = token
    h.update(headers or {})
    data = raw if raw is not None else json.dumps(body).encode("utf-8")
    request = urllib.request.Request(url, data=data, headers=h, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=timeout, context=context) as res:
            status, payload, got = res.status, res.read(), res.headers
    except urllib.error.HTTPError as e:
        status, payload, got = e.code, e.read(), e.headers
    if (got.get("Content-Type") or "").startswith("application/json"):
        return status, json.loads(payload.decode("utf-8")), got
    return status, payload, got
