#!/usr/bin/env python3
"""Writes the installer, tarnwick-VERSION-setup.exe, with makensis from
installer.nsi beside this script:

    makeInstaller.py --version V --out EXE --guide TXT --licence TXT --stage DIR FILE...

The files to install are first put into the folder DIR: the binaries as
they are, the guide and the licence as the release package holds them
(CR LF line ends, the version filled in). Every staged file gets the
package's time (see makePackage.py), since the installer stores each file's
time. makensis reads no configuration of this machine and writes nothing
else that depends on the build's time or place: the installer is the same,
byte for byte, whenever its contents are."""
import argparse
import os
import calendar
import shutil
import subprocess
import sys
from pathlib import Path

from makePackage import packageTime, windowsText

HERE = Path(__file__).resolve().parent


def stage(folder, files, guide, licence, version, when):
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for path in files:
        shutil.copyfile(path, folder / Path(path).name)
    (folder / "UserGuide.txt").write_bytes(windowsText(guide, version))
    (folder / "LICENSE.txt").write_bytes(windowsText(licence, version))
    subprocess.run([sys.executable, str(HERE / "makeIcon.py"), str(folder / "Tarnwick.ico")], check=True)
    seconds = calendar.timegm(when + (0, 0, 0))
    for staged in folder.iterdir():
        os.utime(staged, (seconds, seconds))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--guide", required=True)
    parser.add_argument("--licence", required=True)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--source", default=HERE.parent)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    staged = Path(args.stage).resolve()
    stage(staged, args.files, args.guide, args.licence, args.version, packageTime(args.source))
    out = Path(args.out).resolve()
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_name(out.name + ".part")
    partial.unlink(missing_ok=True)
    command = ["makensis", "-NOCONFIG", "-INPUTCHARSET", "UTF8", "-V2",
               "-DVERSION=" + args.version, "-DFILES=" + str(staged), "-DOUTFILE=" + str(partial),
               "-DICON=" + str(staged / "Tarnwick.ico"),
               str(HERE / "installer.nsi")]
    environment = dict(os.environ, LC_ALL="C", TZ="UTC")
    done = subprocess.run(command, env=environment)
    if done.returncode != 0 or not partial.is_file():
        partial.unlink(missing_ok=True)
        print("makensis failed (status %d)" % done.returncode, file=sys.stderr)
        return 1
    partial.replace(out)
    print("installer: %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
