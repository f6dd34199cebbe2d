#!/usr/bin/python3
"""Speed of the event log viewer on a large range, end to end: a store made by
nuv2xls-store with N events of yesterday (default 300,000: status changes and
setpoint crossings of 400 points at every importance), nuv2xls-events on it,
and the page in headless chromium. Each figure is taken in the page itself,
from the click to the moment the new first screen of rows is in the document:

  query         "Запросить" for "Прошлые сутки" until the first rows show
  sort          a header click (Наименование) until the sorted rows show
  reverse       the same header again
  view filter   the view filter switched on (status signals hidden)
  view off      and off again
  scroll        a jump to the middle of the list until its rows show

  bench/viewer/page_speed.py [BIN_DIR] [--events N] [--runs R]
BIN_DIR defaults to build/bin (scripts/setup.sh builds it)."""
import argparse
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "viewer"))
from viewer_support import SERVER, ViewerHome, Viewer  # noqa: E402
from browser_test import start_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

# Runs in the page: does the action, then waits for the condition on the
# rendered rows; gives the milliseconds between the two.
MEASURE = """
const [action, expected, done] = arguments;
const t0 = performance.now();
const firstName = () => { const td = document.querySelector('#rows tr[data-id] td:nth-child(3)'); return td ? td.textContent : null; };
const ready = () => document.getElementById('counts').textContent === expected &&
  document.querySelector('#rows tr[data-id]') && !document.querySelector('#rows tr.loading') && !state.busy;
const before = firstName() + '|' + state.version;
new Function(action)();
(function check() {
  if (ready() && firstName() + '|' + state.version !== before) done(performance.now() - t0);
  else if (performance.now() - t0 > 60000) done(-1);
  else requestAnimationFrame(check);
})();
"""


def big_store(home, count):
    day = datetime.date.today() - datetime.timedelta(days=1)
    lines = ["kind,channel,rtu,point,name"]
    for p in range(1, 201):
        lines.append("TC,1,%d,%d,Сигнал %03d" % (1 + p // 50, p, p))
        lines.append("TT,2,%d,%d,Измерение %03d" % (1 + p // 50, p, p))
    path = os.path.join(home.root, "big-points.csv")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    home.tool("import", home.store, "points", path)
    lines = ["time,type,channel,rtu,point,importance,value,setpoint,beyond"]
    start = datetime.datetime.combine(day, datetime.time())
    step = 86400.0 / count
    for i in range(count):
        t = start + datetime.timedelta(seconds=i * step)
        stamp = t.strftime("%d.%m.%Y %H:%M:%S") + ".%03d" % (t.microsecond // 1000)
        p = 1 + (i * 7919) % 200
        if i % 3:
            lines.append("%s,1,1,%d,%d,%d,%d,," % (stamp, 1 + p // 50, p, 1 + i % 3, i % 2))
        else:
            lines.append("%s,2,2,%d,%d,%d,%d.5,1,%d" % (stamp, 1 + p // 50, p, 1 + i % 3, i % 90, 1))
    path = os.path.join(home.root, "big-events.csv")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    t0 = time.time()
    home.tool("import", home.store, "events", path)
    return time.time() - t0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin", nargs="?", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--events", type=int, default=300000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    home = ViewerHome(os.path.abspath(args.bin), ROOT)
    try:
        print("store: %d events imported in %.1f s" % (args.events, big_store(home, args.events)))
        viewer = Viewer(home)
        browser = start_browser(tempfile.mkdtemp(prefix="chromium-", dir=home.root))
        try:
            browser.get(viewer.url + "/")
            WebDriverWait(browser, 30).until(
                lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1")
            browser.set_script_timeout(120)
            Select(browser.find_element(By.ID, "rangeTemplate")).select_by_visible_text("Прошлые сутки")
            WebDriverWait(browser, 30).until(lambda b: b.find_element(By.ID, "rangeStart").get_attribute("value"))
            browser.execute_script("""
              document.getElementById('sel-CheckBox5').checked = true;
              document.getElementById('view-cbStatus').checked = false;
              document.getElementById('view-CheckBox5').checked = true;""")
            total = args.events + 6  # and the six of the support store
            shown_alarms = None
            steps = [
                ("query", "document.getElementById('reqBtn').click()", None),
                ("sort", "document.getElementById('col2').click()", None),
                ("reverse", "document.getElementById('col2').click()", None),
                ("view filter", "document.getElementById('viewFilterOn').click()", "alarms"),
                ("view off", "document.getElementById('viewFilterOn').click()", None),
                ("scroll", "const b = document.getElementById('listBody'); b.scrollTop = b.scrollHeight / 2 +"
                           " Math.random() * 1000; b.dispatchEvent(new Event('scroll'))", None),
            ]
            results = {name: [] for name, _, _ in steps}
            for run in range(args.runs):
                for name, action, kind in steps:
                    if kind == "alarms":
                        if shown_alarms is None:
                            with_alarms = sum(1 for i in range(args.events) if i % 3 == 0) + 2
                            shown_alarms = with_alarms
                        expected = "Показано: %d из %d" % (shown_alarms, total)
                    else:
                        expected = "Показано: %d из %d" % (total, total)
                    ms = browser.execute_async_script(MEASURE, action, expected)
                    if ms < 0:
                        print("%s: no result (counts: %s)" % (name, browser.find_element(By.ID, "counts").text))
                    results[name].append(ms)
                if run == 0:
                    path = os.path.join(tempfile.gettempdir(), "viewer-300k.png")
                    browser.save_screenshot(path)
                    print("screenshot:", path)
            print("%-12s %s" % ("step", "  ".join("run %d" % (i + 1) for i in range(args.runs))) + "   median")
            for name, values in results.items():
                print("%-12s %s   %6.0f ms" % (name, "  ".join("%5.0f" % v for v in values), statistics.median(values)))
        finally:
            browser.quit()
            viewer.stop()
    finally:
        home.remove()


if __name__ == "__main__":
    main()
