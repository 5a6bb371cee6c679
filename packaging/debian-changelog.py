#!/usr/bin/env python3
"""Writes the package's change log in Debian's format from CHANGELOG.md (the same
releases as the AppStream metadata). A release without a date (not yet released)
is left out.

Usage: debian-changelog.py CHANGELOG.md PACKAGE MAINTAINER OUTPUT
"""
import sys
import textwrap
from datetime import datetime, timezone
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
from metainfo import releases  # noqa: E402


def wrapped(text, first, rest):
    return textwrap.fill(text, width=79, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False)


def entry(package, maintainer, release):
    lines = [f"{package} ({release['version']}) unstable; urgency=medium", ""]
    for kind, value in release["blocks"]:
        if kind == "p":
            lines.append(wrapped(value + ("" if value.endswith((".", ":")) else ":"), "  * ", "    "))
        else:
            lines.extend(wrapped(item, "    - ", "      ") for item in value)
    if len(lines) == 2:
        lines.append("  * Release.")
    when = datetime.strptime(release["date"], "%Y-%m-%d").replace(tzinfo=timezone.utc)
    lines += ["", f" -- {maintainer}  {when.strftime('%a, %d %b %Y %H:%M:%S +0000')}"]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    changelog, package, maintainer, output = sys.argv[1:]
    text = Path(changelog).read_text(encoding="utf-8")
    entries = [entry(package, maintainer, r) for r in releases(text) if r["date"]]
    if not entries:
        sys.exit("debian-changelog.py: CHANGELOG.md names no dated release")
    Path(output).write_text("\n\n".join(entries) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
