#!/usr/bin/env python3
"""Writes the AppStream metadata: the template with its releases taken from the change log.

Usage: metainfo.py CHANGELOG.md TEMPLATE OUTPUT

A release is a heading "## [1.2.3] - YYYY-MM-DD"; under it, "### Added" and the like become
paragraphs and "- item" lines list items (an indented line goes on with the item above).
The newest release comes first, as in the change log.
"""
import re
import sys
from xml.sax.saxutils import escape

RELEASE = re.compile(r"^## \[(?P<version>[^\]]+)\](?: - (?P<date>\d{4}-\d{2}-\d{2}))?\s*$")


def releases(changelog):
    out = []
    for line in changelog.splitlines():
        m = RELEASE.match(line)
        if m:
            out.append({"version": m["version"], "date": m["date"], "blocks": []})
            continue
        if not out:
            continue
        blocks = out[-1]["blocks"]
        text = line.strip()
        if line.startswith("### "):
            blocks.append(("p", line[4:].strip()))
        elif text.startswith("- ") or text.startswith("* "):
            if not blocks or blocks[-1][0] != "ul":
                blocks.append(("ul", []))
            blocks[-1][1].append(text[2:].strip())
        elif text and blocks and blocks[-1][0] == "ul" and line[:1].isspace():
            blocks[-1][1][-1] += " " + text
        elif text:
            blocks.append(("p", text))
    return out


def render(items):
    lines = []
    for r in items:
        date = f' date="{r["date"]}"' if r["date"] else ""
        lines.append(f'    <release version="{escape(r["version"])}"{date}>')
        if r["blocks"]:
            lines.append("      <description>")
            for kind, body in r["blocks"]:
                if kind == "p":
                    lines.append(f"        <p>{escape(body)}</p>")
                else:
                    lines.append("        <ul>")
                    lines.extend(f"          <li>{escape(i)}</li>" for i in body)
                    lines.append("        </ul>")
            lines.append("      </description>")
        lines.append("    </release>")
    return "\n".join(lines)


def main(changelog_path, template_path, output_path):
    with open(changelog_path, encoding="utf-8") as f:
        found = releases(f.read())
    if not found:
        sys.exit(f"{changelog_path}: no release headings")
    with open(template_path, encoding="utf-8") as f:
        template = f.read()
    with open(output_path, "w", encoding="utf-8") as f:
        f.write(template.replace("@ORVANTA_RELEASES@", render(found)))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
