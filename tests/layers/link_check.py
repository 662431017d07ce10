#!/usr/bin/env python3
"""The window toolkit stays in window code.

Every program given with --free must load neither FLTK nor X11 (libfltk*,
libX11*), as the dynamic loader resolves them (ldd, so libraries pulled in
through other libraries count too). Every program given with --window must
load both, which shows that the check finds them where they are.
"""

import argparse
import re
import subprocess
import sys

TOOLKIT = re.compile(r"^\s*(libfltk[^\s]*|libX11[^\s]*)\s", re.M)


def toolkit_libraries(program):
    out = subprocess.run(["ldd", program], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, check=True).stdout.decode()
    return sorted(set(TOOLKIT.findall(out)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--free", action="append", default=[])
    ap.add_argument("--window", action="append", default=[])
    args = ap.parse_args()
    failures = []
    for p in args.free:
        found = toolkit_libraries(p)
        if found:
            failures.append("%s links %s" % (p, ", ".join(found)))
    for p in args.window:
        found = toolkit_libraries(p)
        if not any(f.startswith("libfltk") for f in found) or \
           not any(f.startswith("libX11") for f in found):
            failures.append("%s: the check did not find FLTK and X11 in a window "
                            "program (found: %s)" % (p, ", ".join(found) or "none"))
    for f in failures:
        print(f)
    print("%d programs without the toolkit, %d window programs checked"
          % (len(args.free), len(args.window)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
