#!/usr/bin/python3
"""The line view in Debian's headless Chromium (chromium-driver, python3-selenium) against the
test server's records: the page's figures are the database views', a new record shows within
2 s, text from the database stays text, a serial's history, the CSV downloads, the login, and
a server or database that goes away and comes back. One browser for every case."""

import argparse
import csv
import datetime
import http.cookiejar
import io
import os
import re
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zoneinfo

from selenium import webdriver
from selenium.common.exceptions import (NoAlertPresentException, TimeoutException,
                                        WebDriverException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.expected_conditions import staleness_of
from selenium.webdriver.support.ui import WebDriverWait

ARGS = None


def line_time_zone():
    """The line's zone: Shanghai, unless its first hour has begun (the fill's records of the last
    40 minutes would be yesterday's there); then New York, 13 hours away."""
    for zone in ("Asia/Shanghai", "America/New_York"):
        if datetime.datetime.now(zoneinfo.ZoneInfo(zone)).hour >= 1:
            return zone
    return "Asia/Shanghai"


TIME_ZONE = line_time_zone()
SCRIPT_SERIAL = "<img src=x onerror=alert(1)>"
ODD_STATION = 'L2 "<b>站"'
BROWSER = None


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


def psql(sql):
    """Rows of `sql` on the line database as the superuser, in the line's time zone."""
    conninfo = read(os.path.join(ARGS.data, "super.conninfo"))
    out = subprocess.run(
        ["psql", "-X", "-q", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", conninfo, "-c",
         f"SET TIME ZONE '{TIME_ZONE}'", "-c", sql],
        check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines() if line]


def percent(share):
    return f"{float(share) * 100:.1f} %"


class Server:
    """ktw5093-db serve on a free port; its first line says where."""

    def __init__(self, *extra, port=0, host="127.0.0.1", conninfo=None):
        self.extra = list(extra)
        self.host = host
        self.conninfo = conninfo or read(os.path.join(ARGS.data, "viewer.conninfo"))
        self.port = port
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [ARGS.db, "--database", self.conninfo, "serve", "--listen",
             f"{self.host}:{self.port}", "--time-zone", TIME_ZONE] + self.extra,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        found = re.search(r"https?://[^:]+:(\d+)/", first)
        if not found:
            raise RuntimeError("the server did not start: " + first + self.process.stderr.read())
        self.port = int(found.group(1))
        self.banner = first + self.process.stdout.readline()
        self.scheme = "https" if first.startswith("serving the line view on https") else "http"
        self.url = f"{self.scheme}://127.0.0.1:{self.port}/"

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=20)
        self.process.stdout.close()
        self.process.stderr.close()


def shoot(name, element_id=None):
    """A screenshot for the docs, from `element_id` down (scrolled to it)."""
    if element_id:
        BROWSER.execute_script("document.getElementById(arguments[0]).scrollIntoView()",
                               element_id)
    os.makedirs(ARGS.shots, exist_ok=True)
    BROWSER.save_screenshot(os.path.join(ARGS.shots, name))


def chinese_step(step):
    """A read step as the station names it ("read 1 AIN1" is "第1次读取 AIN1"); the fill's
    failures are all reads."""
    match = re.fullmatch(r"read (\d+)(.*)", step)
    return f"第{match.group(1)}次读取{match.group(2)}" if match else step


def wait(condition, timeout=10.0, message="condition"):
    try:
        return WebDriverWait(BROWSER, timeout, poll_frequency=0.05).until(lambda d: condition())
    except TimeoutException:
        raise AssertionError(f"{message} not within {timeout} s")


def live():
    try:
        return BROWSER.execute_script(
            "return !!document.body && document.body.dataset.live === 'yes';")
    except WebDriverException:  # between two pages
        return False


def table_cells(table_id):
    return BROWSER.execute_script(
        "return Array.from(document.querySelectorAll('#' + arguments[0] + ' tr')).map("
        "r => Array.from(r.children).map(c => c.textContent));", table_id)


def tile(station):
    """A tile's fields, read in one go (the page may redraw between two reads)."""
    return BROWSER.execute_script(
        "for (const card of document.querySelectorAll('.tile')) {"
        " if (card.dataset.station !== arguments[0]) continue;"
        " const fields = {};"
        " for (const dd of card.querySelectorAll('dd')) fields[dd.dataset.field] = dd.textContent;"
        " return fields; }"
        "return null;", station)


class LineViewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        BROWSER.get(cls.server.url)
        wait(live, message="the page live")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def open(self):
        BROWSER.get(self.server.url)
        wait(live, message="the page live")

    def test_tiles_are_the_views_figures(self):
        self.open()
        day = psql("SELECT station, tested, passed, first_pass_yield, final_yield FROM yield_by_day "
                   "WHERE day = current_date ORDER BY station")
        hour = dict(psql("SELECT station, count(DISTINCT serial) FROM judged "
                         "WHERE time >= now() - interval '1 hour' GROUP BY station"))
        stations = {row[0] for row in psql(
            "SELECT station FROM records GROUP BY station HAVING max(time) >= now() - interval '7 days'")}
        shown = set(BROWSER.execute_script(
            "return Array.from(document.querySelectorAll('.tile')).map(t => t.dataset.station);"))
        self.assertEqual(shown, stations)
        self.assertEqual(stations, {"L1", ODD_STATION, "L3"})
        self.assertTrue({row[0] for row in day} <= stations)
        for station, tested, passed, first, final in day:
            shown = tile(station)
            self.assertIsNotNone(shown, station)
            self.assertEqual(shown["tested"], tested, station)
            self.assertEqual(shown["firstPassYield"], percent(first), station)
            self.assertEqual(shown["finalYield"], percent(final), station)
            self.assertEqual(shown["lastHour"], hour.get(station, "0"), station)
        # The station's own rule: T-100 FAIL then PASS, T-101 PASS, T-102 FAIL, FAIL, T-103 PASS;
        # the line error judges nothing.
        odd = tile(ODD_STATION)
        self.assertEqual((odd["tested"], odd["firstPassYield"], odd["finalYield"]),
                         ("4", "50.0 %", "75.0 %"))
        # M-001 PASS; M-002 FAIL, a second later PASS; the script serial PASS; M-003 FAIL.
        # Each M-LIVE module of the live case passed.
        l1 = tile("L1")
        live = int(l1["tested"]) - 4
        self.assertEqual((l1["firstPassYield"], l1["finalYield"]),
                         (percent((2 + live) / (4 + live)), percent((3 + live) / (4 + live))))
        # Quiet for 40 minutes (the default: 15), the others not.
        quiet = BROWSER.execute_script(
            "return Array.from(document.querySelectorAll('.tile.quiet')).map(t =>"
            " [t.dataset.station, t.querySelector('.idle').textContent]);")
        self.assertEqual(quiet, [["L3", "长时间无新记录"]])
        names = [e.text for e in BROWSER.find_elements(By.CSS_SELECTOR, ".tile h3")]
        self.assertIn(ODD_STATION, names)
        self.assertEqual(BROWSER.find_elements(By.CSS_SELECTOR, ".tile b"), [])

    def test_tables_are_the_views_figures(self):
        self.open()
        hours = psql("SELECT to_char(hour, 'HH24:00'), sum(tested), sum(passed), "
                     "sum(round(first_pass_yield * tested)) FROM yield_by_hour "
                     "WHERE day = current_date GROUP BY hour ORDER BY hour")
        shown = table_cells("yield-table")
        self.assertEqual(shown[0][:4], ["小时", "已测", "一次通过", "合格"])
        self.assertEqual([[r[0], r[1], r[2], r[3]] for r in shown[1:]],
                         [[h, t, f, p] for h, t, p, f in hours])
        pareto = psql("SELECT step, sum(failures) FROM failures_by_step "
                      "WHERE day >= date_trunc('week', current_date)::date "
                      "GROUP BY step ORDER BY 2 DESC, 1")
        shown = table_cells("pareto-table")
        self.assertEqual([[r[0], r[1]] for r in shown[1:]],
                         [[chinese_step(step), count] for step, count in pareto])
        self.assertTrue(BROWSER.execute_script(
            "return document.getElementById('yield-chart').naturalWidth") > 0)

    def test_capability_and_channel_charts(self):
        self.open()
        select = BROWSER.find_element(By.ID, "station")
        select.find_element(By.CSS_SELECTOR, "option[value='L1']").click()
        wait(lambda: "L1" in BROWSER.find_element(By.ID, "capability-note").text)
        rows = table_cells("capability-table")
        self.assertEqual(rows[0][8:12], ["Cp", "Cpk", "Pp", "Ppk"])
        self.assertEqual([r[0] for r in rows[1:]], ["AIN0", "AIN1"])
        # AIN0 read 4.5 once of five: a scatter that is not capable, marked red.
        classes = BROWSER.execute_script(
            "return document.querySelector('#capability-table tr[data-channel=\"0\"]')"
            ".children[9].className")
        self.assertIn(classes, ("poor", "watch"))
        BROWSER.find_element(By.CSS_SELECTOR, "#capability-table tr[data-channel='0']").click()
        wait(lambda: BROWSER.execute_script(
            "const c = document.getElementById('control-chart'),"
            " h = document.getElementById('histogram');"
            "return !document.getElementById('channel').hidden && c.complete && c.naturalWidth > 0"
            " && h.complete && h.naturalWidth > 0;"), message="the channel's charts")
        shoot("lineview-channel.png", "capability-table")

    def test_new_record_shows_within_two_seconds(self):
        self.open()
        before = int(tile("L1")["tested"])
        subprocess.run([ARGS.fill, "add", ARGS.data, "M-LIVE-%d" % time.time_ns()], check=True)
        committed = time.monotonic()
        wait(lambda: int(tile("L1")["tested"]) == before + 1, timeout=5, message="the new record")
        took = time.monotonic() - committed
        print(f"new record on the page {took * 1000:.0f} ms after its commit", file=sys.stderr)
        self.assertLess(took, 2.0)

    def test_script_in_a_serial_stays_text(self):
        self.open()
        BROWSER.find_element(By.ID, "serial").send_keys(SCRIPT_SERIAL)
        BROWSER.find_element(By.CSS_SELECTOR, "#search button").click()
        wait(lambda: BROWSER.find_elements(By.ID, "history-table"), message="the history")
        self.assertIn(SCRIPT_SERIAL, BROWSER.find_element(By.ID, "history").text)
        self.assertEqual(BROWSER.find_elements(By.CSS_SELECTOR, "#history img"), [])
        time.sleep(0.3)
        with self.assertRaises(NoAlertPresentException):
            BROWSER.switch_to.alert.text

    def test_serial_history_in_order(self):
        self.open()
        field = BROWSER.find_element(By.ID, "serial")
        field.clear()
        field.send_keys("M-002")
        BROWSER.find_element(By.CSS_SELECTOR, "#search button").click()
        wait(lambda: "M-002 的测试记录" in BROWSER.find_element(By.ID, "history").text)
        rows = table_cells("history-table")[1:]
        expected = psql("SELECT verdict, record_id FROM records WHERE serial = 'M-002' "
                        "ORDER BY time, received_at, record_id")
        self.assertEqual([[r[5], r[9]] for r in rows], expected)
        self.assertEqual([r[5] for r in rows], ["FAIL", "PASS"])
        steps = BROWSER.execute_script(
            "return Array.from(document.querySelectorAll('#history table.steps')).map(t =>"
            " Array.from(t.querySelectorAll('tr')).map(r =>"
            " Array.from(r.children).map(c => c.textContent)));")
        self.assertEqual(len(steps), 2)
        ain0 = [r for r in steps[0] if r[1] == "read 1 AIN0"][0]
        self.assertEqual((ain0[4], ain0[5], ain0[7]), ("3.9", "4.1", "FAIL"))
        self.assertIn("4.5", ain0[3])
        shoot("lineview-history.png", "search")

    def test_csv_downloads_hold_the_rows(self):
        self.open()
        for link, table in (("tiles-csv", None), ("yield-csv", "yield-table"),
                            ("pareto-csv", "pareto-table"), ("capability-csv", "capability-table")):
            href = BROWSER.find_element(By.ID, link).get_attribute("href")
            with urllib.request.urlopen(href) as answer:
                body = answer.read()
                self.assertIn("attachment", answer.headers["Content-Disposition"])
            self.assertTrue(body.startswith(b"\xef\xbb\xbf"), link)
            rows = list(csv.reader(io.StringIO(body[3:].decode("utf-8"), newline="")))
            if table:
                self.assertEqual(rows, table_cells(table), link)
            else:
                self.assertEqual([r[0] for r in rows[1:]], sorted([r[0] for r in rows[1:]]))
                self.assertIn(ODD_STATION, [r[0] for r in rows])

    def test_headers_keep_the_page_to_itself(self):
        with urllib.request.urlopen(self.server.url) as answer:
            policy = answer.headers["Content-Security-Policy"]
        self.assertIn("script-src 'self'", policy)
        self.assertIn("default-src 'none'", policy)
        self.assertNotIn("unsafe-inline", policy)

    def test_zz_server_and_database_away_and_back(self):
        self.open()
        port = self.server.port
        self.server.stop()
        wait(lambda: "与服务器的连接中断" in BROWSER.find_element(By.ID, "banner").text,
             message="the server's absence shown")
        self.server.port = port
        self.server.start()
        wait(live, timeout=10, message="the page live again after the restart")

        subprocess.run([ARGS.pg_server, "stop", ARGS.pg_dir], check=True)
        try:
            wait(lambda: "数据库连接中断" in BROWSER.find_element(By.ID, "banner").text,
                 message="the database's absence shown")
            self.assertIsNotNone(tile("L1"))  # the last figures stay
            BROWSER.execute_script("window.scrollTo(0, 0)")
            shoot("lineview-database-away.png")
        finally:
            subprocess.run([ARGS.pg_server, "start", ARGS.pg_dir], check=True)
        # A port of its own again if the old one was taken meanwhile: the server reads the file.
        wait(live, timeout=20, message="the page live again after the database came back")
        BROWSER.execute_script("window.scrollTo(0, 0)")
        shoot("lineview-page.png")


class LoginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.users = os.path.join(d, "users")
        line = subprocess.run([ARGS.db, "serve-user", "meister"], input="richtig-123\n",
                              capture_output=True, text=True, check=True).stdout
        with open(cls.users, "w") as f:
            f.write("# the line view's users\n" + line)
        cls.cert = os.path.join(d, "cert.pem")
        cls.key = os.path.join(d, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-keyout", cls.key, "-out", cls.cert],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def refused(self, *extra):
        viewer = read(os.path.join(ARGS.data, "viewer.conninfo"))
        run = subprocess.run([ARGS.db, "--database", viewer, "serve", "--listen", "0.0.0.0:0"] +
                             list(extra), capture_output=True, text=True, timeout=20)
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        return run.stderr

    def test_beyond_loopback_needs_login_and_tls(self):
        self.assertIn("--users", self.refused())
        self.assertIn("TLS", self.refused("--users", self.users))

    def test_wall_screen_is_announced(self):
        server = Server("--wall-screen", host="0.0.0.0")
        try:
            self.assertIn("WITHOUT A LOGIN", server.banner)
            with urllib.request.urlopen(server.url + "api/snapshot") as answer:
                self.assertEqual(answer.status, 200)
        finally:
            server.stop()

    def test_login(self):
        server = Server("--users", self.users, "--certificate", self.cert, "--key", self.key,
                        host="0.0.0.0")
        try:
            self.assertEqual(server.scheme, "https")
            context = ssl.create_default_context(cafile=self.cert)
            context.check_hostname = False
            for path in ("api/snapshot", "csv/tiles.csv", "app.js", "api/serial?serial=M-002"):
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    urllib.request.urlopen(server.url + path, context=context)
                self.assertEqual(refused.exception.code, 401, path)

            BROWSER.get(server.url)
            wait(lambda: BROWSER.current_url.endswith("/login"), message="the login page")
            messages = []
            for user, password in (("meister", "falsch"), ("niemand", "richtig-123")):
                BROWSER.find_element(By.NAME, "user").send_keys(user)
                BROWSER.find_element(By.NAME, "password").send_keys(password)
                started = time.monotonic()
                button = BROWSER.find_element(By.CSS_SELECTOR, "button")
                button.click()
                WebDriverWait(BROWSER, 10).until(staleness_of(button))
                wait(lambda: "failed" in BROWSER.current_url, message="the refusal")
                self.assertGreaterEqual(time.monotonic() - started, 1.0)
                messages.append(BROWSER.find_element(By.CSS_SELECTOR, ".error").text)
                self.assertEqual(BROWSER.find_elements(By.ID, "tiles"), [])
            self.assertEqual(messages[0], messages[1])  # says nothing of which part was wrong

            BROWSER.find_element(By.NAME, "user").send_keys("meister")
            BROWSER.find_element(By.NAME, "password").send_keys("richtig-123")
            BROWSER.find_element(By.CSS_SELECTOR, "button").click()
            wait(live, message="the page after the login")
            self.assertEqual(BROWSER.execute_script("return document.cookie"), "")  # HttpOnly
            cookie = BROWSER.get_cookie("ktw5093_session")
            self.assertTrue(cookie["httpOnly"] and cookie["secure"])
            self.assertEqual(cookie["sameSite"], "Strict")
        finally:
            BROWSER.delete_all_cookies()
            server.stop()


def main():
    global ARGS, BROWSER
    parser = argparse.ArgumentParser()
    parser.add_argument("--db", required=True)
    parser.add_argument("--fill", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--pg-server", required=True)
    parser.add_argument("--pg-dir", required=True)
    parser.add_argument("--shots", default=None)
    ARGS, rest = parser.parse_known_args()
    ARGS.shots = ARGS.shots or ARGS.data
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600",
                     "--lang=zh-CN", "--ignore-certificate-errors"):
        options.add_argument(argument)
    options.accept_insecure_certs = True
    BROWSER = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        BROWSER.quit()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
