#!/usr/bin/env python3
"""The parts of tamrovex-tool(1) that help2man cannot make by itself.

    tool_manual.py help PROGRAM --help|--version
        What help2man reads as the program's help: the top-level --help with
        each example line marked as such ("  $ "), so that the examples keep
        their lines instead of being filled into one paragraph.
    tool_manual.py commands PROGRAM OUTPUT
        A help2man include file with the section COMMANDS: every subcommand
        with its usage, arguments, options and examples, read from its own
        --help.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cli_help  # noqa: E402


def roff_text(s):
    """Text for a roff line: backslashes escaped, a leading '.' or "'"
    protected."""
    s = s.replace("\\", "\\e")
    if s.startswith(".") or s.startswith("'"):
        s = "\\&" + s
    return s


def roff_dashes(s):
    return roff_text(s).replace("-", "\\-")


def bold(s):
    return "\\fB" + roff_dashes(s) + "\\fR"


def italic(s):
    return "\\fI" + roff_dashes(s) + "\\fR"


def help_for_help2man(program, option):
    if option == "--version":
        out = subprocess.run([program, "--version"], capture_output=True,
                             text=True, check=True).stdout
        sys.stdout.write(out)
        return
    cmd = cli_help.parse_help(["tamrovex-tool"], cli_help.run_help(program, []))
    text = cli_help.run_help(program, [])
    out = []
    for line in text.split("\n"):
        if re.match(r"^Examples?:$", line):
            out.append("")      # help2man starts the EXAMPLES section here
            out.append(line)
        elif line.startswith("  ") and any(
                kind == "examples" and line.strip() in lines
                for kind, lines in cmd.footer):
            out.append("  $ " + line.strip())
        else:
            out.append(line)
    sys.stdout.write("\n".join(out))


def item_lines(item, positional):
    name = ", ".join(item.names)
    tag = italic(name) if positional else ", ".join(bold(n) for n in item.names)
    if item.kind:
        tag += " " + roff_dashes(item.kind)
    return [".TP", tag, roff_text(item.description)]


def command_section(cmd):
    out = ['.SS "%s"' % roff_dashes(cmd.name()), roff_text(cmd.description),
           ".PP", ".B " + roff_dashes(cmd.name()),
           roff_dashes(cmd.usage[len(cmd.name()):].strip())]
    if cmd.positionals:
        out += [".PP", "Arguments:"]
        for p in cmd.positionals:
            out += item_lines(p, True)
    options = [o for o in cmd.options if "--help" not in o.names]
    if options:
        out += [".PP", "Options:"]
        for o in options:
            out += item_lines(o, False)
    if cmd.subcommands:
        out += [".PP", "Commands:"]
        for s in cmd.subcommands:
            out += [".TP", bold(s.names[0]), roff_text(s.description)]
    for kind, lines in cmd.footer:
        if kind == "examples":
            out += [".PP", "Example%s:" % ("s" if len(lines) > 1 else ""),
                    ".RS", ".nf"]
            out += [roff_dashes(line) for line in lines]
            out += [".fi", ".RE"]
        else:
            out += [".PP"] + [roff_text(line) for line in lines]
    return out


def commands_include(program, output):
    root = cli_help.read_command_tree(program)
    out = ["[COMMANDS]",
           "Every command also takes " + bold("-h") + ", " + bold("--help")
           + ", which prints its help and exits."]
    for cmd in cli_help.walk(root):
        if cmd is not root:
            out += command_section(cmd)
    with open(output, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "help":
        help_for_help2man(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "commands":
        commands_include(sys.argv[2], sys.argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
