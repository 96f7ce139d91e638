#!/usr/bin/python3
"""The search page of `sorv serve` in headless Chromium.

Builds a generated project, serves it on 127.0.0.1, opens the page with a
misspelt surname and the given name in its address (the page fills its
inputs from there and searches), and checks in the page's DOM that the
right record is listed with the matched words highlighted and that its
detail view opens. A screenshot of the page is kept in the work folder.

Usage: search_page_test.py SORV WORK_DIR
Exits 77 (skipped) when Chromium is not installed.
"""
import csv
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

SKIP = 77


class ResultRows(html.parser.HTMLParser):
    """Rows of the results table (cell texts, marked words) and the detail view."""

    def __init__(self):
        super().__init__()
        self.rows = []  # (record id, [cell text], [marked text])
        self.detail_text = ""
        self.detail_hidden = True
        self._in_body = self._in_cell = self._in_mark = self._in_detail = False
        self._depth = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section" and attrs.get("id") == "detail":
            self._in_detail = True
            self.detail_hidden = "hidden" in attrs
        if tag == "table" and attrs.get("id") == "results":
            self._in_table = True
        if tag == "tbody" and getattr(self, "_in_table", False):
            self._in_body = True
        if self._in_body and tag == "tr":
            self.rows.append((attrs.get("data-record-id"), [], []))
        if self._in_body and tag == "td":
            self._in_cell = True
            self.rows[-1][1].append("")
        if self._in_body and tag == "mark":
            self._in_mark = True
            self.rows[-1][2].append("")

    def handle_endtag(self, tag):
        if tag == "tbody":
            self._in_body = False
        if tag == "table":
            self._in_table = False
        if tag == "td":
            self._in_cell = False
        if tag == "mark":
            self._in_mark = False
        if tag == "section":
            self._in_detail = False

    def handle_data(self, data):
        if self._in_cell:
            self.rows[-1][1][-1] += data
        if self._in_mark:
            self.rows[-1][2][-1] += data
        if self._in_detail:
            self.detail_text += data


def chromium_command(user_data_dir):
    command = [shutil.which("chromium"), "--headless", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--user-data-dir=" + user_data_dir,
               "--virtual-time-budget=15000", "--window-size=1280,1000"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return command


def misspell(word):
    """The word with one inner letter replaced, as a typing slip would."""
    i = len(word) // 2
    return word[:i] + ("a" if word[i] != "a" else "e") + word[i + 1:]


def main():
    sorv, work = sys.argv[1], sys.argv[2]
    if not shutil.which("chromium"):
        print("SKIP: chromium is not installed (Debian package chromium)")
        return SKIP
    os.makedirs(work, exist_ok=True)
    records = os.path.join(work, "records.csv")
    project = os.path.join(work, "people.sorv")
    subprocess.run([sorv, "gen", "--records", "3000", "--queries", "1", "--out-records", records,
                    "--out-queries", os.path.join(work, "queries.csv"), "--quiet"], check=True)
    subprocess.run([sorv, "build", records, project, "--quiet"], check=True)

    # A record with a long surname, looked up by its given name and the surname misspelt.
    with open(records, encoding="utf-8", newline="") as f:
        header, *rows = list(csv.reader(f))
    given, surname = header.index("given_name"), header.index("surname")
    target = next(r for r in rows[100:] if len(r[surname]) >= 7 and r[given])
    wrong = misspell(target[surname])
    print(f"looking for {target[0]} ({target[given]} {target[surname]}) as {target[given]} {wrong}")

    server = subprocess.Popen([sorv, "serve", project, "--port", "0", "--threads", "2"],
                              stderr=subprocess.PIPE, text=True)
    try:
        line = server.stderr.readline()
        if "http://127.0.0.1:" not in line:
            print("sorv serve did not start: " + line)
            return 1
        base = "http://127.0.0.1:" + line.rsplit(":", 1)[1].strip().rstrip("/") + "/"
        query = urllib.parse.urlencode({"given_name": target[given], "surname": wrong})

        with tempfile.TemporaryDirectory() as profile:
            dom = subprocess.run(chromium_command(profile) + ["--dump-dom", base + "?" + query],
                                 capture_output=True, text=True, timeout=120).stdout
        page = ResultRows()
        page.feed(dom)
        if 'data-state="done"' not in dom or not page.rows:
            print("the page shows no results:\n" + dom[-3000:])
            return 1
        keys = [cells[2] for _, cells, _ in page.rows]
        if target[0] not in keys:
            print(f"{target[0]} is not among the results {keys}")
            return 1
        rank = keys.index(target[0])
        record_id, cells, marked = page.rows[rank]
        print(f"found at rank {rank + 1} of {len(keys)}; highlighted: {marked}")
        if target[surname] not in marked or target[given] not in marked:
            print("the matched words are not highlighted: " + str(marked))
            return 1

        # The detail view of that record, opened from the address; kept as a screenshot.
        detail_query = query + "&record=" + record_id
        shot = os.path.join(work, "search_page.png")
        with tempfile.TemporaryDirectory() as profile:
            dom = subprocess.run(chromium_command(profile) + ["--dump-dom", base + "?" + detail_query],
                                 capture_output=True, text=True, timeout=120).stdout
        with tempfile.TemporaryDirectory() as profile:
            subprocess.run(chromium_command(profile) + ["--screenshot=" + shot, base + "?" + detail_query],
                           capture_output=True, timeout=120)
        page = ResultRows()
        page.feed(dom)
        if page.detail_hidden or "Matched words" not in page.detail_text or \
                wrong not in page.detail_text:
            print("the detail view did not open:\n" + page.detail_text)
            return 1
        if not os.path.exists(shot):
            print("chromium wrote no screenshot")
            return 1
        print("screenshot: " + shot)
    finally:
        server.terminate()
        try:
            status = server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            status = -1
    if status != 0:
        print(f"sorv serve ended with status {status} after SIGTERM")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
