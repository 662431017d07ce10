#!/usr/bin/env python3
"""Whole-program tests of tape-editor under an X server (xvfb-run, no window
manager), driven with xdotool and checked on screenshots.

Usage: gui_editor_program.py --editor PATH --tape-tool PATH --close-helper PATH
With TAMROVEX_SCREENSHOT_DIR set, screenshots are also saved there.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# the title names the tape once one is loaded or saved
MAIN_TITLE = "^tamrovex tape editor( - .*)?$"
# widget centres, relative to their windows
LIST_X = 60
NAME_FIELD = (210, 312)
OPTIONS_BUTTON = (315, 220)
SAVE_BUTTON = (315, 195)
QUIT_BUTTON = (315, 270)
QUESTION_OK = (60, 67)
QUESTION_CANCEL = (140, 67)
ERROR_OK_X = 120              # the OK button's centre is 23 above the bottom
OPTIONS_OK = (250, 182)
SECOND_PASS_BOX = (28, 137)             # the check box's square
LOADING_CANCEL = (110, 67)
NOTES_BUTTON = (305, 382)
NOTES_OK = (380, 177)
LIST_AREA = (12, 12, 244, 266)          # x, y, w, h inside the file list
SIGNAL_PICTURE = (10, 10, 880, 359)     # x, y, w, h inside the Signal window
SIGNAL_CLOSE = (855, 407)
FAILURE_COLOUR = (214, 39, 152)
DESKTOP_ID = "org.tamrovex.TapeEditor"

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, flush=True)
    return condition


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True,
                          text=True).stdout.strip()


def find_window(title, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        out = xdotool("search", "--onlyvisible", "--name", title)
        if out:
            time.sleep(0.4)     # let the toolkit finish drawing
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


def window_visible(title):
    return bool(xdotool("search", "--onlyvisible", "--name", title))


def click(window, pos, wait=0.3):
    xdotool("mousemove", "--window", window, str(pos[0]), str(pos[1]))
    time.sleep(0.05)
    xdotool("click", "1")
    time.sleep(wait)


def geometry(window, size=False):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    if size:
        return int(values["WIDTH"]), int(values["HEIGHT"])
    return int(values["X"]), int(values["Y"])


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True)
    keep = os.environ.get("TAMROVEX_SCREENSHOT_DIR")
    if keep:
        shutil.copy(path, keep)


def pixels(png, x, y, w, h):
    """Rows of (r, g, b) tuples of a part of a screenshot."""
    raw = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                          "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)]
            for r in range(h)]


def list_lines(rows):
    """Groups the rows of the list that hold text into lines; for each line
    whether any of its text is drawn in a red colour (colour 171 of the
    map), in a green one (colour 60, a recovered file) and whether any is
    drawn in the light grey of normal text."""
    lines = []
    current = None
    for row in rows:
        ink = [p for p in row if max(p) > 90]
        if ink:
            if current is None:
                current = {"red": False, "grey": False, "green": False}
                lines.append(current)
            for r, g, b in ink:
                if r > 150 and r > g * 1.5 and r > b * 1.3:
                    current["red"] = True
                if abs(r - g) < 20 and abs(g - b) < 20 and r > 150:
                    current["grey"] = True
                if g > 90 and g > r * 1.5 and g > b * 1.5:
                    current["green"] = True
        else:
            current = None
    return lines


class Editor:
    def __init__(self, editor, args, home):
        env = dict(os.environ)
        env["HOME"] = home
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([editor] + args, env=env,
                                     stdout=subprocess.DEVNULL, stderr=self.errors)

    def wait(self, timeout=10.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def describe(self):
        status = self.proc.poll()
        self.errors.seek(0)
        text = self.errors.read().decode(errors="replace").strip()
        return ("running" if status is None else "ended with %d" % status) + \
            (", stderr: " + text if text else "")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def fltk_without_gtk(home):
    """FLTK's own file chooser instead of the GTK one, through the user's
    FLTK preferences: its name field can be typed into."""
    for d in (os.path.join(home, ".fltk", "fltk.org"),
              os.path.join(home, ".config", "fltk.org")):
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "fltk.prefs"), "w") as f:
            # the layout FLTK itself writes (a key outside a group makes
            # FLTK 1.3's reader crash)
            f.write("; FLTK preferences file format 1.0\n; vendor: fltk.org\n"
                    "; application: fltk\n\n[.]\n\n\n[./options]\n\n"
                    "FNFCUsesGTK:0\n")


def test_command_line_errors_list_and_save(args, work):
    home = os.path.join(work, "home1")
    os.makedirs(home)
    fltk_without_gtk(home)
    tapes = [os.path.join(work, n) for n in ("first.tape", "missing.tape", "cut.tape")]
    run = Editor(args.editor, [tapes[0], "", tapes[1], tapes[2],
                               os.path.join(work, "second.tape")], home)
    try:
        # the missing image: its message, then loading goes on
        err = find_window("^Error$")
        if not check(err is not None, "no error window for the missing tape "
                     "image (editor %s)" % run.describe()):
            return
        screenshot(os.path.join(work, "error-window.png"))
        check_window_class(err, "error window")
        # the message names the image, so the window has grown for it
        width, height = geometry(err, size=True)
        check(width == 240 and height > 90,
              "error window of %dx%d for a message with a path" % (width, height))
        click(err, (ERROR_OK_X, height - 23), 0.8)
        check(not window_visible("^Error$"), "error window still shown after OK")
        main = find_window(MAIN_TITLE)
        if not check(main is not None, "main window not shown (editor %s)"
                     % run.describe()):
            return
        check(xdotool("getwindowname", main) == "tamrovex tape editor - first.tape",
              "title %r" % xdotool("getwindowname", main))
        check_window_class(main, "main window")
        # the remaining images load behind the progress window
        end = time.time() + 20
        while window_visible("^Loading tape image$") and time.time() < end:
            time.sleep(0.1)
        time.sleep(0.5)
        shot = os.path.join(work, "main-window.png")
        screenshot(shot)
        mx, my = geometry(main)
        lines = list_lines(pixels(shot, mx + LIST_AREA[0], my + LIST_AREA[1],
                                  LIST_AREA[2], LIST_AREA[3]))
        # alpha, beta.bas, broken (cut off: red), gamma
        check(len(lines) == 4, "expected 4 list lines, found %d" % len(lines))
        if len(lines) == 4:
            check([ln["red"] for ln in lines] == [False, False, True, False],
                  "red lines: %s" % [ln["red"] for ln in lines])
            check([ln["grey"] for ln in lines] == [True, True, False, True],
                  "grey lines: %s" % [ln["grey"] for ln in lines])

        # the options window opens and closes
        click(main, OPTIONS_BUTTON, 0.8)
        opts = find_window("^Sound file read options$", 5.0)
        if check(opts is not None, "options window not shown"):
            screenshot(os.path.join(work, "options-window.png"))
            check_window_class(opts, "options window")
            click(opts, OPTIONS_OK, 0.5)
            check(not window_visible("^Sound file read options$"),
                  "options window still shown after OK")

        # rename the first file: select it, type, leave the field
        line_height = LIST_AREA[3] // 16
        click(main, (LIST_X, LIST_AREA[1] + line_height // 2 + 1))
        click(main, NAME_FIELD)
        xdotool("key", "ctrl+a")
        xdotool("key", "BackSpace")
        xdotool("type", "--delay", "20", "my game")
        xdotool("key", "Tab")
        time.sleep(0.5)

        # save through FLTK's chooser, then quit: no question once saved
        out = os.path.join(work, "zsaved.tape")
        click(main, SAVE_BUTTON, 0.5)
        chooser = find_window("^Select tape image file$", 10.0)
        if not check(chooser is not None, "no file chooser for Save"):
            return
        check_window_class(chooser, "file chooser")
        xdotool("mousemove", "--window", chooser, "20", "20")
        time.sleep(0.2)
        # The chooser starts in the directory of the last tape loaded (work):
        # typing the bare name avoids the name field's completion of paths
        xdotool("type", "--delay", "20", os.path.basename(out))
        xdotool("key", "Return")
        end = time.time() + 10
        while not os.path.exists(out) and time.time() < end:
            time.sleep(0.1)
        time.sleep(0.5)
        listed = subprocess.run([args.tape_tool, "list", out], capture_output=True,
                                text=True).stdout.split("\n")
        names = [ln.split()[0] for ln in listed if ln.strip()]
        check(names == ["my_game", "beta.bas", "broken", "gamma"],
              "saved tape holds %s" % names)
        # broken is damaged, and the tape cannot say so: the editor does
        check([ln.split()[2:] for ln in listed if ln.strip()][2] == ["0", "1"],
              "broken read back from the saved tape: %s" % listed[2])
        info = find_window("^Information$", 5.0)
        if check(info is not None, "no information window after saving a "
                 "damaged file (editor %s)" % run.describe()):
            screenshot(os.path.join(work, "information-window.png"))
            width, height = geometry(info, size=True)
            check(width == 240 and height > 90,
                  "information window of %dx%d for its long message"
                  % (width, height))
            click(info, (ERROR_OK_X, height - 23), 0.8)
            check(not window_visible("^Information$"),
                  "information window still shown after OK")
        check(not window_visible("^Error$"), "error window after Save")
        check(xdotool("getwindowname", main) == "tamrovex tape editor - zsaved.tape",
              "title after Save %r" % xdotool("getwindowname", main))
        # saving onto it again asks, naming the file; the question's window
        # has grown for the path, its buttons a pair in the middle
        click(main, SAVE_BUTTON, 0.5)
        chooser = find_window("^Select tape image file$", 10.0)
        if not check(chooser is not None, "no file chooser for the second Save"):
            return
        xdotool("mousemove", "--window", chooser, "20", "20")
        time.sleep(0.2)
        xdotool("type", "--delay", "20", os.path.basename(out))
        xdotool("key", "Return")
        ask = find_window("^Confirm file overwrite$", 10.0)
        if not check(ask is not None, "no overwrite question"):
            return
        screenshot(os.path.join(work, "overwrite-question.png"))
        check_window_class(ask, "overwrite question")
        width, height = geometry(ask, size=True)
        check(width > 200 and height > 90,
              "overwrite question of %dx%d for a path" % (width, height))
        ok_x = (width - 140) // 2
        click(ask, (width - ok_x - 30, height - 23), 0.8)
        check(not window_visible("^Confirm file overwrite$"),
              "overwrite question still shown after Cancel")
        screenshot(os.path.join(work, "before-quit.png"))
        click(main, QUIT_BUTTON, 0.5)
        check(not window_visible("^Confirm quit$"), "quit asked after a save")
        check(run.wait() == 0, "editor did not exit with 0 after Quit")
    finally:
        run.stop()


def test_quit_questions(args, work):
    home = os.path.join(work, "home2")
    os.makedirs(home)
    run = Editor(args.editor, [os.path.join(work, "first.tape")], home)
    try:
        main = find_window(MAIN_TITLE)
        if not check(main is not None, "main window not shown (editor %s)"
                     % run.describe()):
            return
        # Quit with the loaded (unsaved) tape: Cancel keeps the program
        click(main, QUIT_BUTTON, 0.5)
        ask = find_window("^Confirm quit$", 5.0)
        if not check(ask is not None, "Quit did not ask"):
            return
        check_window_class(ask, "quit question")
        click(ask, QUESTION_CANCEL, 0.8)
        check(not window_visible("^Confirm quit$"), "question still shown after Cancel")
        check(run.proc.poll() is None, "editor ended after Cancel")
        check(window_visible(MAIN_TITLE), "main window gone after Cancel")
        # the close box asks the same; OK quits without saving
        subprocess.run([args.close_helper, main], check=True)
        ask = find_window("^Confirm quit$", 5.0)
        if not check(ask is not None, "the close box did not ask"):
            return
        click(ask, QUESTION_OK, 0.5)
        check(run.wait() == 0, "editor did not exit with 0 after OK")
    finally:
        run.stop()


def test_second_pass_check_box(args, work):
    """The worn tape, loaded from the command line with the second pass on
    (the default), lists its file recovered, in green; the check box in the
    options window is set and a click clears it."""
    home = os.path.join(work, "home5")
    os.makedirs(home)
    run = Editor(args.editor, [os.path.join(work, "worn.tape")], home)
    try:
        main = find_window(MAIN_TITLE)
        if not check(main is not None, "main window not shown (editor %s)"
                     % run.describe()):
            return
        end = time.time() + 20
        while window_visible("^Loading tape image$") and time.time() < end:
            time.sleep(0.1)
        time.sleep(0.5)
        shot = os.path.join(work, "recovered-file.png")
        screenshot(shot)
        mx, my = geometry(main)
        lines = list_lines(pixels(shot, mx + LIST_AREA[0], my + LIST_AREA[1],
                                  LIST_AREA[2], LIST_AREA[3]))
        check([(ln["green"], ln["red"]) for ln in lines] == [(True, False)],
              "list lines (green, red): %s"
              % [(ln["green"], ln["red"]) for ln in lines])
        click(main, OPTIONS_BUTTON, 0.8)
        opts = find_window("^Sound file read options$", 5.0)
        if not check(opts is not None, "options window not shown"):
            return
        ox, oy = geometry(opts)
        box = (ox + SECOND_PASS_BOX[0] - 6, oy + SECOND_PASS_BOX[1] - 6, 12, 12)
        shot = os.path.join(work, "options-second-pass-on.png")
        screenshot(shot)
        checked = pixels(shot, *box)
        click(opts, SECOND_PASS_BOX, 0.5)
        shot = os.path.join(work, "options-second-pass-off.png")
        screenshot(shot)
        cleared = pixels(shot, *box)
        # the check mark is light on the dark square: it is gone after the
        # click
        light = lambda rows: sum(1 for row in rows for p in row if min(p) > 180)
        check(light(checked) > 4 and light(cleared) == 0,
              "check mark pixels before/after the click: %d/%d"
              % (light(checked), light(cleared)))
        click(opts, OPTIONS_OK, 0.5)
        check(not window_visible("^Sound file read options$"),
              "options window still shown after OK")
        check(run.proc.poll() is None, "editor ended (%s)" % run.describe())
    finally:
        run.stop()


def test_cancel_loading_and_notes(args, work):
    """A huge image that no reader recognises (read as raw samples, days of
    tape) is stopped with Cancel; the next image on the command line loads,
    says in a message where data of it was lost, and the notes of its file
    are shown."""
    home = os.path.join(work, "home3")
    os.makedirs(home)
    huge = os.path.join(work, "huge.bin")
    with open(huge, "wb") as f:
        f.truncate(1 << 32)
    run = Editor(args.editor, [huge, os.path.join(work, "lost.tape")], home)
    try:
        loading = find_window("^Loading tape image$")
        if not check(loading is not None, "no progress window (editor %s)"
                     % run.describe()):
            return
        time.sleep(0.5)
        screenshot(os.path.join(work, "loading-window.png"))
        click(loading, LOADING_CANCEL, 0.1)
        end = time.time() + 5
        while window_visible("^Loading tape image$") and time.time() < end:
            time.sleep(0.1)
        check(not window_visible("^Loading tape image$"),
              "progress window still shown 5 s after Cancel")
        # lost.tape lost a file: one message says so and where
        err = find_window("^Error$")
        if not check(err is not None, "no message of the data lost on "
                     "lost.tape (editor %s)" % run.describe()):
            return
        screenshot(os.path.join(work, "lost-data-window.png"))
        width, height = geometry(err, size=True)
        check(height > 90, "message window of %dx%d for the places of the "
              "data lost" % (width, height))
        click(err, (ERROR_OK_X, height - 23), 0.8)
        check(not window_visible("^Error$"), "error window still shown after OK")
        main = find_window(MAIN_TITLE)
        if not check(main is not None, "main window not shown (editor %s)"
                     % run.describe()):
            return
        time.sleep(0.5)
        shot = os.path.join(work, "after-cancel.png")
        screenshot(shot)
        mx, my = geometry(main)
        lines = list_lines(pixels(shot, mx + LIST_AREA[0], my + LIST_AREA[1],
                                  LIST_AREA[2], LIST_AREA[3]))
        # only the file of lost.tape: "b  (2 notes)"
        check(len(lines) == 1, "expected 1 list line after Cancel, found %d"
              % len(lines))
        line_height = LIST_AREA[3] // 16
        click(main, (LIST_X, LIST_AREA[1] + line_height // 2 + 1))
        click(main, NOTES_BUTTON, 0.8)
        notes = find_window("^Notes on b$", 5.0)
        if check(notes is not None, "notes window not shown"):
            screenshot(os.path.join(work, "notes-window.png"))
            click(notes, NOTES_OK, 0.5)
            check(not window_visible("^Notes on b$"), "notes window still shown after OK")
        check(run.proc.poll() is None, "editor ended (%s)" % run.describe())
    finally:
        run.stop()


def failure_columns(png, window):
    """The columns of the Signal window's picture (counted from its left
    edge) crossed by the failure line: 30 or more pixels of the failure
    colour in a band of the signal lane below its text."""
    wx, wy = geometry(window)
    x, y, w, h = SIGNAL_PICTURE
    rows = pixels(png, wx + x, wy + y + 60, w, 70)
    counts = [sum(1 for r in rows if r[c] == FAILURE_COLOUR) for c in range(w)]
    return [c for c in range(w) if counts[c] >= 30]


def count_colour(png, window, colour):
    wx, wy = geometry(window)
    x, y, w, h = SIGNAL_PICTURE
    return sum(row.count(colour) for row in pixels(png, wx + x, wy + y, w, h))


def test_signal_window(args, work):
    """A damaged recording: its file's Signal window opens on a double
    click and shows the failure; the next failure, the zoom keys and the
    wheel move it where they should, and the window follows the selection.
    A file whose image is gone, opened through the list's menu, has no
    signal to show."""
    home = os.path.join(work, "home4")
    os.makedirs(home)
    wav = os.path.join(work, "damaged.wav")
    run = Editor(args.editor, [wav], home)
    try:
        main = find_window(MAIN_TITLE)
        if not check(main is not None, "main window not shown (editor %s)"
                     % run.describe()):
            return
        end = time.time() + 20
        while window_visible("^Loading tape image$") and time.time() < end:
            time.sleep(0.1)
        time.sleep(0.5)
        line_height = LIST_AREA[3] // 16
        first_line = (LIST_X, LIST_AREA[1] + line_height // 2 + 1)
        xdotool("mousemove", "--window", main, str(first_line[0]),
                str(first_line[1]))
        time.sleep(0.05)
        xdotool("click", "--repeat", "2", "--delay", "80", "1")
        sig = find_window("^Signal of short.bas$", 5.0)
        if not check(sig is not None, "no Signal window after a double click "
                     "(editor %s)" % run.describe()):
            return
        check_window_class(sig, "Signal window")
        shot = os.path.join(work, "signal-window.png")
        screenshot(shot)
        check(count_colour(shot, sig, FAILURE_COLOUR) > 200,
              "the damaged file's signal shows no failure colour")
        # the next failure: framed with its line 40 % into the lanes
        xdotool("mousemove", "--window", sig, "400", "200")
        xdotool("key", "n")
        time.sleep(0.6)
        shot = os.path.join(work, "signal-failure.png")
        screenshot(shot)
        at_failure = failure_columns(shot, sig)
        if not check(at_failure, "no failure line after the next failure key"):
            return
        line = at_failure[0]
        check(300 < line < 450, "failure line at column %d" % line)
        # zoomed in about the middle, it moves left by a tenth of the lanes
        xdotool("key", "plus")
        time.sleep(0.6)
        screenshot(shot)
        zoomed = failure_columns(shot, sig)
        if check(zoomed, "no failure line after zooming in"):
            check(line - 110 < zoomed[0] < line - 50,
                  "zooming in moved the line from %d to %d" % (line, zoomed[0]))
            line = zoomed[0]
        # the wheel zooms about the mouse: the line under it stays
        xdotool("mousemove", "--window", sig, str(SIGNAL_PICTURE[0] + line),
                "100")
        time.sleep(0.1)
        xdotool("click", "4")
        time.sleep(0.6)
        screenshot(shot)
        wheeled = failure_columns(shot, sig)
        if check(wheeled, "no failure line after the wheel"):
            check(abs(wheeled[0] - line) <= 3,
                  "the wheel moved the line from %d to %d" % (line, wheeled[0]))
        # Home: the start of the image, leader tone far from the failure
        xdotool("key", "Home")
        time.sleep(0.6)
        screenshot(shot)
        check(not failure_columns(shot, sig), "a failure line at the start")
        # the open window follows the selection to the second file
        second_line = (LIST_X, first_line[1] + line_height)
        click(main, second_line, 0.8)
        check(find_window("^Signal of tiny.dat$", 5.0) is not None,
              "the Signal window did not follow the selection")
        click(sig, SIGNAL_CLOSE, 0.5)
        check(not window_visible("^Signal of"), "Signal window shown after Close")

        # the image gone: the first file, through the list's menu
        os.remove(wav)
        xdotool("mousemove", "--window", main, str(first_line[0]),
                str(first_line[1]))
        time.sleep(0.05)
        xdotool("click", "3")
        time.sleep(0.5)
        xdotool("mousemove_relative", "15", "10")
        time.sleep(0.1)
        xdotool("click", "1")
        sig = find_window("^Signal of short.bas$", 5.0)
        if check(sig is not None, "no Signal window from the list's menu"):
            shot = os.path.join(work, "signal-none.png")
            screenshot(shot)
            check(count_colour(shot, sig, FAILURE_COLOUR) == 0,
                  "a file without a signal shows the failure colour")
            check(count_colour(shot, sig, (255, 255, 255)) > 880 * 359 * 9 // 10,
                  "the picture of a file without a signal is not blank")
        check(run.proc.poll() is None, "editor ended (%s)" % run.describe())
    finally:
        run.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--editor", required=True)
    p.add_argument("--tape-tool", required=True)
    p.add_argument("--close-helper", required=True)
    args = p.parse_args()
    if not os.environ.get("DISPLAY"):
        print("no X display (run under xvfb-run)")
        return 1
    work = tempfile.mkdtemp(prefix="tapeedit-program-")
    try:
        subprocess.run([args.tape_tool, "make", work], check=True)
        test_command_line_errors_list_and_save(args, work)
        test_quit_questions(args, work)
        test_cancel_loading_and_notes(args, work)
        test_signal_window(args, work)
        test_second_pass_check_box(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
