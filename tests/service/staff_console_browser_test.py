#!/usr/bin/python3
"""The staff console in a real browser: Debian's chromium, headless, driven
by Selenium through chromedriver, against a club service set up by
`solvanexus-service init` on loopback. Club computers are played by this
script with the requests the program sends (device-request, then
device-heartbeat with the boot token).

Usage: staff_console_browser_test.py SERVICE_PROGRAM PICTURE_FOLDER
Exit 77 (skipped) when chromium, chromedriver or Selenium are missing.
"""

import base64
import hashlib
import http.server
import json
import os
import pathlib
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(77)

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not CHROMIUM or not DRIVER:
    print("SKIP: chromium or chromium-driver is not installed")
    sys.exit(77)

SERVICE, PICTURES = sys.argv[1], pathlib.Path(sys.argv[2])
PICTURES.mkdir(parents=True, exist_ok=True)
work = pathlib.Path(tempfile.mkdtemp(prefix="console-test."))
processes = []


def fail(message):
    raise AssertionError(message)


def run(*args, stdin=None):
    return subprocess.run([SERVICE, *args], input=stdin, text=True,
                          capture_output=True, check=True).stdout


# --- The club service, as a club sets it up -------------------------------
club = work / "club"
setup_text = run("init", "--dir", str(club), "--name", "localhost", "--ip",
                 "127.0.0.1")
if "service_ca = /etc/solvanexus/club-ca.pem" not in setup_text:
    fail("init printed no configuration lines:\n" + setup_text)
accounts = {"alpha": ("Клуб Альфа", "alpha-secret-1"),
            "beta": ("Клуб Бета", "beta-secret-1")}
for name, (club_name, password) in accounts.items():
    run("add-account", "--db", str(club / "service.db"), "--username", name,
        "--club", club_name, "--iterations", "1000", stdin=password + "\n")
service_err = open(work / "service.err", "w+")
service = subprocess.Popen(
    [SERVICE, "--db", str(club / "service.db"), "--cert",
     str(club / "service.crt"), "--key", str(club / "service.key"),
     "--listen", "127.0.0.1:0"], stderr=service_err)
processes.append(service)


def service_log():
    return (work / "service.err").read_text()


port = None
for _ in range(100):
    found = re.search(r"listening on 127\.0\.0\.1:(\d+)", service_log())
    if found:
        port = int(found.group(1))
        break
    time.sleep(0.05)
if port is None:
    fail("the service did not start")
origin = f"https://127.0.0.1:{port}"
tls = ssl.create_default_context(cafile=str(club / "ca.pem"))


def api(operation, fields, token=None):
    """One operation as the program calls it: status and answer fields."""
    request = urllib.request.Request(
        f"{origin}/accounts/client/{operation}/",
        data=urllib.parse.urlencode(fields).encode(), method="POST")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, context=tls) as answer:
            status, body = answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        status, body = error.code, error.read().decode()
    return status, dict(urllib.parse.parse_qsl(body))


class ClubComputer:
    """A club PC asking to enrol, as the program does."""

    def __init__(self, club_login, name, mac):
        status, answer = api("device-request",
                             {"club": club_login, "name": name, "mac": mac})
        if status != 200:
            fail(f"device-request answered {status}")
        self.code, self.token = answer["code"], answer["boot_token"]

    def heartbeat(self):
        return api("device-heartbeat", {"relay": ""}, self.token)


# --- The browser ------------------------------------------------------------
spki_der = subprocess.run(
    "openssl x509 -in '%s' -noout -pubkey | openssl pkey -pubin -outform der"
    % (club / "service.crt"), shell=True, capture_output=True,
    check=True).stdout
spki = base64.b64encode(hashlib.sha256(spki_der).digest()).decode()
options = webdriver.ChromeOptions()
options.binary_location = CHROMIUM
for flag in ("--headless=new", "--no-sandbox", "--disable-gpu",
             "--disable-dev-shm-usage", "--window-size=1200,900",
             "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync",
             "--lang=ru", f"--user-data-dir={work / 'browser'}",
             # Trusts the service's key only, as a club PC trusts ca.pem.
             f"--ignore-certificate-errors-spki-list={spki}"):
    options.add_argument(flag)
browser = webdriver.Chrome(service=Service(DRIVER), options=options)


def picture(name):
    browser.save_screenshot(str(PICTURES / f"{name}.png"))


def wait_for(condition, what, seconds=10):
    try:
        # The lists are rebuilt by the page's refresh while they are read.
        WebDriverWait(browser, seconds, ignored_exceptions=(
            StaleElementReferenceException,)).until(lambda _: condition())
    except Exception:
        picture("failed-" + re.sub(r"\W+", "-", what))
        fail("timed out: " + what)


def element(id_):
    return browser.find_element(By.ID, id_)


def text(id_):
    return element(id_).text


def visible(id_):
    return element(id_).is_displayed()


def sign_in(username, password):
    element("login").clear()
    element("login").send_keys(username)
    element("password").send_keys(password)
    element("signin-button").click()


def rows(table):
    return browser.find_elements(By.CSS_SELECTOR, f"#{table} tbody tr")


def row_texts(table):
    return browser.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0]))"
        ".map(row => row.innerText)", f"#{table} tbody tr")


def click_row_button(table, key, value):
    """Clicks the row's red button, again if a refresh replaced the row."""
    def attempt():
        browser.find_element(
            By.CSS_SELECTOR,
            f'#{table} tr[data-{key}="{value}"] button.danger').click()
        return True
    wait_for(attempt, f"the button of {value}")


def accept_confirmation():
    WebDriverWait(browser, 5).until(lambda b: b.switch_to.alert)
    browser.switch_to.alert.accept()


def sign_out():
    element("sign-out").click()
    wait_for(lambda: visible("signin"), "signed out")


checks = []
started = time.monotonic()


def check(name):
    checks.append(name)
    print(f"ok: {name} ({time.monotonic() - started:.1f} s)", flush=True)


try:
    browser.get(origin + "/")
    wait_for(lambda: visible("signin-form"), "the sign-in page")
    picture("1-sign-in")
    policy = urllib.request.urlopen(origin + "/", context=tls).headers[
        "Content-Security-Policy"]
    if "default-src 'none'" not in policy or "script-src 'self'" not in policy:
        fail("no self-only Content-Security-Policy: " + str(policy))

    # A wrong password.
    sign_in("alpha", "not-the-password")
    wait_for(lambda: "Неверный логин или пароль" in text("signin-message"),
             "the wrong-password message")
    picture("2-wrong-password")
    if visible("computers"):
        fail("a wrong password opened the computers page")
    check("wrong password refused")

    # Two club PCs of Alpha ask to enrol, one of Beta too.
    first = ClubComputer("alpha", "ПК-01 у окна", "02:00:00:00:00:01")
    second = ClubComputer("alpha", "ПК-02", "02:00:00:00:00:02")
    beta_pc = ClubComputer("beta", "Бета-ПК", "02:00:00:00:00:03")
    for pc in (first, second, beta_pc):
        if pc.heartbeat()[1].get("state") != "pending":
            fail("a new computer is not pending")

    sign_in("alpha", accounts["alpha"][1])
    wait_for(lambda: visible("computers"), "the computers page")
    wait_for(lambda: len(rows("pending")) == 2, "two pending codes")
    pending = " ".join(row_texts("pending"))
    for expected in (first.code, second.code, "ПК-01 у окна", "с назад"):
        if expected not in pending:
            fail(f"'{expected}' missing from the pending list: {pending}")
    if beta_pc.code in pending:
        fail("Beta's code is listed to Alpha")
    if "Клуб Альфа" not in text("club-title"):
        fail("the club is not named")
    picture("3-pending")
    check("pending codes listed with their age")

    # Approve the first computer by typing its code, as staff read it from
    # the PC's screen; the PC learns its permanent ID with its heartbeat.
    element("approve-code").send_keys(first.code)
    element("approve-button").click()
    wait_for(lambda: "подтверждён" in text("message"), "the approval")
    permanent = re.search(r"K[0-9A-F]{11}", text("message")).group(0)
    status, answer = first.heartbeat()
    if status != 200 or answer.get("id") != permanent:
        fail(f"the approved PC did not get {permanent}: {status} {answer}")
    element("refresh").click()
    wait_for(lambda: any(permanent in row and "В сети" in row
                         for row in row_texts("devices")),
             "the approved PC online")
    picture("4-approved")
    check("code approved, permanent ID " + permanent)

    # Reject the second one.
    click_row_button("pending", "code", second.code)
    accept_confirmation()
    wait_for(lambda: "отклонён" in text("message"), "the rejection")
    wait_for(lambda: len(rows("pending")) == 0, "no pending codes left")
    if second.heartbeat()[0] != 401:
        fail("a rejected PC still beats")
    picture("5-rejected")
    check("pending code rejected")

    # CSRF: a page of another origin posts a revoke form to the service
    # and tries a fetch; both are refused and the PC stays enrolled.
    attack_page = f"""<!DOCTYPE html><html><body>
<form id="f" method="POST"
 action="{origin}/accounts/client/device-revoke/">
<input name="id" value="{permanent}"></form>
<script>
fetch("{origin}/accounts/client/device-revoke/", {{method: "POST",
  mode: "no-cors", body: new URLSearchParams({{id: "{permanent}"}})}})
  .finally(() => document.getElementById("f").submit());
</script></body></html>"""

    class AttackPage(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = attack_page.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    # Threads: chromium may hold an idle preconnected socket open.
    attacker = http.server.ThreadingHTTPServer(("127.0.0.2", 0), AttackPage)
    threading.Thread(target=attacker.serve_forever, daemon=True).start()
    refused_before = service_log().count("device-revoke/ 403")
    console_tab = browser.current_window_handle
    browser.switch_to.new_window("tab")
    browser.get(f"http://127.0.0.2:{attacker.server_port}/")
    wait_for(lambda: service_log().count("device-revoke/ 403") >=
             refused_before + 2, "both forged requests refused", 15)
    picture("6-csrf-refused")
    browser.close()
    browser.switch_to.window(console_tab)
    attacker.shutdown()
    if first.heartbeat()[1].get("state") != "approved":
        fail("the forged revoke took effect")
    check("cross-origin form and fetch refused (403 foreign_origin)")

    # Revoke the approved computer.
    element("refresh").click()
    click_row_button("devices", "id", permanent)
    accept_confirmation()
    wait_for(lambda: "отозван" in text("message"), "the revocation")
    wait_for(lambda: not any(permanent in r for r in row_texts("devices")),
             "the revoked PC gone from the list")
    if first.heartbeat()[0] != 403:
        fail("a revoked PC still beats")
    picture("7-revoked")
    check("enrolled PC revoked")
    sign_out()

    # The second club sees only its own computer, and cannot act on
    # Alpha's.
    sign_in("beta", accounts["beta"][1])
    wait_for(lambda: len(rows("pending")) == 1, "Beta's pending code")
    everything = " ".join(row_texts("pending") + row_texts("devices"))
    if permanent in everything or "ПК-01" in everything or \
            beta_pc.code not in everything:
        fail("Beta sees something of Alpha's: " + everything)
    if not visible("devices-empty"):
        fail("Beta lists enrolled computers")
    if text("message"):
        fail("Alpha's last message is shown to Beta: " + text("message"))
    picture("8-second-club")
    status, answer = api("login", {"username": "beta",
                                   "password": accounts["beta"][1]})
    beta_token = answer["token"]
    if api("device-revoke", {"id": permanent}, beta_token)[0] != 404 or \
            api("device-approve", {"code": second.code}, beta_token)[0] != 404:
        fail("Beta could act on Alpha's computers")
    check("second club sees and changes nothing of the first")
    sign_out()

    # The account page's "восстановить пароль" link opens /#password.
    browser.get(origin + "/#password")
    wait_for(lambda: visible("signin-form"), "sign-in before the password")
    sign_in("alpha", accounts["alpha"][1])
    wait_for(lambda: visible("password-page"), "the password page")
    picture("9-password")
    element("current-password").send_keys("wrong-current")
    element("new-password").send_keys("alpha-new-secret")
    element("repeat-password").send_keys("alpha-new-secret")
    element("password-button").click()
    wait_for(lambda: "Неверный" in text("password-message"),
             "a wrong current password refused")
    element("current-password").send_keys(accounts["alpha"][1])
    element("new-password").send_keys("alpha-new-secret")
    element("repeat-password").send_keys("alpha-new-secret")
    element("password-button").click()
    wait_for(lambda: "Пароль изменён" in text("password-message"),
             "the password change")
    picture("10-password-changed")
    if api("login", {"username": "alpha",
                     "password": accounts["alpha"][1]})[0] != 401 or \
            api("login", {"username": "alpha",
                          "password": "alpha-new-secret"})[0] != 200:
        fail("the new password does not replace the old one")
    check("password changed")
    print(json.dumps({"ok": True, "checks": checks}, ensure_ascii=False))
finally:
    browser.quit()
    for process in processes:
        process.terminate()
        process.wait()
    shutil.rmtree(work, ignore_errors=True)
