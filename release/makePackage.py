#!/usr/bin/env python3
"""Writes the release package: a ZIP archive holding one folder with the
plug-in, the depacking library, the command-line tool, the user's guide and
the licence.

    makePackage.py --version V --out ZIP --guide TXT --licence TXT FILE...

The archive is the same, byte for byte, whenever its contents are: members
in a fixed order, each with the same fixed time (SOURCE_DATE_EPOCH when set,
else the time of the source tree's last commit, else 1980-01-01), fixed
attributes and fixed compression. The texts get CR LF line ends, as Windows
programs expect, and the guide's @VERSION@ becomes the version."""
import argparse
import os
import subprocess
import sys
import time
import zipfile
from pathlib import Path

EARLIEST = 315532800  # 1980-01-01 00:00:00 UTC, the first time a ZIP archive can hold


def packageTime(source):
    stamp = os.environ.get("SOURCE_DATE_EPOCH")
    if not stamp:
        try:
            stamp = subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"], check=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            stamp = ""
    seconds = max(int(stamp) if stamp.isdigit() else EARLIEST, EARLIEST)
    return time.gmtime(seconds)[:6]


def windowsText(path, version):
    text = Path(path).read_text(encoding="utf-8").replace("@VERSION@", version)
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def member(name, when, directory=False):
    info = zipfile.ZipInfo(name, date_time=when)
    info.create_system = 0                         # MS-DOS attributes, as Windows' own archives have
    info.external_attr = 0x10 if directory else 0  # the directory bit for the folder, none for files
    info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
    return info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--guide", required=True)
    parser.add_argument("--licence", required=True)
    parser.add_argument("--source", default=Path(__file__).resolve().parent.parent)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    folder = "tarnwick-%s-win32/" % args.version
    when = packageTime(args.source)
    out = Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_name(out.name + ".part")
    with zipfile.ZipFile(partial, "w") as archive:
        archive.writestr(member(folder, when, directory=True), b"")
        for path in args.files:
            archive.writestr(member(folder + Path(path).name, when), Path(path).read_bytes(), compresslevel=9)
        archive.writestr(member(folder + "UserGuide.txt", when), windowsText(args.guide, args.version), compresslevel=9)
        archive.writestr(member(folder + "LICENSE.txt", when), windowsText(args.licence, args.version), compresslevel=9)
    partial.replace(out)
    print("release package: %s" % out)


if __name__ == "__main__":
    sys.exit(main())
