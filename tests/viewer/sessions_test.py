#!/usr/bin/python3
"""The viewer's pages do not hold one another, against nuv2xls-events on a
store made by nuv2xls-store: a view filter that backtracks is given up after
its budget with the previous list kept while another page's requests are
answered, SIGTERM ends such work at once; late events come by arrival, marked;
a filter with a bad pattern is refused on save, a hand-written file keeps its
comments; the general acknowledgement of an acknowledged list writes nothing;
the CSV and the Excel export state the selection and write numbers as numbers;
a query beyond the memory bound of the sessions is refused, the list kept, and
idle pages give way to a page in use and are told so."""
import csv
import io
import os
import sys
import threading
import time
import unittest

import xlrd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_support import YESTERDAY, ViewerHome, Viewer, day_text, post  # noqa: E402

BIN = os.environ.get("NUV2XLS_BIN_DIR", "")
SOURCE = os.environ.get("NUV2XLS_SOURCE_DIR", "")
# A pattern whose matching backtracks for many milliseconds on every name.
BACKTRACKING = r"(.?){14}\d{4}"
HEAVY_EVENTS = 3000
SLOW_MESSAGE = "Фильтр слишком сложный: проверка прервана через 10 с"


def heavy_home():
    """The small store plus HEAVY_EVENTS events of points with long names."""
    home = ViewerHome(BIN, SOURCE)
    points = os.path.join(home.root, "heavy-points.csv")
    with open(points, "w", encoding="utf-8") as f:
        f.write("kind,channel,rtu,point,name\n")
        for p in range(1, 51):
            f.write("TC,3,1,%d,Выключатель линии %d ПС Северная\n" % (p, p))
    home.tool("import", home.store, "points", points)
    lines = ["time,type,channel,rtu,point,importance,value,alarm,setpoint,beyond"]
    for i in range(HEAVY_EVENTS):
        clock = "%02d:%02d:%02d" % (14 + i // 3600, i // 60 % 60, i % 60)
        lines.append(",".join([day_text(YESTERDAY, clock), "1", "3", "1", str(i % 50 + 1), "2", str(i % 2), "0", "",
                               ""]))
    home.import_events(lines)
    # An alarm with the source's own stamp, which the address cell shows after the address.
    home.import_events(["time,type,channel,rtu,point,importance,value,source_time,source_msec",
                        day_text(YESTERDAY, "13:30:00") + ",1,1,1,1,3,1," + day_text(YESTERDAY, "13:29:59") + ",250"])
    return home


class Page:
    """One page's session of the viewer."""

    def __init__(self, viewer):
        self.url = viewer.url
        status, body, _ = post(self.url + "/api/session", {})
        assert status == 200, body
        self.token = body["token"]

    def api(self, path, body, **kw):
        return post(self.url + path, body, token=self.token, **kw)


class ViewerSessionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = heavy_home()
        cls.viewer = Viewer(cls.home)

    @classmethod
    def tearDownClass(cls):
        cls.viewer.stop()
        cls.home.remove()

    def whole_day(self):
        return {"start": day_text(YESTERDAY, "00:00:00"), "end": day_text(YESTERDAY, "23:59:59")}

    def test_backtracking_view_filter_is_given_up_and_holds_no_other_page(self):
        slow, other = Page(self.viewer), Page(self.viewer)
        for page in (slow, other):
            status, body, _ = page.api("/api/query", self.whole_day())
            self.assertEqual(status, 200, body)
            self.assertGreater(body["loaded"], HEAVY_EVENTS)
        loaded = body["loaded"]
        result = {}

        def run_filter():
            t0 = time.monotonic()
            result["answer"] = slow.api("/api/view", {"viewFilterOn": True, "viewFilter": {
                "EnableExtFilter": True, "MatchArea": 1, "IncludeList": [BACKTRACKING]}})
            result["seconds"] = time.monotonic() - t0

        worker = threading.Thread(target=run_filter)
        worker.start()
        time.sleep(1)
        # Meanwhile the other page queries, sorts and reads its rows.
        answered = []
        for path, body in [("/api/query", self.whole_day()), ("/api/view", {"sort": {"column": 2}}),
                           ("/api/rows", {"offset": 0, "count": 50})]:
            t0 = time.monotonic()
            status, got, _ = other.api(path, body)
            answered.append(time.monotonic() - t0)
            self.assertEqual(status, 200, got)
        self.assertTrue(worker.is_alive(), "the filter ended before the other page was answered")
        worker.join(60)
        status, body, _ = result["answer"]
        self.assertEqual(status, 422, body)
        self.assertIn(SLOW_MESSAGE, body["error"])
        self.assertLess(result["seconds"], 15)
        self.assertLess(max(answered), 5, answered)
        # The previous list stays, with its filter: all rows shown.
        status, body, _ = slow.api("/api/rows", {"offset": 0, "count": 5})
        self.assertEqual((status, body["shown"], body["viewFilterOn"]), (200, loaded, False))
        self.assertFalse(any(line.startswith("Фильтр просмотра") for line in body["selection"]), body["selection"])

    def test_sigterm_ends_a_running_filter_at_once(self):
        viewer = Viewer(self.home)
        page = Page(viewer)
        self.assertEqual(page.api("/api/query", self.whole_day())[0], 200)
        worker = threading.Thread(target=lambda: page.api("/api/view", {"viewFilterOn": True, "viewFilter": {
            "EnableExtFilter": True, "MatchArea": 1, "IncludeList": [BACKTRACKING]}}))
        worker.start()
        time.sleep(1.5)
        t0 = time.monotonic()
        code = viewer.stop()
        stopped = time.monotonic() - t0
        worker.join(30)
        self.assertEqual(code, 0, "".join(viewer.output))
        self.assertLess(stopped, 1.5)

    def test_a_query_over_the_memory_bound_is_refused_and_the_list_kept(self):
        viewer = Viewer(self.home, env={"NUV2XLS_EVENTS_MEMORY_MB": "1"})
        try:
            page = Page(viewer)
            small = page.api("/api/query", {"start": day_text(YESTERDAY, "00:00:00"),
                                            "end": day_text(YESTERDAY, "13:59:59")})
            self.assertEqual(small[0], 200, small[1])
            status, body, _ = page.api("/api/query", self.whole_day())
            self.assertEqual(status, 507, body)
            self.assertIn("Выборка не помещается в память просмотра (1 МБ свободно)", body["error"])
            status, body, _ = page.api("/api/rows", {"offset": 0, "count": 1})
            self.assertEqual((status, body["loaded"]), (200, small[1]["loaded"]))
            self.assertIn("13:59:59", body["selection"][0])
        finally:
            self.assertEqual(viewer.stop(), 0)

    def test_idle_pages_give_way_and_are_told(self):
        viewer = Viewer(self.home, env={"NUV2XLS_EVENTS_MEMORY_MB": "2", "NUV2XLS_EVENTS_IDLE_S": "1"})
        try:
            idle, busy = Page(viewer), Page(viewer)
            self.assertEqual(idle.api("/api/query", self.whole_day())[0], 200)
            time.sleep(1.5)
            # The other page's list needs the memory: the idle page gives way, the busy one stays.
            for _ in range(3):
                status, body, _ = busy.api("/api/query", self.whole_day())
                self.assertEqual(status, 200, body)
            status, body, _ = idle.api("/api/rows", {"offset": 0, "count": 1})
            self.assertEqual((status, body.get("page")), (410, "closed"), body)
            self.assertIn("Сеанс страницы закрыт, чтобы освободить память", body["error"])
            status, body, _ = post(viewer.url + "/api/rows", {}, token="0" * 32)
            self.assertEqual((status, body.get("page")), (403, "unknown"), body)
            self.assertEqual(busy.api("/api/rows", {"offset": 0, "count": 1})[0], 200)
        finally:
            self.assertEqual(viewer.stop(), 0)

    def test_late_event_comes_by_arrival_and_is_marked(self):
        page = Page(self.viewer)
        start = day_text(YESTERDAY, "00:00:00")
        status, body, _ = page.api("/api/query", {"start": start})
        self.assertEqual(status, 200, body)
        self.assertTrue(body["growing"])
        loaded = body["loaded"]
        # Stamped at 07:30 of yesterday, earlier than every row shown, stored now.
        self.home.import_events(["time,type,channel,rtu,point,importance,value,alarm,setpoint,beyond",
                                 day_text(YESTERDAY, "07:30:00") + ",1,1,1,3,3,1,0,,"])
        status, body, _ = page.api("/api/poll", {})
        self.assertEqual((status, body["added"], body["loaded"], body["alarms"]), (200, 1, loaded + 1, 1), body)
        status, body, _ = page.api("/api/rows", {"offset": 0, "count": 2})
        first = body["rows"][0]
        self.assertTrue(first["cells"][1].endswith("07:30:00"), first)
        self.assertTrue(first["late"], first)
        self.assertFalse(body["rows"][1]["late"])

    def test_filter_save_checks_patterns_and_keeps_comments(self):
        page = Page(self.viewer)
        query = page.api("/api/query", {"start": day_text(YESTERDAY, "00:00:00"), "filter": {
            "EnableExtFilter": True, "IncludeList": ["("]}})
        self.assertEqual(query[0], 400, query[1])
        for lists in [{"IncludeList": ["("]}, {"ExcludeList": ["ok", "[z-a]"]}, {"ObjectsList": ["(?<"]}]:
            with self.subTest(lists=lists):
                saved = page.api("/api/filters/save", {"name": "Плохой", "filter": dict(lists, EnableExtFilter=False)})
                self.assertEqual(saved[0], 400, saved[1])
                self.assertIn("Ошибка в выражении фильтра", saved[1]["error"])
        self.assertIn(query[1]["error"].split(":")[0], "Ошибка в выражении фильтра")
        self.assertFalse(os.path.exists(os.path.join(self.home.root, "Reports", "Filters", "Плохой.flt")))
        # A hand-written file keeps its comment lines when the page saves over it.
        path = os.path.join(self.home.root, "Reports", "Filters", "Ручной.flt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("; фильтр смены, правит Петров\n[Filter]\n; только аварийные\nCheckBox8=1\n")
        status, body, _ = page.api("/api/filters/save", {"name": "Ручной", "filter": {"CheckBox5": True}})
        self.assertEqual(status, 200, body)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("; фильтр смены, правит Петров", text)
        self.assertIn("; только аварийные", text)

    def test_general_acknowledgement_of_an_acknowledged_list_writes_nothing(self):
        page = Page(self.viewer)
        self.assertEqual(page.api("/api/query", self.whole_day())[0], 200)

        def type8():
            return len(self.home.acknowledgements())

        status, body, _ = page.api("/api/ack", {"all": True, "operator": "Иванов"})
        self.assertEqual(status, 200, body)
        self.assertEqual(body["unacknowledged"], 0)
        written = type8()
        for _ in range(3):
            status, body, _ = page.api("/api/ack", {"all": True, "operator": "Иванов"})
            self.assertEqual((status, body["acknowledged"]), (200, 0), body)
        self.assertEqual(type8(), written)

    def test_exports_state_the_selection(self):
        page = Page(self.viewer)
        query = dict(self.whole_day(), filter={"CheckBox5": False, "CheckBox6": False, "CheckBox7": False,
                                               "CheckBox8": True})
        status, body, _ = page.api("/api/query", query)
        self.assertEqual(status, 200, body)
        shown = body["shown"]
        status, data, headers = page.api("/api/export", {"format": "csv"})
        self.assertEqual(status, 200)
        text = data.decode("utf-8-sig")
        rows = list(csv.reader(io.StringIO(text), delimiter=";"))
        title = rows[0][0]
        self.assertIn("Выборка: " + YESTERDAY.strftime("%d.%m.%Y"), title)
        self.assertIn("важность: Аварийные", title)
        self.assertEqual(rows[1][0], "№п/п")
        self.assertEqual(len(rows), 2 + shown)
        status, data, headers = page.api("/api/export", {})
        self.assertEqual(status, 200)
        book = xlrd.open_workbook(file_contents=data)
        sheet = book.sheet_by_index(0)
        self.assertIn("важность: Аварийные", sheet.cell_value(0, 0))
        self.assertEqual(sheet.cell_type(2, 0), xlrd.XL_CELL_NUMBER)
        self.assertEqual(sheet.cell_value(2, 0), 1.0)
        addresses = [sheet.cell_value(r, 6) for r in range(2, sheet.nrows)]
        self.assertIn("#TC1:1:1 (" + day_text(YESTERDAY, "13:29:59") + ".250)", addresses)
        for text in addresses:
            self.assertNotIn("  ", text)


if __name__ == "__main__":
    unittest.main()
