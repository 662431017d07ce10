#!/usr/bin/env python3
"""Whole-program tests of the config-installer window, under an X server
(xvfb-run), driven with xdotool.

Usage: gui_installer_window.py --installer PATH --close-helper PATH --server PATH
With TAMROVEX_SCREENSHOT_DIR set, screenshots of the screen are saved there.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

MAIN_TITLE = "^Install tamrovex configuration files$"
ERROR_TITLE = "^Error$"
# widget centres, relative to the main window and the error window
PRESETS_BOX = (22, 27)
USER_CONFIG_BOX = (22, 52)
DOWNLOAD_BOX = (22, 77)
HUNGARIAN_BOX = (22, 102)
OK_BUTTON = (245, 142)
CANCEL_BUTTON = (325, 142)
ERROR_OK_X = 165        # the error window's OK button: 23 above its bottom
STATE_SIGNATURE = bytes.fromhex("5D12E4F4C9DAB6420133DE07D234F222")
DATA_DIR = os.path.join("Library", "Application Support", "tamrovex")
DESKTOP_ID = "org.tamrovex.ConfigInstaller"

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, flush=True)


# A loaded X server refuses a connection now and then; the test runs with
# tests/gui/x_connect_retry preloaded (CTest sets LD_PRELOAD), which tries
# every X connection of the installer, xdotool and the helpers again.


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True,
                          text=True).stdout.strip()


def find_window(title, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        out = xdotool("search", "--onlyvisible", "--name", title)
        if out:
            time.sleep(0.3)     # let the toolkit finish drawing
            return out.split()[0]
        time.sleep(0.1)
    return None


def entry_window_class(desktop_id):
    """The StartupWMClass of the program's desktop entry in packaging/."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                        "packaging", desktop_id + ".desktop")
    with open(path) as f:
        for line in f:
            if line.startswith("StartupWMClass="):
                return line.split("=", 1)[1].strip()
    return None


def check_window_class(window, what):
    """WM_CLASS of a window as xprop shows it: the desktop ID, then the
    entry's StartupWMClass, so that the desktop ties the window to it."""
    out = subprocess.run(["xprop", "-id", window, "WM_CLASS"],
                         capture_output=True, text=True).stdout
    got = re.findall(r'"([^"]*)"', out)
    want = [DESKTOP_ID, entry_window_class(DESKTOP_ID)]
    check(got == want, "%s: WM_CLASS %r, not %r" % (what, got, want))


def window_height(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values.get("HEIGHT", "150"))


def click_error_ok(window):
    click(window, (ERROR_OK_X, window_height(window) - 23))


def window_visible(title):
    return bool(xdotool("search", "--onlyvisible", "--name", title))


def click(window, pos):
    xdotool("mousemove", "--window", window, str(pos[0]), str(pos[1]))
    time.sleep(0.05)
    xdotool("click", "1")
    time.sleep(0.2)


def screenshot(name):
    d = os.environ.get("TAMROVEX_SCREENSHOT_DIR")
    if d:
        subprocess.run(["import", "-window", "root", os.path.join(d, name + ".png")])


class Run:
    """One config-installer process with its own HOME."""

    def __init__(self, installer, home, args, extra_env=None, cwd=None):
        env = dict(os.environ)
        env["HOME"] = home
        env.pop("TAMROVEX_ROM_URL", None)
        env.pop("TAMROVEX_ROM_FALLBACK_URL", None)
        env.update(extra_env or {})
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([installer] + args, env=env,
                                     stdout=subprocess.DEVNULL,
                                     stderr=self.errors, cwd=cwd)

    def wait(self, timeout=60.0):
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = "timed out"
        return status

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")


def count_files(root, suffix):
    n = 0
    for _, _, files in os.walk(root):
        n += sum(1 for f in files if f.endswith(suffix))
    return n


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def keyboard_record(value):
    # one Integer record of the configuration chunk: type 2, key, value
    return b"\x00\x00\x00\x02keyboard.01.0\x00" + value.to_bytes(4, "big")


def test_ok_installs_with_chosen_keyboard(args, tmp):
    home = os.path.join(tmp, "home1")
    inst = os.path.join(tmp, "inst1")
    run = Run(args.installer, home, [inst])
    w = find_window(MAIN_TITLE)
    check(w is not None, "main window appears")
    if w is None:
        run.wait(1)
        return
    screenshot("main_window")
    check_window_class(w, "main window")
    check(not os.path.exists(inst), "nothing is created before OK")
    click(w, HUNGARIAN_BOX)
    click(w, OK_BUTTON)
    status = run.wait()
    check(status == 0, "OK: exit status 0 (got %r)" % (status,))
    check(count_files(os.path.join(inst, "config"), ".cfg") == 99,
          "OK: 97 presets and 2 keyboard maps")
    data = os.path.join(home, DATA_DIR)
    # no earlier user configuration: the box starts set, so all five files
    check(count_files(data, ".dat") == 5, "OK: five user files")
    ep = read(os.path.join(data, "ep128cfg.dat"))
    check(keyboard_record(0x1FB) in ep, "Hungarian choice reaches ep128cfg.dat")
    check(keyboard_record(0x5C) not in ep, "US map not in ep128cfg.dat")
    check(run.stderr() == "", "OK: nothing on stderr")


def test_user_configuration_choice(args, tmp):
    # an existing readable "ep128cfg.dat" leaves the box clear unless "-c"
    # is given or the box is clicked
    home = os.path.join(tmp, "home-user")
    prepared = Run(args.installer, home, ["-f", os.path.join(tmp, "inst-prep")]).wait()
    check(prepared == 0, "user config: a first installation (got %r)" % (prepared,))
    data = os.path.join(home, DATA_DIR)
    tvc = os.path.join(data, "tvc_cfg.dat")
    cases = [([], [], False), (["-c"], [], True), ([], [USER_CONFIG_BOX], True)]
    for i, (options, clicks, rewritten) in enumerate(cases):
        with open(tvc, "wb") as f:
            f.write(b"marker")
        inst = os.path.join(tmp, "user%d" % i)
        run = Run(args.installer, home, options + [inst])
        w = find_window(MAIN_TITLE)
        check(w is not None, "window appears (%r)" % (options,))
        if w is None:
            run.wait(1)
            continue
        for c in clicks:
            click(w, c)
        click(w, OK_BUTTON)
        status = run.wait()
        check(status == 0, "user config case %d: status 0" % i)
        got = read(tvc)
        check(got.startswith(STATE_SIGNATURE) == rewritten,
              "user config case %d: tvc_cfg.dat rewritten = %r" % (i, rewritten))
        check(count_files(os.path.join(inst, "config"), ".cfg") == 99,
              "user config case %d: presets written" % i)


def test_cancel_and_close_box(args, tmp):
    for how in ("cancel", "close box"):
        home = os.path.join(tmp, "home-" + how)
        inst = os.path.join(tmp, "inst-" + how)
        run = Run(args.installer, home, [inst])
        w = find_window(MAIN_TITLE)
        check(w is not None, how + ": window appears")
        if w is None:
            print("  status %r, stderr %r, windows %r" % (
                run.wait(1), run.stderr(),
                xdotool("search", "--name", ".", "getwindowname", "%@")))
            continue
        # choices made before Cancel do not matter
        click(w, PRESETS_BOX)
        click(w, HUNGARIAN_BOX)
        if how == "cancel":
            click(w, CANCEL_BUTTON)
        else:
            subprocess.run([args.close_helper, w])
        status = run.wait(20)
        check(status == 0, how + ": exit status 0 (got %r)" % (status,))
        check(not os.path.exists(inst), how + ": no installation directory")


def test_cancelled_directory_chooser(args, tmp):
    # no directory on the command line: the native chooser opens; cancelling
    # it ends the run with status 255 before any window or directory
    home = os.path.join(tmp, "home-chooser")
    cwd = os.path.join(tmp, "cwd-chooser")
    os.makedirs(cwd)
    run = Run(args.installer, home, [], cwd=cwd)
    w = find_window("^Select installation directory for tamrovex data files$")
    check(w is not None, "chooser: the directory chooser appears")
    if w is not None:
        screenshot("chooser")
        check_window_class(w, "directory chooser")
        xdotool("key", "--window", w, "Escape")
    status = run.wait(20)
    check(status == 255, "chooser: exit status 255 (got %r)" % (status,))
    check(not window_visible(MAIN_TITLE), "chooser: no installer window")
    check(os.listdir(cwd) == [], "chooser: nothing created in the working directory")
    check(not os.path.exists(os.path.join(home, DATA_DIR, "config")),
          "chooser: no installation tree")


def test_cancel_during_download(args, tmp):
    serve = os.path.join(tmp, "serve")
    os.mkdir(serve)
    with open(os.path.join(serve, "package.bin"), "wb") as f:
        f.write(bytes(400000))
    log = os.path.join(serve, "log.txt")
    server = subprocess.Popen([sys.executable, args.server,
                               os.path.join(serve, "package.bin"), log],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        base = "http://127.0.0.1:%d" % port
        env = {"TAMROVEX_ROM_URL": base + "/slow/Emu/tamrovex_roms-2.0.11.bin",
               "TAMROVEX_ROM_FALLBACK_URL": base + "/ok/Emu/tamrovex_roms-2.0.11.bin"}
        home = os.path.join(tmp, "home-dl")
        inst = os.path.join(tmp, "inst-dl")
        run = Run(args.installer, home, [inst], env)
        w = find_window(MAIN_TITLE)
        check(w is not None, "download: window appears")
        if w is None:
            run.wait(1)
            return
        click(w, DOWNLOAD_BOX)
        click(w, OK_BUTTON)
        end = time.time() + 10
        while time.time() < end and not read(log):
            time.sleep(0.1)
        time.sleep(1.0)
        # the title shows the progress while the window stays responsive
        title = xdotool("getwindowname", w)
        check(title.startswith("Downloaded "), "download: progress title (%r)" % title)
        screenshot("download_progress")
        click(w, CANCEL_BUTTON)
        e = find_window(ERROR_TITLE, 10)
        check(e is not None, "download: error window after Cancel")
        if e is not None:
            screenshot("download_cancelled")
            click_error_ok(e)
        status = run.wait()
        check(status == 0, "download: exit status 0 (got %r)" % (status,))
        check(read(log).decode().splitlines() == ["/slow/Emu/tamrovex_roms-2.0.11.bin"],
              "download: the fallback is not tried after Cancel")
        check(os.listdir(os.path.join(inst, "roms")) == [], "download: no ROM written")
        check(count_files(os.path.join(inst, "config"), ".cfg") == 99,
              "download: the presets are still written")
    finally:
        server.terminate()
        server.wait()


def test_forced_install_shows_each_error(args, tmp):
    # with a display, "-f" shows failures in the error window, one after
    # the other, and waits for each OK
    home = os.path.join(tmp, "home-f")
    inst = os.path.join(tmp, "inst-f")
    os.makedirs(os.path.join(inst, "roms"))
    with open(os.path.join(inst, "roms", "tamrovex_roms-2.0.11.bin"), "wb") as f:
        f.write(b"not a compressed stream")
    # the data directory is a plain file: the five user files fail
    os.makedirs(os.path.join(home, "Library", "Application Support"))
    with open(os.path.join(home, DATA_DIR), "wb") as f:
        f.write(b"x")
    run = Run(args.installer, home, ["-f", inst])
    shown = 0
    for i in range(6):
        e = find_window(ERROR_TITLE, 20)
        if e is None:
            break
        if i == 0:
            screenshot("error_window")
            check_window_class(e, "error window")
        check(run.proc.poll() is None, "-f: waits while the error window is shown")
        shown += 1
        click_error_ok(e)
        end = time.time() + 5
        while time.time() < end and window_visible(ERROR_TITLE):
            time.sleep(0.05)
    check(shown == 6, "-f: six error windows (got %d)" % shown)
    status = run.wait()
    check(status == 1, "-f: exit status 1 after failures (got %r)" % (status,))
    check(run.stderr() == "", "-f: messages shown in windows, not on stderr")
    check(count_files(os.path.join(inst, "config"), ".cfg") == 99,
          "-f: presets written after the failures")
    check(not window_visible(MAIN_TITLE), "-f: the main window is never shown")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--installer", required=True)
    p.add_argument("--close-helper", required=True)
    p.add_argument("--server", required=True)
    args = p.parse_args()
    args.installer = os.path.abspath(args.installer)
    args.close_helper = os.path.abspath(args.close_helper)
    args.server = os.path.abspath(args.server)
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run under xvfb-run")
        return 1
    tmp = tempfile.mkdtemp(prefix="tamrovex-installer-gui-")
    try:
        for t in (test_ok_installs_with_chosen_keyboard,
                  test_user_configuration_choice,
                  test_cancel_and_close_box,
                  test_cancelled_directory_chooser,
                  test_cancel_during_download,
                  test_forced_install_shows_each_error):
            print("running " + t.__name__, flush=True)
            t(args, tempfile.mkdtemp(dir=tmp))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
