#!/usr/bin/python3
"""The viewer page in a real browser (Debian's headless chromium through
chromium-driver) against nuv2xls-events on a store made by nuv2xls-store:
range template, texts, escaping, sorting, importance colours, view filter and
the refused general acknowledgement, acknowledgement of one event as a type-8
event that a report's event table lists, filter save and load, the Excel
export, new events while the range ends now, a late alarm placed, marked and
signalled, the print header from the query, the operator's keys, quick search,
unacknowledged count, time zone, CSV export, the last query run again after a
reload and after the server restarted (a new session). Keeps a screenshot in the
artifact folder (first argument or $VIEWER_ARTIFACTS)."""
import datetime
import os
import subprocess
import sys
import tempfile
import time
import unittest

import xlrd
from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_support import HTML_NAME, SERVER, YESTERDAY, ViewerHome, Viewer, day_text, post  # noqa: E402

BIN = os.environ.get("NUV2XLS_BIN_DIR", "")
SOURCE = os.environ.get("NUV2XLS_SOURCE_DIR", "")
ARTIFACTS = os.environ.get("VIEWER_ARTIFACTS") or tempfile.gettempdir()
REFUSAL = "Запрещено общее квитирование при активном фильтре просмотра"
# Background colours of the importance classes (viewer.css).
COLOURS = {2: "rgb(255, 255, 255)", 3: "rgb(255, 244, 184)", 4: "rgb(255, 209, 153)", 5: "rgb(255, 159, 159)"}


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--window-size=1400,900",
                "--user-data-dir=" + profile]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class BrowserCase(unittest.TestCase):
    """A viewer on its own program folder and a browser on it."""

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.quit()
        finally:
            cls.viewer.stop()
            cls.home.remove()

    def el(self, id_):
        return self.browser.find_element(By.ID, id_)


class ViewerBrowserTest(BrowserCase):
    @classmethod
    def setUpClass(cls):
        cls.home = ViewerHome(BIN, SOURCE)
        cls.viewer = Viewer(cls.home)
        cls.profile = tempfile.mkdtemp(prefix="chromium-", dir=cls.home.root)
        cls.browser = start_browser(cls.profile)
        cls.browser.get(cls.viewer.url + "/")
        cls.wait = WebDriverWait(cls.browser, 20)
        cls.wait.until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")

    # ---- helpers ----
    def click(self, id_):
        self.browser.execute_script("arguments[0].scrollIntoView({block:'center'})", self.el(id_))
        self.el(id_).click()

    def wait_counts(self, shown, loaded):
        text = "Показано: %d из %d" % (shown, loaded)
        self.wait.until(lambda b: self.el("counts").text == text, "counts never read " + text)
        self.wait.until(lambda b: not b.find_elements(By.CSS_SELECTOR, "#rows tr.loading"))
        # The counts may already read so from the list before; its rows are
        # drawn anew once the answer is in.
        self.wait.until(lambda b: shown == 0 or self.rows(), "no rows drawn for " + text)

    def rows(self):
        """(id, texts, class) of every row in the document, read in one go (the list re-renders)."""
        return [tuple(r) for r in self.browser.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr[data-id]')).map((tr) => [Number(tr.dataset.id),"
            " Array.from(tr.cells).map((td) => td.textContent), tr.className])")]

    def rows_settled(self):
        """The rows once every page of them has come from the server."""
        self.wait.until(lambda b: not b.find_elements(By.CSS_SELECTOR, "#rows tr.loading"))
        return self.rows()

    def message(self):
        return self.el("message").get_attribute("textContent")

    def set_check(self, id_, on):
        box = self.el(id_)
        if box.is_selected() != on:
            self.browser.execute_script("arguments[0].scrollIntoView({block:'center'})", box)
            box.click()

    def open_panel(self, id_):
        self.browser.execute_script("document.getElementById(arguments[0]).open = true", id_)

    def query_yesterday(self, shown, loaded=None):
        Select(self.el("rangeTemplate")).select_by_visible_text("Прошлые сутки")
        self.wait.until(lambda b: self.el("rangeStart").get_attribute("value") == day_text(YESTERDAY, "00:00:00"))
        self.assertEqual(self.el("rangeEnd").get_attribute("value"), day_text(YESTERDAY, "23:59:59"))
        self.click("reqBtn")
        self.wait_counts(shown, shown if loaded is None else loaded)

    # ---- the tests, in order: they share one page ----
    def test_1_template_texts_escaping_colours(self):
        self.query_yesterday(4)
        rows = self.rows()
        names = [r[1][2] for r in rows]
        self.assertEqual(names, [HTML_NAME, "Давление P1", "Насос Н1", "Выключатель В1"])
        by_name = {r[1][2]: r for r in rows}
        self.assertEqual(by_name[HTML_NAME][1][1:5], [day_text(YESTERDAY, "09:00:00"), HTML_NAME, "ВЗВЕДЕН", "АПС"])
        self.assertEqual(by_name[HTML_NAME][1][6], "#TC1:1:2")
        self.assertEqual(by_name["Давление P1"][1][3], "Предупреждение (12,500)")
        self.assertEqual(by_name["Насос Н1"][1][3], "ОТКЛ")
        # The name is text: no image element, no script run.
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#rows img"), [])
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text
        for name, importance in [(HTML_NAME, 5), ("Давление P1", 4), ("Насос Н1", 3), ("Выключатель В1", 5)]:
            tr = self.browser.find_element(By.CSS_SELECTOR, "#rows tr[data-id='%d']" % by_name[name][0])
            self.assertIn("imp%d" % importance, tr.get_attribute("class"))
            td = tr.find_element(By.TAG_NAME, "td")
            self.assertEqual(td.value_of_css_property("background-color").replace("rgba", "rgb").replace(", 1)", ")"),
                             COLOURS[importance])

    def test_2_sorting(self):
        self.el("col2").click()
        self.wait.until(lambda b: [r[1][2] for r in self.rows()] ==
                        sorted([HTML_NAME, "Давление P1", "Насос Н1", "Выключатель В1"]))
        self.el("col2").click()
        self.wait.until(lambda b: [r[1][2] for r in self.rows()] ==
                        sorted([HTML_NAME, "Давление P1", "Насос Н1", "Выключатель В1"], reverse=True))
        self.assertIn("sorted-desc", self.el("col2").get_attribute("class"))
        # By date again: the query's order.
        self.el("col1").click()
        self.wait.until(lambda b: [r[1][1][-8:] for r in self.rows()] == ["09:00:00", "10:00:00", "11:00:00", "12:00:00"])

    def test_3_view_filter_refuses_general_acknowledgement(self):
        self.open_panel("selectionPanel")
        self.set_check("sel-CheckBox5", True)  # operational state too: all six events
        self.query_yesterday(6)
        self.open_panel("viewPanel")
        self.set_check("view-cbStatus", False)
        self.set_check("view-CheckBox5", True)
        self.set_check("viewFilterOn", True)
        self.wait_counts(2, 6)
        self.assertEqual({r[1][2] for r in self.rows()}, {"Давление P1"})
        self.el("operator").clear()
        self.el("operator").send_keys("Тестов")
        self.click("btnAckAll")
        self.wait.until(lambda b: self.message() == REFUSAL)
        self.set_check("viewFilterOn", False)
        self.wait_counts(6, 6)

    def test_4_acknowledge_one_and_report(self):
        pump = next(r for r in self.rows_settled() if r[1][2] == "Насос Н1")
        self.assertNotIn("ack", pump[2].split())
        self.browser.find_element(By.CSS_SELECTOR, "#rows tr[data-id='%d'] td" % pump[0]).click()
        self.click("btnAck")
        self.wait.until(lambda b: self.message() == "Квитировано событий: 1")
        self.wait.until(lambda b: any(r[0] == pump[0] and "ack" in r[2].split() for r in self.rows()))
        acks = self.home.acknowledgements()
        self.assertEqual([a[:4] for a in acks], [(1, 1, 3, "Тестов")])
        acknowledged = datetime.datetime.strptime(acks[0][4][:19], "%d.%m.%Y %H:%M:%S")
        # A filter with every type and importance, saved from the page under the name the shift template's
        # event table uses, then the report of the current shift.
        self.open_panel("selectionPanel")
        self.set_check("sel-cbAcknowledge", True)
        for box in ["sel-CheckBox5", "sel-CheckBox6", "sel-CheckBox7", "sel-CheckBox8"]:
            self.set_check(box, True)
        self.el("filterName").clear()
        self.el("filterName").send_keys("Аварии")
        self.click("btnSaveFilter")
        self.wait.until(lambda b: self.message() == "Сохранен фильтр: Аварии")
        # The shift (08:00-20:00, 20:00-08:00) that holds the acknowledgement.
        start = acknowledged.replace(minute=0, second=0)
        start = start.replace(hour=8) if 8 <= acknowledged.hour < 20 else start.replace(hour=20)
        if acknowledged.hour < 8:
            start -= datetime.timedelta(days=1)
        report = os.path.join(self.home.root, "report.xls")
        build = subprocess.run([os.path.join(BIN, "nuv2xls-report"), "build",
                                os.path.join(self.home.root, "Reports", "Templates", "Смена_h12_s8.xls"), report,
                                "--time", start.strftime("%d.%m.%Y %H:%M:%S"), "--server", SERVER],
                               env=self.home.environment(), capture_output=True, text=True,
                               timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(build.returncode, 0, build.stderr)
        sheet = xlrd.open_workbook(report).sheet_by_name("События")
        texts = [sheet.row_values(r) for r in range(sheet.nrows)]
        self.assertTrue(any("Тестов" in row and "Квитирование" in row and "Насос Н1" in row for row in texts), texts)

    def test_5_filter_loads_back(self):
        self.query_yesterday(6)
        before = [r[1][1:] for r in self.rows()]
        self.set_check("sel-CheckBox5", False)
        self.set_check("sel-cbAlarm", False)
        Select(self.el("filterNames")).select_by_visible_text("Аварии")
        self.click("btnLoadFilter")
        self.wait.until(lambda b: self.message() == "Загружен фильтр: Аварии")
        self.assertTrue(self.el("sel-CheckBox5").is_selected())
        self.assertTrue(self.el("sel-cbAlarm").is_selected())
        self.assertTrue(self.el("sel-cbAcknowledge").is_selected())
        self.click("reqBtn")
        self.wait_counts(6, 6)
        try:
            self.wait.until(lambda b: [r[1][1:] for r in self.rows()] == before)
        except TimeoutException:
            self.assertEqual([r[1][1:] for r in self.rows()], before)

    def test_6_excel_export(self):
        token = self.browser.execute_script("return state.token")
        status, data, headers = post(self.viewer.url + "/api/export", {}, token=token)
        self.assertEqual(status, 200)
        self.assertEqual(headers["X-Export-Rows"], "6")
        book = xlrd.open_workbook(file_contents=data)
        sheet = book.sheet_by_index(0)
        self.assertEqual(sheet.row_values(1), ["№п/п", "Дата/Время", "Наименование", "Состояние", "Тип", "Оператор",
                                               "ТМ адрес"])
        self.assertEqual([sheet.cell_value(r, 2) for r in range(2, sheet.nrows)], [r[1][2] for r in self.rows()])
        self.click("btnExcel")
        self.wait.until(lambda b: self.message() == "В Excel записано строк: 6")
        self.browser.execute_script("document.getElementById('message').textContent = ''")
        self.click("btnXlsx")
        self.wait.until(lambda b: self.message() == "В Excel записано строк: 6")

    def test_6b_print_form(self):
        self.browser.execute_script("window.print = () => { window.printed = true; }")
        # The form changed after the query: the print still states what selected the rows.
        self.open_panel("selectionPanel")
        self.set_check("sel-CheckBox5", False)
        self.click("btnPrint")
        self.wait.until(lambda b: b.execute_script("return window.printed === true"))
        area = self.el("printArea")
        self.assertEqual(len(area.find_elements(By.CSS_SELECTOR, "tbody tr")), 6)
        self.assertIn(day_text(YESTERDAY, "00:00:00"), area.get_attribute("textContent"))
        # The filter the rows were selected with, whole, though the form now shows another.
        self.assertIn("Фильтр выборки: типы: Телесигналы, Выход ТИТ за уставки, Телеуправление, Квитирование оператором",
                      area.get_attribute("textContent"))
        self.assertIn("важность: Оперативное состояние, Предупредительные 2, Предупредительные 1, Аварийные",
                      area.get_attribute("textContent"))
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        try:
            self.assertFalse(self.el("app").is_displayed())
            self.assertTrue(area.is_displayed())
            self.browser.save_screenshot(os.path.join(ARTIFACTS, "viewer-print.png"))
        finally:
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
            self.set_check("sel-CheckBox5", True)

    def test_7_new_events_while_the_range_ends_now(self):
        Select(self.el("rangeTemplate")).select_by_visible_text("Текущие сутки")
        self.wait.until(lambda b: self.el("rangeStart").get_attribute("value") ==
                        datetime.date.today().strftime("%d.%m.%Y") + " 00:00:00")
        self.assertEqual(self.el("rangeEnd").get_attribute("value"), "")
        self.click("reqBtn")
        self.wait_counts(1, 1)  # the acknowledgement of test 4
        self.assertTrue(self.el("growing").is_displayed())
        now = datetime.datetime.now()
        self.home.import_events(["time,type,channel,rtu,point,importance,value",
                                 now.strftime("%d.%m.%Y %H:%M:%S") + ",1,1,1,3,2,1"])
        self.wait_counts(2, 2)
        self.assertIn("Насос Н1", [r[1][2] for r in self.rows()])
        # Kept as the test's artifact, to be looked at: the list with the forms folded.
        self.browser.execute_script("document.querySelectorAll('details').forEach((d) => { d.open = false; })")
        self.query_yesterday(6)
        self.browser.find_element(By.CSS_SELECTOR, "#rows tr[data-id] td").click()
        path = os.path.join(ARTIFACTS, "viewer.png")
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.assertTrue(self.browser.save_screenshot(path))

    def test_8_late_alarm_is_placed_marked_and_signalled(self):
        self.set_check("alarmSignal", True)
        Select(self.el("rangeTemplate")).select_by_visible_text("Текущие сутки")
        self.wait.until(lambda b: self.el("rangeEnd").get_attribute("value") == "" and
                        self.el("rangeStart").get_attribute("value").endswith("00:00:00"))
        self.click("reqBtn")
        self.wait_counts(2, 2)
        # Stamped at the day's first second, stored now: an alarm that came late.
        self.home.import_events(["time,type,channel,rtu,point,importance,value",
                                 datetime.date.today().strftime("%d.%m.%Y") + " 00:00:01,1,1,1,1,3,1"])
        self.wait_counts(3, 3)
        first = self.rows()[0]
        self.assertTrue(first[1][1].endswith("00:00:01"), first)
        self.assertIn("late", first[2].split())
        self.wait.until(lambda b: b.execute_script("return state.alarmSignals") >= 1)
        self.assertIn("alarm-flash", self.browser.find_element(By.TAG_NAME, "body").get_attribute("class"))
        self.set_check("alarmSignal", False)

    def test_9a_operator_keys_search_counts_and_exports(self):
        self.assertRegex(self.el("timeZone").text, r"^Время: .+, UTC[+-]\d\d:\d\d$")
        # The default date column holds a date with milliseconds whole.
        fits = self.browser.execute_script(
            "const td = document.querySelector('#rows tr[data-id] td:nth-child(2)');"
            "td.textContent = '28.12.2026 23:59:59.999'; return td.scrollWidth <= td.clientWidth;")
        self.assertTrue(fits)
        # Enter in a date field runs the query.
        Select(self.el("rangeTemplate")).select_by_index(0)
        for field, text in [("rangeStart", day_text(YESTERDAY, "00:00:00")), ("rangeEnd", day_text(YESTERDAY, "23:59:59"))]:
            self.el(field).clear()
            self.el(field).send_keys(text)
        self.el("rangeEnd").send_keys(Keys.ENTER)
        self.wait_counts(6, 6)
        unacked = int(self.el("unacked").text.split(": ")[1])
        self.assertEqual(unacked, sum(1 for r in self.rows() if "ack" not in r[2].split()))
        self.assertGreater(unacked, 0)
        # The quick search narrows the rows, in any case.
        pumps = sum(1 for r in self.rows() if any("Насос" in cell for cell in r[1]))
        self.el("search").send_keys("насос")
        self.wait_counts(pumps, 6)
        self.assertEqual({r[1][2] for r in self.rows()}, {"Насос Н1"})
        self.el("search").send_keys(Keys.CONTROL + "a", Keys.DELETE)
        self.wait_counts(6, 6)
        # Arrows and Shift select, the space bar acknowledges.
        body = self.el("listBody")
        self.browser.execute_script("arguments[0].focus()", body)
        ActionChains(self.browser).send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN).key_down(Keys.SHIFT) \
            .send_keys(Keys.ARROW_DOWN).key_up(Keys.SHIFT).perform()
        self.wait.until(lambda b: [i for i, r in enumerate(self.rows()) if "sel" in r[2].split()] == [1, 2])
        ActionChains(self.browser).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).perform()
        self.wait.until(lambda b: all("sel" in r[2].split() for r in self.rows()))
        ActionChains(self.browser).send_keys(Keys.SPACE).perform()
        self.wait.until(lambda b: self.message().startswith("Квитировано событий: "))
        self.wait.until(lambda b: self.el("unacked").text == "Неквитировано: %d" %
                        sum(1 for r in self.rows() if "ack" not in r[2].split()))
        self.click("btnAckAll")
        self.wait.until(lambda b: self.el("unacked").text == "Неквитировано: 0")
        written = len(self.home.acknowledgements())
        self.click("btnAckAll")
        self.wait.until(lambda b: self.message() == "Нет неквитированных событий")
        self.assertEqual(len(self.home.acknowledgements()), written)
        self.click("btnCsv")
        self.wait.until(lambda b: self.message() == "В CSV записано строк: 6")

    def test_9b_reload_and_a_restarted_server_run_the_last_query_again(self):
        self.browser.refresh()
        self.wait.until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")
        self.wait_counts(6, 6)
        port = self.viewer.port
        self.assertEqual(self.viewer.stop(), 0)
        type(self).viewer = Viewer(self.home, listen="127.0.0.1:%d" % port)
        self.el("col2").click()
        self.wait.until(lambda b: self.message() == "Сеанс страницы открыт заново, запрос выполнен повторно")
        self.wait_counts(6, 6)
        self.wait.until(lambda b: [r[1][2] for r in self.rows()] == sorted(r[1][2] for r in self.rows()))


class LoginBrowserTest(BrowserCase):
    """With accounts the page opens on the login form; once logged in, the operator field holds the login's
    name and an acknowledgement carries it."""

    @classmethod
    def setUpClass(cls):
        cls.home = ViewerHome(BIN, SOURCE)
        cls.accounts = os.path.join(cls.home.root, "operators")
        subprocess.run([os.path.join(BIN, "nuv2xls-events"), "passwd", "Сменный", "--accounts", cls.accounts],
                       input="пароль-смены\n", check=True, capture_output=True, text=True, timeout=60)
        cls.viewer = Viewer(cls.home, "--accounts", cls.accounts)
        cls.profile = tempfile.mkdtemp(prefix="chromium-", dir=cls.home.root)
        cls.browser = start_browser(cls.profile)
        cls.wait = WebDriverWait(cls.browser, 20)

    def test_login_then_acknowledge(self):
        self.browser.get(self.viewer.url + "/")
        self.wait.until(lambda b: b.current_url.endswith("/login.html"))
        self.el("loginName").send_keys("Сменный")
        self.el("loginPassword").send_keys("не тот")
        self.el("loginButton").click()
        self.wait.until(lambda b: "Неверное имя оператора или пароль" in self.el("loginMessage").text)
        time.sleep(1.2)  # the wait after one refused login
        self.el("loginPassword").send_keys("пароль-смены")
        self.el("loginButton").click()
        # The login form gives way to the page: elements of either may go stale meanwhile.
        WebDriverWait(self.browser, 20, ignored_exceptions=[StaleElementReferenceException]).until(
            lambda b: b.execute_script("return location.pathname === '/' && document.body.dataset.ready === '1'"))
        self.assertEqual(self.el("operator").get_attribute("value"), "Сменный")
        self.assertTrue(self.el("operator").get_attribute("readOnly"))
        self.assertEqual(self.browser.execute_script("return document.cookie"), "")  # HttpOnly
        Select(self.el("rangeTemplate")).select_by_visible_text("Прошлые сутки")
        self.wait.until(lambda b: self.el("rangeStart").get_attribute("value") == day_text(YESTERDAY, "00:00:00"))
        self.wait.until(lambda b: self.el("rangeEnd").get_attribute("value") == day_text(YESTERDAY, "23:59:59"))
        self.browser.execute_script("arguments[0].scrollIntoView({block:'center'})", self.el("reqBtn"))
        self.el("reqBtn").click()
        try:
            self.wait.until(lambda b: self.el("counts").text == "Показано: 4 из 4")
        except Exception:
            raise AssertionError("counts: " + self.el("counts").text + "; " + self.el("message").text)
        self.wait.until(lambda b: not b.find_elements(By.CSS_SELECTOR, "#rows tr.loading"))
        pump = self.browser.execute_script(
            "return Array.from(document.querySelectorAll('#rows tr[data-id]')).find((tr) => "
            "tr.cells[2].textContent === 'Насос Н1').dataset.id")
        self.browser.find_element(By.CSS_SELECTOR, "#rows tr[data-id='%s'] td" % pump).click()
        self.el("btnAck").click()
        self.wait.until(lambda b: self.el("message").get_attribute("textContent") == "Квитировано событий: 1")
        self.assertEqual([a[3] for a in self.home.acknowledgements()], ["Сменный"])
        self.el("btnLogout").click()
        self.wait.until(lambda b: b.current_url.endswith("/login.html"))


if __name__ == "__main__":
    unittest.main()
