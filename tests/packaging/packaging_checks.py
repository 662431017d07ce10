#!/usr/bin/env python3
"""Checks of what installing brings beside the programs, each a test of its
own (label unit):

  desktop     both desktop entries pass desktop-file-validate; every type
              the editor's entry names is known to the desktop or to our
              type file; the icons they name are exported
  appstream   the metainfo passes appstreamcli validate
  mime        the type file gives tape images their types by content
  man         the man pages render without warnings; tamrovex-tool(1) has
              every command and option its --help lists, the other pages
              every option of theirs
  completion  bash (with and without bash-completion) and zsh complete the
              commands, options and file names that --help lists
  install     cmake --install into a temporary prefix gives the layout
  icons       the icon exporter refuses what it cannot do

Usage: packaging_checks.py CHECK --source-dir DIR --build-dir DIR
           --tool PATH --editor PATH --installer PATH
"""
import argparse
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

EDITOR_ID = "org.tamrovex.TapeEditor"
INSTALLER_ID = "org.tamrovex.ConfigInstaller"
ICON_SIZES = (32, 64, 128)

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text, flush=True)
    return condition


def run(args, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 60)
    return subprocess.run(args, **kw)


# ---- the help texts, read as a user reads them ------------------------------

def help_blocks(text):
    """{heading: [item lines]} of the blocks of items ("Positionals",
    "Options", "Subcommands", and the names of option groups)."""
    blocks, current = {}, None
    for line in text.split("\n"):
        if re.match(r"^[A-Z][^:]*:$", line) and not re.match(r"^Examples?:$", line):
            current = blocks.setdefault(line[:-1], [])
        elif current is not None and re.match(r"^  \S", line):
            current.append(line[2:])
        elif not line.startswith("  "):
            current = None
    return blocks


def help_subcommands(text):
    return [item.split()[0] for item in help_blocks(text).get("Subcommands", [])]


def help_options(text):
    """Every spelling of every option ("-o", "--output-dir")."""
    names = []
    for heading, items in help_blocks(text).items():
        if heading not in ("Positionals", "Subcommands"):
            for item in items:
                names += item.split()[0].split(",")
    return names


def command_paths(tool):
    """[(path, help text)] of the tool and every subcommand, depth first."""
    out = []

    def visit(path):
        text = run([tool] + path + ["--help"], check=True).stdout
        out.append((path, text))
        for sub in help_subcommands(text):
            visit(path + [sub])
    visit([])
    return out


# ---- desktop entries, AppStream ----------------------------------------------

def desktop_keys(path):
    keys = {}
    for line in open(path, encoding="utf-8"):
        if "=" in line and not line.startswith("["):
            k, v = line.rstrip("\n").split("=", 1)
            keys[k] = v
    return keys


def known_types(source_dir):
    types = set(open("/usr/share/mime/types").read().split())
    xml = open(os.path.join(source_dir, "packaging", "tamrovex-utilities.xml")).read()
    ours = set(re.findall(r'<mime-type type="([^"]+)"', xml))
    return types | ours, ours


def test_desktop(a):
    entries = [os.path.join(a.source_dir, "packaging", i + ".desktop")
               for i in (EDITOR_ID, INSTALLER_ID)]
    r = run(["desktop-file-validate"] + entries)
    check(r.returncode == 0 and r.stdout == "" and r.stderr == "",
          "desktop-file-validate: %d %s%s" % (r.returncode, r.stdout, r.stderr))
    editor = desktop_keys(entries[0])
    installer = desktop_keys(entries[1])
    # files from a file manager, also ones named like an option
    check(editor["Exec"] == "tape-editor -- %F", "editor Exec=%s" % editor["Exec"])
    check(installer["Exec"] == "config-installer", "installer Exec=%s"
          % installer["Exec"])
    known, ours = known_types(a.source_dir)
    listed = [t for t in editor["MimeType"].split(";") if t]
    for t in listed:
        check(t in known, "the editor's entry names an unknown type %s" % t)
    for t in ours:
        check(t in listed, "the editor's entry leaves out %s" % t)
    for t in ("audio/x-wav", "audio/flac", "audio/x-aiff", "audio/ogg",
              "audio/mpeg"):
        check(t in listed, "the editor's entry leaves out %s" % t)
    # offered, but no claim to be the default for any type
    for key in ("InitialPreference", "X-KDE-InitialPreference"):
        check(key not in editor, "the editor's entry sets %s" % key)
    for keys, icon_id in ((editor, EDITOR_ID), (installer, INSTALLER_ID)):
        check(keys["Icon"] == icon_id, "Icon=%s" % keys["Icon"])
        for size in ICON_SIZES:
            png = os.path.join(a.build_dir, "packaging", "icons", "hicolor",
                               "%dx%d" % (size, size), "apps", icon_id + ".png")
            check(os.path.isfile(png) and png_size(png) == (size, size),
                  "icon %s" % png)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def test_appstream(a):
    meta = os.path.join(a.build_dir, "packaging", EDITOR_ID + ".metainfo.xml")
    r = run(["appstreamcli", "validate", "--no-net", "--no-color", meta])
    check(r.returncode == 0, "appstreamcli validate: %d\n%s%s"
          % (r.returncode, r.stdout, r.stderr))
    text = open(meta).read()
    version = run([a.tool, "--version"]).stdout.split()[-1]
    check('<release version="%s" date="' % version in text,
          "the metainfo's release is not %s" % version)
    check("<launchable type=\"desktop-id\">%s.desktop</launchable>" % EDITOR_ID
          in text, "the metainfo launches another entry")


# ---- tape image types ---------------------------------------------------------

def tap_header_block():
    """A ZX Spectrum TAP file's first block: a standard header, 19 bytes."""
    body = bytes([0x00, 0x03]) + b"game      " + bytes([10, 0, 0, 0x80, 0, 0])
    check_byte = 0
    for b in body:
        check_byte ^= b
    return bytes([0x13, 0x00]) + body + bytes([check_byte])


def test_mime(a):
    with tempfile.TemporaryDirectory() as work:
        share = os.path.join(work, "share")
        os.makedirs(os.path.join(share, "mime", "packages"))
        shutil.copy(os.path.join(a.source_dir, "packaging", "tamrovex-utilities.xml"),
                    os.path.join(share, "mime", "packages"))
        r = run(["update-mime-database", os.path.join(share, "mime")])
        check(r.returncode == 0 and "rror" not in r.stderr,
              "update-mime-database: %s" % r.stderr)
        files = os.path.join(work, "files")
        os.makedirs(files)

        def path(name):
            return os.path.join(files, name)
        with open(path("hello.txt"), "w") as f:
            f.write("hello\n")
        run([a.tool, "tape", "build", path("native.tap"), path("hello.txt")],
            check=True)
        native = open(path("native.tap"), "rb").read()
        epte = bytearray(512)
        epte[128:160] = b"ENTERPRISE 128K TAPE FILE".ljust(32)
        tzx = b"ZXTape!\x1a\x01\x14" + bytes([0x10, 0xe8, 0x03, 0x02, 0, 0xff, 0xff])
        tap = tap_header_block() + bytes([0x03, 0x00, 0xff, 0x01, 0xfe])
        # name: (content, type)
        cases = {
            "native.tap": (native, "application/x-tamrovex-tape"),
            "native.bin": (native, "application/x-tamrovex-tape"),
            "native": (native, "application/x-tamrovex-tape"),
            "epte.tap": (bytes(epte), "application/x-epte-tape"),
            "epte.ept": (bytes(epte), "application/x-epte-tape"),
            "game.tzx": (tzx, "application/x-spectrum-tzx"),
            "tzx-named.tap": (tzx, "application/x-spectrum-tzx"),
            "zx.tap": (tap, "application/x-spectrum-tap"),
            # the content decides: a TAP file is no native tape by its name
            "zx-named.tape": (tap, "application/x-spectrum-tap"),
            # a native tape's signature one byte off is no native tape
            "off-by-one.tap": (b"\x00" + native[:100], "application/x-spectrum-tap"),
            "data.bin": (b"\x00\x02\x75\xcd\x72\x1c\x44\x51\x26" + bytes(100),
                         "application/octet-stream"),
        }
        for name, (content, _) in cases.items():
            if name != "native.tap":
                with open(path(name), "wb") as f:
                    f.write(content)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "home"),
                   XDG_DATA_DIRS=share + ":/usr/share")
        for name, (_, expected) in cases.items():
            r = run(["gio", "info", "-a", "standard::content-type", path(name)],
                    env=env)
            m = re.search(r"standard::content-type: (\S+)", r.stdout)
            got = m.group(1) if m else r.stderr.strip()
            check(got == expected, "%s: %s, not %s" % (name, got, expected))


# ---- man pages ----------------------------------------------------------------

def render(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    r = run(["man", "--warnings", "-l", page], env=env)
    check(r.returncode == 0 and r.stderr == "",
          "%s: man status %d, warnings %r" % (page, r.returncode, r.stderr))
    # groff's hyphen and minus characters as the ASCII ones
    return r.stdout.replace("\u2010", "-").replace("\u2212", "-")


def man_sections(text):
    """{"tamrovex-tool tape list": its text} of the pages' sub-sections."""
    sections, name = {}, None
    for line in text.split("\n"):
        m = re.match(r"^   (\S.*)$", line)
        if m:
            name = m.group(1)
            sections[name] = ""
        elif name is not None:
            if re.match(r"^\S", line):
                name = None
            else:
                sections[name] += line + "\n"
    return sections


def test_man(a):
    man_dir = os.path.join(a.build_dir, "packaging", "man")
    pages = {p: os.path.join(man_dir, p + ".1.gz")
             for p in ("tamrovex-tool", "tape-editor", "config-installer")}
    for program, page in pages.items():
        check(gzip.open(page).read().startswith(b".\\\" DO NOT MODIFY"),
              "%s is not the generated page" % page)
    tool_text = render(pages["tamrovex-tool"])
    check(re.search(r"^NAME\n +tamrovex-tool +- ", tool_text, re.M) is not None,
          "tamrovex-tool(1) has no NAME line")
    sections = man_sections(tool_text)
    paths = command_paths(a.tool)
    check(len(paths) > 5, "only %d commands found" % len(paths))
    for path, text in paths:
        if not path:
            for opt in help_options(text):
                check(opt in tool_text.split("COMMANDS")[0],
                      "tamrovex-tool(1) lacks the option %s" % opt)
            continue
        name = " ".join(["tamrovex-tool"] + path)
        if not check(name in sections, "tamrovex-tool(1) lacks %s" % name):
            continue
        body = sections[name]
        for opt in help_options(text):
            if opt not in ("-h", "--help"):
                check(re.search(r"(^|[\s,])%s\b" % re.escape(opt), body, re.M)
                      is not None, "%s: the option %s is not described" % (name, opt))
        for sub in help_subcommands(text):
            check(re.search(r"^ +%s\b" % sub, body, re.M) is not None,
                  "%s: the command %s is not listed" % (name, sub))
    for program, binary in (("tape-editor", a.editor),
                            ("config-installer", a.installer)):
        text = render(pages[program])
        usage = run([binary, "--help"]).stdout
        for opt in sorted(set(re.findall(r"^  (-[-\w]*)", usage, re.M))):
            check(re.search(r"^ {7}%s(\s|$)" % re.escape(opt), text, re.M)
                  is not None, "%s(1) lacks the option %s" % (program, opt))
        check("SEE ALSO" in text, "%s(1) has no SEE ALSO" % program)


# ---- shell completions ---------------------------------------------------------

BASH_DRIVER = r'''
cd "$1"
[ "$2" = with ] && source /usr/share/bash-completion/bash_completion
source "$3"
while IFS= read -r words && IFS= read -r COMP_LINE; do
    eval "COMP_WORDS=($words)"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tamrovex_tool
    printf '%s\n' "${COMPREPLY[*]}"
done
'''


def bash_complete(script, cwd, with_framework, cases):
    """The words bash offers for each case (a list of words, the last being
    completed), with or without the bash-completion framework loaded."""
    def line(words):
        # as typed: no spaces around the '=' that bash splits words at
        return " ".join(words).replace(" = ", "=").replace(" =", "=")
    lines = "\n".join(" ".join("'%s'" % w for w in words) + "\n" + line(words)
                      for words in cases)
    r = run(["bash", "--norc", "-c", BASH_DRIVER, "bash", cwd,
             "with" if with_framework else "without", script],
            input=lines + "\n")
    check(r.returncode == 0 and r.stderr == "", "bash: %s" % r.stderr)
    out = r.stdout.split("\n")
    return [set(out[i].split()) if i < len(out) else None
            for i in range(len(cases))]


ZSH_DRIVER = r'''
zmodload zsh/zpty
zpty z 'PS1="%% " TERM=dumb zsh -f -i'
zpty -w z "fpath=($1 \$fpath); cd $2"'; autoload -U compinit; compinit -u -D
zstyle ":completion:*" list-separator ""; setopt nobeep nolistbeep
unsetopt listtypes; LISTMAX=10000
show-buffer() { zle -I; print -r -- "BUFFER-MARK[$BUFFER]"; }
zle -N show-buffer; bindkey "\e[99~" show-buffer
editor-ready() { print -r -- "EDITOR-MARK-$((6*7))"; }
zle -N editor-ready; bindkey "\e[98~" editor-ready; echo READY-MARK-$((6*7))'
zpty -r z out '*READY-MARK-42*'
# Keys typed before the line editor has taken the terminal again go through
# the terminal's own line editing, which echoes the Tab and the key sequence
# as they are and kills the line on Ctrl-U. So each line is typed only once
# the editor has run a widget of its own: a key sequence typed earlier waits
# in the terminal until the editor reads it. (That widget prints without
# zle -I, which gives the terminal back to its own line editing for a moment.)
wait-for-editor() {
  zpty -w -n z $'\e[98~'
  zpty -r z ready '*EDITOR-MARK-42*'
}
wait-for-editor
while IFS= read -r line; do
  zpty -w -n z "$line"$'\t'$'\e[99~'$'\C-u'"echo END-MARK-\$((6*7))"$'\n'
  zpty -r z out '*END-MARK-42*'
  print -r -- "${${out//$'\r'/}//$'\n'/<NL>}"
  wait-for-editor
done
zpty -d z
'''


def zsh_complete(fn_dir, cwd, cases):
    """What zsh shows after Tab for each line: the words of the listing and
    the line as completed."""
    r = run(["zsh", "-f", "-c", ZSH_DRIVER, "zsh", fn_dir, cwd],
            input="\n".join(cases) + "\n", timeout=30)
    check(r.returncode == 0, "zsh: %s" % r.stderr)
    results = []
    for out in r.stdout.split("\n")[:len(cases)]:
        lines = [re.sub(r"\x1b\[[?0-9;]*[a-zA-Z]", "", s) for s in out.split("<NL>")]
        words = set()
        buffer = ""
        for s in lines:
            m = re.search(r"BUFFER-MARK\[(.*)\]", s)
            if m:
                # the line as completed, printed by the widget bound to a key
                # sequence of its own
                # (the screen is not redrawn while typed keys are waiting,
                # so what it shows depends on timing)
                buffer = m.group(1).rstrip()
            elif "END-MARK" in s:
                # the marker as typed, and its output: only the output
                # says "END-MARK-42", so a line that zle draws twice
                # while it waits cannot end the read early
                continue
            elif s and not s.startswith(("%", "#", "END-MARK")):
                words.add(s.split()[0])
        results.append((words, buffer))
    return results


def test_completion(a):
    comp_dir = os.path.join(a.build_dir, "packaging", "completion")
    script = os.path.join(comp_dir, "tamrovex-tool")
    check("do not edit" in open(script).read(), "the bash script is not generated")
    paths = command_paths(a.tool)
    with tempfile.TemporaryDirectory() as cwd:
        for name in ("a.wav", "b.tap", "-odd.wav"):
            open(os.path.join(cwd, name), "w").close()
        os.mkdir(os.path.join(cwd, "outdir"))
        files = {"a.wav", "b.tap", "-odd.wav", "outdir"}
        T = "tamrovex-tool"
        # words (the last one completed): what is offered
        cases = [
            ([T, "tape", "li"], {"list"}),
            ([T, "tape", "list", "--ch"], {"--channel", "--check"}),
            ([T, "tape", "list", ""], files),
            ([T, "tape", "list", "a.wav", ""], files),
            ([T, "tape", "list", "-"], set(help_options(dict(
                (tuple(p), t) for p, t in paths)[("tape", "list")]))),
            ([T, "tape", "list", "--", "-"], {"-odd.wav"}),
            ([T, "tape", "list", "--channel", ""], set()),
            ([T, "tape", "list", "--channel", "1", ""], files),
            ([T, "tape", "extract", "-o", ""], {"outdir"}),
            ([T, "tape", "extract", "--output-dir", "=", ""], {"outdir"}),
            ([T, "tape", "extract", "--output-dir", "=", "o"], {"outdir"}),
            ([T, "tape", "extract", "a.wav", ""], set()),     # file numbers
            ([T, "tape", "render", "--rate", "44100", "a.wav", ""], files),
            ([T, "tape", "render", "a.wav", "b.wav", ""], set()),
            ([T, "tape", "build", "--name", "x", "t.tap", "a", ""], files),
            ([T, "compress", "-f", ""], files),
            ([T, "state", "dump", "b"], {"b.tap"}),
            ([T, "nosuch", ""], set()),
        ]
        # every command: its subcommands after it, its options after '-'
        for path, text in paths:
            subs = help_subcommands(text)
            if subs:
                cases.append(([T] + path + [""], set(subs)))
            cases.append(([T] + path + ["-"], set(help_options(text))))
        for framework in (True, False):
            got = bash_complete(script, cwd, framework, [c[0] for c in cases])
            for (words, expected), offered in zip(cases, got):
                # without the framework, a directory is offered as it is
                check(offered == expected, "bash%s: %s offers %s, not %s"
                      % ("" if framework else " (plain)", words, offered, expected))
        zsh_cases = [
            ("tamrovex-tool ", help_subcommands(paths[0][1]), None),
            ("tamrovex-tool tape ", ["list", "extract", "build", "convert", "render"], None),
            ("tamrovex-tool tape list --", ["--check", "--channel", "--min-freq"], None),
            ("tamrovex-tool tape extract -o ", None, "tamrovex-tool tape extract -o outdir/"),
            ("tamrovex-tool state dump b", None, "tamrovex-tool state dump b.tap"),
            ("tamrovex-tool tape render --rate ", [], "tamrovex-tool tape render --rate"),
        ]
        got = zsh_complete(comp_dir, cwd, [c[0] for c in zsh_cases])
        for (line, words, buffer), (listed, completed) in zip(zsh_cases, got):
            if words is not None:
                check(set(words) <= listed and not (listed & files),
                      "zsh: %r lists %s" % (line, sorted(listed)))
            if buffer is not None:
                check(completed == buffer, "zsh: %r completes to %r" % (line, completed))


# ---- the install layout --------------------------------------------------------

LAYOUT = """
bin/config-installer
bin/tamrovex-tool
bin/tape-editor
share/applications/org.tamrovex.ConfigInstaller.desktop
share/applications/org.tamrovex.TapeEditor.desktop
share/bash-completion/completions/tamrovex-tool
share/doc/tamrovex-utilities/LICENSE
share/doc/tamrovex-utilities/README.md
share/icons/hicolor/128x128/apps/org.tamrovex.ConfigInstaller.png
share/icons/hicolor/128x128/apps/org.tamrovex.TapeEditor.png
share/icons/hicolor/32x32/apps/org.tamrovex.ConfigInstaller.png
share/icons/hicolor/32x32/apps/org.tamrovex.TapeEditor.png
share/icons/hicolor/64x64/apps/org.tamrovex.ConfigInstaller.png
share/icons/hicolor/64x64/apps/org.tamrovex.TapeEditor.png
share/man/man1/config-installer.1.gz
share/man/man1/tamrovex-tool.1.gz
share/man/man1/tape-editor.1.gz
share/metainfo/org.tamrovex.TapeEditor.metainfo.xml
share/mime/packages/tamrovex-utilities.xml
share/zsh/site-functions/_tamrovex-tool
""".split()


def installed_files(prefix):
    out = []
    for root, _, names in os.walk(prefix):
        out += [os.path.relpath(os.path.join(root, n), prefix) for n in names]
    return sorted(out)


def test_install(a):
    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "x")
        r = run(["cmake", "--install", a.build_dir, "--prefix", prefix])
        check(r.returncode == 0, "cmake --install: %s" % r.stderr)
        zsh = run(["cmake", "-L", "-N", a.build_dir]).stdout
        layout = list(LAYOUT)
        if "TAMROVEX_ZSH_COMPLETION_DIR:STRING=share/zsh/site-functions" not in zsh:
            layout = [p for p in layout if "zsh" not in p]
        got = installed_files(prefix)
        if "zsh" not in " ".join(layout):
            got = [p for p in got if "zsh" not in p]
        check(got == sorted(layout), "installed:\n  %s" % "\n  ".join(got))
        for p in ("bin/tamrovex-tool", "bin/tape-editor", "bin/config-installer"):
            check(os.access(os.path.join(prefix, p), os.X_OK), p + " not executable")
        r = run([os.path.join(prefix, "bin", "tamrovex-tool"), "--version"])
        check(r.returncode == 0, "the installed tamrovex-tool does not run")
        # the Debian files only with their component, as the package has them
        r = run(["cmake", "--install", a.build_dir, "--prefix", prefix,
                 "--component", "debian"])
        doc = os.path.join(prefix, "share", "doc", "tamrovex-utilities")
        check(sorted(os.listdir(doc)) == ["LICENSE", "README.md", "README.md.gz",
                                          "changelog.Debian.gz", "copyright"],
              "the debian component: %s" % sorted(os.listdir(doc)))
        # the README as Debian ships it: compressed, without a name or time
        with open(os.path.join(doc, "README.md.gz"), "rb") as f:
            packed = f.read()
        with open(os.path.join(doc, "README.md"), "rb") as f:
            check(gzip.decompress(packed) == f.read(), "README.md.gz is not README.md")
        check(packed[3] & 0x08 == 0 and packed[4:8] == bytes(4),
              "README.md.gz keeps a name or time")
        log = gzip.open(os.path.join(doc, "changelog.Debian.gz")).read().decode()
        version = run([a.tool, "--version"]).stdout.split()[-1]
        check(log.startswith("tamrovex-utilities (%s-" % version),
              "the changelog's first line: %s" % log.split("\n")[0])
        check("@" not in log.split("\n")[0], "an unfilled changelog")


def test_icons(a):
    exporter = os.path.join(a.build_dir, "packaging", "export_icon")
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "i.png")
        for args in (["4", "32"], ["-1", "32"], ["0", "33"], ["0", "16"],
                     ["0", "544"], ["0", "x"], ["0"]):
            r = run([exporter] + args + [out])
            check(r.returncode == 2 and not os.path.exists(out),
                  "export_icon %s: status %d" % (args, r.returncode))
        r = run([exporter, "0", "32", os.path.join(work, "missing", "i.png")])
        check(r.returncode == 1 and "cannot write" in r.stderr,
              "export_icon into a missing directory: %d %s" % (r.returncode, r.stderr))
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for n in range(4):
            r = run([exporter, str(n), "96", out], env=env)
            check(r.returncode == 0 and png_size(out) == (96, 96),
                  "icon %d at 96 pixels without a display" % n)


CHECKS = {"desktop": test_desktop, "appstream": test_appstream, "mime": test_mime,
          "man": test_man, "completion": test_completion, "install": test_install,
          "icons": test_icons}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("check", choices=sorted(CHECKS))
    for opt in ("--source-dir", "--build-dir", "--tool", "--editor", "--installer"):
        p.add_argument(opt, required=True)
    a = p.parse_args()
    CHECKS[a.check](a)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
