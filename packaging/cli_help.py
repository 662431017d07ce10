"""Reads the help texts of tamrovex-tool and its subcommands, as the command
line library (CLI11) prints them, into a tree of commands. The man page and
the shell completions are generated from this tree, so that they list what
the program itself lists.

A help text has this layout (blocks separated by empty lines):

    DESCRIPTION LINE
    Usage: tamrovex-tool tape list [OPTIONS] images...

    Positionals:
      images TEXT ... REQUIRED    Tape images
    Options:
      -h,--help                   Print this help message and exit
      --channel INT:INT in [0 - 255]=0
                                  Channel of a sound file read as the tape signal
    Subcommands:
      list                        List the files ...

    FREE TEXT, e.g. "Exit status: ..." paragraphs and
    Example:
      tamrovex-tool tape list --channel 1 side-a.wav

An item whose name column is too wide has its description on the next,
deeply indented line. Options put into a group of their own come under the
group's name ("Sound files:") instead of "Options:"; they are options all the
same. Anything that does not fit this layout is an error, so that a change of
the library's layout is noticed at build time.
"""
import re
import subprocess

EXAMPLE_HEADING = r"^Examples?:$"
DESCRIPTION_COLUMN = 20   # a continuation line is indented at least this far


class HelpFormatError(Exception):
    pass


class Item:
    """A positional, an option or a subcommand of a help text.

    names: the option's spellings ("-o", "--output-dir"), or the one name of a
    positional or subcommand; kind: the text after the names ("TEXT=.",
    "INT:INT in [0 - 255]=0", "TEXT ... REQUIRED"; empty for flags)."""

    def __init__(self, left, description):
        first, _, rest = left.partition(" ")
        self.names = first.split(",")
        self.kind = rest.strip()
        self.description = description

    def takes_value(self):
        return self.kind != ""

    def value_type(self):
        """TEXT, INT, FLOAT ... (the first word of the kind), or ''."""
        m = re.match(r"[A-Z]+", self.kind)
        return m.group(0) if m else ""

    def is_list(self):
        return " ... " in " " + self.kind + " "


class Command:
    def __init__(self, path):
        self.path = path            # ["tamrovex-tool", "tape", "list"]
        self.description = ""
        self.usage = ""
        self.positionals = []
        self.options = []
        self.subcommands = []       # Items as listed in the help
        self.children = []          # Commands, in the same order
        self.footer = []            # ("text", [lines]) or ("examples", [lines])

    def name(self):
        return " ".join(self.path)


def _items(lines, i):
    """Reads the item lines from lines[i]; returns (items, next index)."""
    items = []
    while i < len(lines) and lines[i].startswith("  "):
        line = lines[i]
        m = re.match(r"^  (\S.*?)(?: {2,}(\S.*))?$", line)
        if not m:
            raise HelpFormatError("item line %r" % line)
        left, description = m.group(1), m.group(2)
        i += 1
        if description is None:
            if i < len(lines) and re.match(r"^ {%d,}\S" % DESCRIPTION_COLUMN,
                                           lines[i]):
                description = lines[i].strip()
                i += 1
            else:
                description = ""
        items.append(Item(left, description))
    return items, i


def _footer(lines):
    """Paragraphs of free text; "Example:"/"Examples:" starts a block of
    indented command lines."""
    blocks = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if re.match(EXAMPLE_HEADING, line):
            i += 1
            examples = []
            while i < len(lines) and lines[i].startswith("  "):
                examples.append(lines[i].strip())
                i += 1
            if not examples:
                raise HelpFormatError("an example heading without examples")
            blocks.append(("examples", examples))
            continue
        if line.startswith(" "):
            raise HelpFormatError("indented free text %r" % line)
        text = []
        while (i < len(lines) and lines[i].strip() and not lines[i].startswith(" ")
               and not re.match(EXAMPLE_HEADING, lines[i])):
            text.append(lines[i])
            i += 1
        blocks.append(("text", text))
    return blocks


def parse_help(path, text):
    cmd = Command(path)
    lines = text.rstrip("\n").split("\n")
    i = 0
    description = []
    while i < len(lines) and not lines[i].startswith("Usage: "):
        description.append(lines[i].strip())
        i += 1
    if i == len(lines):
        raise HelpFormatError("%s: no usage line" % cmd.name())
    cmd.description = " ".join(d for d in description if d)
    cmd.usage = lines[i][len("Usage: "):]
    if not cmd.usage.startswith(cmd.name()):
        raise HelpFormatError("%s: usage %r" % (cmd.name(), cmd.usage))
    i += 1
    while i < len(lines):
        if not lines[i].strip():
            i += 1
            continue
        # a heading with items below it: positionals, subcommands or options
        heading = lines[i]
        if (re.match(EXAMPLE_HEADING, heading)
                or not re.match(r"^[A-Z][^:]*:$", heading)
                or i + 1 == len(lines) or not lines[i + 1].startswith("  ")):
            break
        items, i = _items(lines, i + 1)
        if heading == "Positionals:":
            cmd.positionals = items
        elif heading == "Subcommands:":
            cmd.subcommands = items
        else:
            cmd.options += items
    cmd.footer = _footer(lines[i:])
    return cmd


def run_help(program, args):
    r = subprocess.run([program] + args + ["--help"], capture_output=True,
                       text=True, timeout=60)
    if r.returncode != 0:
        raise HelpFormatError("%s %s --help: status %d: %s"
                              % (program, " ".join(args), r.returncode, r.stderr))
    return r.stdout


def read_command_tree(program, name="tamrovex-tool"):
    """The command and, recursively, every subcommand it lists."""
    def read(path):
        cmd = parse_help(path, run_help(program, path[1:]))
        for sub in cmd.subcommands:
            cmd.children.append(read(path + [sub.names[0]]))
        return cmd
    return read([name])


def walk(cmd):
    yield cmd
    for child in cmd.children:
        yield from walk(child)
