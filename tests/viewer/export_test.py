#!/usr/bin/python3
"""The viewer's workbook exports of a list longer than an .xls sheet, against
nuv2xls-events on a store made by nuv2xls-store: the .xlsx holds every row
(read back by openpyxl: the title stating the selection, the column captions,
the rows as the CSV export has them, "№п/п" as numbers); the .xls of the same
list stops at 65,534 rows and says so."""
import csv
import io
import os
import sys
import unittest

import openpyxl
import xlrd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_support import YESTERDAY, ViewerHome, Viewer, day_text, post  # noqa: E402

BIN = os.environ.get("NUV2XLS_BIN_DIR", "")
SOURCE = os.environ.get("NUV2XLS_SOURCE_DIR", "")
# More than the 65,534 rows an .xls sheet takes below its title and captions.
MANY_EVENTS = 70000
XLS_ROWS = 65534
XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
CAPTIONS = ["№п/п", "Дата/Время", "Наименование", "Состояние", "Тип", "Оператор", "ТМ адрес"]


def long_home():
    """The small store plus MANY_EVENTS alarms of yesterday, one a second from midnight."""
    home = ViewerHome(BIN, SOURCE)
    lines = ["time,type,channel,rtu,point,importance,value,alarm,setpoint,beyond"]
    for i in range(MANY_EVENTS):
        clock = "%02d:%02d:%02d" % (i // 3600, i // 60 % 60, i % 60)
        lines.append(",".join([day_text(YESTERDAY, clock), "1", "1", "1", str(i % 3 + 1), "3", "1", "1", "",
                               ""]))
    home.import_events(lines)
    return home


class ViewerExportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = long_home()
        cls.viewer = Viewer(cls.home)
        status, body, _ = post(cls.viewer.url + "/api/session", {})
        assert status == 200, body
        cls.token = body["token"]
        # Only the alarms: the title then states an importance filter.
        query = {"start": day_text(YESTERDAY, "00:00:00"), "end": day_text(YESTERDAY, "23:59:59"),
                 "filter": {"CheckBox5": False, "CheckBox6": False, "CheckBox7": False, "CheckBox8": True}}
        status, body, _ = cls.api("/api/query", query)
        assert status == 200, body
        cls.shown = body["shown"]
        status, data, _ = cls.api("/api/export", {"format": "csv"})
        assert status == 200, data
        cls.csv_rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig")), delimiter=";"))

    @classmethod
    def tearDownClass(cls):
        cls.viewer.stop()
        cls.home.remove()

    @classmethod
    def api(cls, path, body):
        return post(cls.viewer.url + path, body, token=cls.token, timeout=120)

    def test_xlsx_holds_every_row(self):
        self.assertGreater(self.shown, MANY_EVENTS)
        status, data, headers = self.api("/api/export", {"format": "xlsx"})
        self.assertEqual(status, 200, data)
        self.assertEqual(headers["Content-Type"], XLSX_TYPE)
        self.assertEqual(headers["Content-Disposition"], 'attachment; filename="events.xlsx"')
        self.assertEqual((headers["X-Export-Rows"], headers["X-Export-Cut"]), (str(self.shown), "0"))
        book = openpyxl.load_workbook(io.BytesIO(data), read_only=True)
        sheet = book.worksheets[0]
        self.assertEqual(sheet.title, "Журнал")
        rows = list(sheet.iter_rows(values_only=True))
        self.assertEqual(len(rows), 2 + self.shown)
        title = rows[0][0]
        self.assertEqual(title, self.csv_rows[0][0])
        self.assertIn("Выборка: " + YESTERDAY.strftime("%d.%m.%Y"), title)
        self.assertIn("важность: Аварийные", title)
        self.assertEqual(list(rows[1]), CAPTIONS)
        for n, (row, expected) in enumerate(zip(rows[2:], self.csv_rows[2:]), start=1):
            self.assertIsInstance(row[0], (int, float), n)
            self.assertEqual(row[0], n)
            self.assertEqual([str(row[0])] + [v or "" for v in row[1:]], expected, n)

    def test_xls_stops_at_its_sheet_and_says_so(self):
        status, data, headers = self.api("/api/export", {"format": "xls"})
        self.assertEqual(status, 200, data)
        self.assertEqual(headers["Content-Type"], "application/vnd.ms-excel")
        self.assertEqual((headers["X-Export-Rows"], headers["X-Export-Cut"]), (str(XLS_ROWS), "1"))
        sheet = xlrd.open_workbook(file_contents=data).sheet_by_index(0)
        self.assertEqual(sheet.nrows, 2 + XLS_ROWS)
        self.assertEqual(sheet.cell_value(0, 0), self.csv_rows[0][0])
        self.assertEqual(sheet.row_values(1), CAPTIONS)
        self.assertEqual(sheet.cell_value(2 + XLS_ROWS - 1, 0), float(XLS_ROWS))

    def test_unknown_format_is_refused(self):
        status, body, _ = self.api("/api/export", {"format": "ods"})
        self.assertEqual((status, body["error"]), (400, "Поле format: xls, xlsx или csv"))


if __name__ == "__main__":
    unittest.main()
