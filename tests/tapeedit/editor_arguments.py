#!/usr/bin/env python3
"""tape-editor's command line: --help and --version print without a display,
a word that starts with '-' before "--" is refused, after "--" such a word
is opened as an image, and without a display the editor ends with status 3
and a message naming the display.

Usage: editor_arguments.py --editor PATH [--tape-tool PATH ]
Without --tape-tool only the checks that need no display run; with it, an
X server must be given in DISPLAY (xvfb-run).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, flush=True)
    return condition


def run_without_display(editor, args, display=None):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    if display is not None:
        env["DISPLAY"] = display
    return subprocess.run([editor] + args, env=env, capture_output=True,
                          text=True, timeout=20)


def test_no_display(editor):
    # DISPLAY unset, empty, or naming a server that does not answer
    cases = [(None, "(DISPLAY is not set)"), ("", "(DISPLAY is not set)"),
             ("127.0.0.1:9999", "'127.0.0.1:9999'")]
    for display, named in cases:
        r = run_without_display(editor, ["--", "a.tape"], display)
        check(r.returncode == 3, "DISPLAY=%r: status %d" % (display, r.returncode))
        check(r.stderr == "tape-editor: cannot open display %s\n" % named,
              "DISPLAY=%r: stderr %r" % (display, r.stderr))
        check(r.stdout == "", "DISPLAY=%r: stdout %r" % (display, r.stdout))


def test_texts_and_refusals(editor):
    usage = "Usage: tape-editor [--help] [--version] [--] [IMAGE...]\n"
    cases = [
        # arguments, exit status, start of stdout, stderr
        (["--help"], 0, usage, ""),
        (["--version"], 0, "tape-editor ", ""),
        # --help wins over a refused word and over images
        (["-x", "--help", "a.tape"], 0, usage, ""),
        (["-x"], 2, "", "tape-editor: unknown option '-x'\n" + usage),
        (["-odd.tape"], 2, "", "tape-editor: unknown option '-odd.tape'\n" + usage),
        (["a.tape", "-"], 2, "", "tape-editor: unknown option '-'\n" + usage),
        (["--helpx"], 2, "", "tape-editor: unknown option '--helpx'\n" + usage),
    ]
    for args, status, out, err in cases:
        r = run_without_display(editor, args)
        check(r.returncode == status, "%s: status %d" % (args, r.returncode))
        check(r.stdout.startswith(out), "%s: stdout %r" % (args, r.stdout))
        check(r.stderr.startswith(err), "%s: stderr %r" % (args, r.stderr))
    version = run_without_display(editor, ["--version"]).stdout
    check(version.count("\n") == 1 and len(version.split()) == 2,
          "version line %r" % version)
    r = subprocess.run([editor, "--help"], stdout=open("/dev/full", "w"),
                       timeout=20)
    check(r.returncode == 1, "--help into a full disk: status %d" % r.returncode)


def find_window(title, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                              title], capture_output=True, text=True).stdout
        if out.split():
            return out.split()[0]
        time.sleep(0.1)
    return None


def test_image_named_like_an_option(args, work):
    subprocess.run([args.tape_tool, "make", work], check=True)
    odd = os.path.join(work, "-odd.tape")
    shutil.copy(os.path.join(work, "first.tape"), odd)
    env = dict(os.environ, HOME=work)
    proc = subprocess.Popen([args.editor, "--", "-odd.tape"], cwd=work, env=env,
                            stderr=subprocess.PIPE)
    try:
        # the title names an image only once its files are in the list
        main = find_window("^tamrovex tape editor - -odd.tape$")
        check(main is not None, "no window titled after -odd.tape")
        shot = os.environ.get("TAMROVEX_SCREENSHOT_DIR")
        if main and shot:
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root",
                            os.path.join(shot, "editor-odd-name.png")])
        check(proc.poll() is None, "editor ended with %s" % proc.poll())
    finally:
        # the loaded tape is unsaved, so closing would ask: end it here
        if proc.poll() is None:
            proc.kill()
        err = proc.communicate()[1].decode(errors="replace")
        check(err == "", "editor stderr %r" % err)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--editor", required=True)
    p.add_argument("--tape-tool")
    args = p.parse_args()
    if args.tape_tool:
        with tempfile.TemporaryDirectory() as work:
            test_image_named_like_an_option(args, work)
    else:
        test_texts_and_refusals(args.editor)
        test_no_display(args.editor)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
