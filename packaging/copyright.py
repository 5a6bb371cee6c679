#!/usr/bin/env python3
"""Writes the package's machine-readable copyright file (Debian's copyright format 1.0).

It covers the program itself, every npm package that the front end bundles (as
license-checker-rseidelsohn lists them from the front end's installed production
dependencies, each with its own licence file) and the header libraries from
Debian that are compiled into the program (from their packages' own copyright
files). Usage:
  copyright.py LICENSES_JSON FRONTEND_DIR OUTPUT [HEADER...]
HEADER is the installed header folder of each compiled-in library (dpkg names its package).
"""
import json
import re
import subprocess
import sys
from pathlib import Path

# SPDX identifiers as the copyright format names them. A licence that is not here
# stops the build, so that a new one is looked at before it ships.
DEP5_NAMES = {
    "MIT": "Expat",
    "ISC": "ISC",
    "0BSD": "0BSD",
    "BSD-2-Clause": "BSD-2-clause",
    "BSD-3-Clause": "BSD-3-clause",
    "Apache-2.0": "Apache-2.0",
    "CC0-1.0": "CC0-1.0",
    "BlueOak-1.0.0": "BlueOak-1.0.0",
    "Unlicense": "Unlicense",
}
# Licences Debian ships in /usr/share/common-licenses: referred to, not copied.
COMMON_LICENSES = {"Apache-2.0", "CC0-1.0"}
COPYRIGHT_LINE = re.compile(r"^\s*(?:copyright\b|\(c\)|©)", re.IGNORECASE)


def field_text(text):
    """A multi-line field value: every line indented, empty lines as '.'."""
    lines = [line.rstrip() for line in text.strip("\n").splitlines()]
    return "\n".join(" " + (line.strip() and line or ".") for line in lines)


def dep5_license(expression):
    def name(token):
        if token in ("OR", "AND"):
            return token.lower()
        if token not in DEP5_NAMES:
            sys.exit(f"copyright.py: no copyright-format name for the licence {token!r}")
        return DEP5_NAMES[token]
    tokens = re.findall(r"[()]|[^\s()]+", expression)
    return " ".join(name(t) for t in tokens if t not in "()")


def npm_paragraphs(listing, frontend):
    paragraphs = []
    for package, info in sorted(json.loads(Path(listing).read_text()).items()):
        licenses = info.get("licenses")
        if isinstance(licenses, list):
            licenses = " OR ".join(licenses)
        if not licenses or not info.get("licenseFile"):
            sys.exit(f"copyright.py: {package} names no licence or licence file")
        license_file = Path(frontend) / info["licenseFile"]
        text = license_file.read_text(errors="replace")
        holders = list(dict.fromkeys(line.strip() for line in text.splitlines() if COPYRIGHT_LINE.match(line)))
        if not holders:
            holders = [info.get("publisher") or f"The authors of {package}"]
        module = Path(info["path"]).resolve().relative_to(Path(frontend).resolve())
        name = dep5_license(licenses)
        body = text
        if name in COMMON_LICENSES:
            body = f"On Debian systems the full text is in /usr/share/common-licenses/{name}."
        comment = f"npm package {package}"
        if info.get("repository"):
            comment += f", {info['repository']}"
        paragraphs.append(
            f"Files: frontend/{module}/*\n"
            f"Copyright:\n{field_text(chr(10).join(holders))}\n"
            f"License: {name}\n{field_text(body)}\n"
            f"Comment: {comment}, bundled into the program's embedded front end.")
    return paragraphs


def parse_deb822(text):
    """The paragraphs of a copyright file as lists of (field, value) pairs."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields = []
        for line in block.splitlines():
            if line.startswith((" ", "\t")) and fields:
                fields[-1][1].append(line[1:])
            elif ":" in line:
                key, value = line.split(":", 1)
                fields.append((key.strip(), [value.strip()]))
        paragraphs.append({k.lower(): v for k, v in fields})
    return paragraphs


def debian_paragraphs(headers):
    """The main paragraph of each compiled-in library's Debian copyright file, and
    the standalone licence texts it names."""
    files, licenses = [], {}
    for header in headers:  # a folder such as /usr/include/nlohmann
        owner = subprocess.run(["dpkg-query", "-S", header], check=True, capture_output=True, text=True).stdout
        package = re.split(r"[:,]", owner, maxsplit=1)[0].strip()
        copyright_file = Path("/usr/share/doc") / package / "copyright"
        paragraphs = parse_deb822(copyright_file.read_text())
        if not paragraphs or "format" not in paragraphs[0]:
            sys.exit(f"copyright.py: {copyright_file} is not in the machine-readable format")
        main = next((p for p in paragraphs if p.get("files", [""])[0].split() == ["*"]), None)
        if main is None or "copyright" not in main or "license" not in main:
            sys.exit(f"copyright.py: {copyright_file} has no paragraph for all its files")
        name = main["license"][0]
        text = "\n".join(main["license"][1:])
        if not text.strip():
            standalone = next((p for p in paragraphs if "files" not in p and p.get("license", [""])[0] == name), None)
            if standalone is None:
                sys.exit(f"copyright.py: {copyright_file} has no text for the licence {name}")
            text = "\n".join(standalone["license"][1:])
        licenses.setdefault(name, text)
        holders = "\n".join(line.strip() for line in main["copyright"] if line.strip())
        files.append(
            f"Files: {Path(header).relative_to('/')}/*\n"
            f"Copyright:\n{field_text(holders)}\n"
            f"License: {name}\n"
            f"Comment: Compiled into the program from the Debian package {package}.")
    standalone = [f"License: {name}\n{field_text(text)}" for name, text in licenses.items()]
    return files, standalone


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    listing, frontend, output, headers = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    header = (
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: orvanta\n"
        "Upstream-Contact: Orvanta <support@orvanta.app>\n"
        "Source: https://orvanta.app/")
    project = (
        "Files: *\n"
        "Copyright: Orvanta\n"
        "License: LicenseRef-proprietary\n"
        " Copyright Orvanta. All rights reserved.\n"
        " .\n"
        " Orvanta is not free software: it may be used as distributed, but not\n"
        " changed or passed on without Orvanta's permission. The components\n"
        " listed below keep their own licences.")
    files, standalone = debian_paragraphs(headers)
    paragraphs = [header, project, *files, *npm_paragraphs(listing, frontend), *standalone]
    Path(output).write_text("\n\n".join(paragraphs) + "\n")


if __name__ == "__main__":
    main()
