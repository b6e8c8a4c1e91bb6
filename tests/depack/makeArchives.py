#!/usr/bin/env python3
"""Writes archives made by Python's own zipfile and gzip writers and by the
Info-ZIP zip program into a folder, beside the module they hold, so that the
depacker is checked against writers that are not ours."""
import gzip
import io
import random
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path


class Unseekable(io.RawIOBase):
    """A write-only stream without seek: zipfile then streams each member and
    puts its CRC and sizes in a data descriptor after the data."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def payload():
    rng = random.Random(1234)
    body = bytearray(b"IMPM" + b"Packed tune".ljust(26, b"\0"))
    for block in range(64):
        body += bytes(rng.randrange(256) for _ in range(256))
        body += bytes([block]) * 512
    return bytes(body)


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    module = payload()
    readme = b"Not the module, but larger than it.\n" * 4000
    (out / "payload.it").write_bytes(module)

    with zipfile.ZipFile(out / "deflated.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", readme)
        z.writestr("music/", b"")
        z.writestr("music/Packed.IT", module)
    with zipfile.ZipFile(out / "stored.zip", "w", zipfile.ZIP_STORED) as z:
        z.writestr("Packed.it", module)
    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("packed.it", "w") as member:
            member.write(module)
    (out / "streamed.zip").write_bytes(bytes(stream.data))
    with zipfile.ZipFile(out / "largest.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("notes.txt", b"short")
        z.writestr("tune.bin", module)
    with open(out / "named.gz", "wb") as raw:
        with gzip.GzipFile(filename="packed.it", mode="wb", fileobj=raw, mtime=0) as g:
            g.write(module)

    # Forms that gzip and unzip accept and that writers make: 65,535 entries,
    # the most an archive holds without ZIP64 records (zipfile writes none
    # up to there); gzip members concatenated, by zipfile's neighbour and by
    # the gzip program; zero padding and other bytes after the last member.
    with zipfile.ZipFile(out / "entries65535.zip", "w", zipfile.ZIP_STORED) as z:
        for i in range(65534):
            z.writestr(zipfile.ZipInfo("notes/%05d.txt" % i), b"x")
        z.writestr("Packed.it", module)
    half = len(module) // 2
    one = gzip.compress(module, mtime=0)
    (out / "concatenated.gz").write_bytes(gzip.compress(module[:half], mtime=0) + gzip.compress(module[half:], mtime=0))
    (out / "zero-padded.gz").write_bytes(one + bytes(4096))
    (out / "trailing-garbage.gz").write_bytes(one + b"\x1f not another member, only text after it\n")
    (out / "nothing-then-member.gz").write_bytes(gzip.compress(b"", mtime=0) + one)
    gzip_program = shutil.which("gzip")
    if not gzip_program:
        sys.exit("makeArchives: the gzip program is missing")
    parts = []
    for name, part in (("first", module[:half]), ("second", module[half:])):
        parts.append(subprocess.run([gzip_program, "-9", "-n", "-c"], input=part, stdout=subprocess.PIPE, check=True).stdout)
    (out / "gzip-cat.gz").write_bytes(b"".join(parts))
    # Each of them as the common tools see it: gzip gives back the module
    # (warning, status 2, only about the garbage) and unzip tests the archive.
    for name in ("concatenated.gz", "zero-padded.gz", "trailing-garbage.gz", "nothing-then-member.gz", "gzip-cat.gz"):
        done = subprocess.run([gzip_program, "-d", "-c"], stdin=open(out / name, "rb"), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        if done.returncode not in (0, 2) or done.stdout != module:
            sys.exit("makeArchives: gzip does not give back the module from " + name)
    unzip_program = shutil.which("unzip")
    if not unzip_program:
        sys.exit("makeArchives: the unzip program is missing (tools/setup.sh installs it)")
    subprocess.run([unzip_program, "-tqq", str(out / "entries65535.zip")], check=True)

    # Info-ZIP: extra fields that differ between local and central headers;
    # from standard input into a file, ZIP64 local sizes and a ZIP64 end
    # record; into a pipe, data descriptors as well.
    zip_program = shutil.which("zip")
    if not zip_program:
        sys.exit("makeArchives: the zip program is missing (tools/setup.sh installs it)")
    work = out / "infozip"
    work.mkdir(exist_ok=True)
    (work / "Packed.IT").write_bytes(module)
    (work / "readme.txt").write_bytes(readme)
    for name in ("infozip.zip", "infozip-stdin.zip", "infozip-pipe.zip"):
        (out / name).unlink(missing_ok=True)
    subprocess.run([zip_program, "-q", "-9", "-X", str(out / "infozip.zip"), "readme.txt", "Packed.IT"], cwd=work, check=True)
    subprocess.run([zip_program, "-q", "-9", "-", "-"], stdin=open(work / "Packed.IT", "rb"),
                   stdout=open(out / "infozip-stdin.zip", "wb"), check=True)
    piped = subprocess.run([zip_program, "-q", "-9", "-", "-"], stdin=open(work / "Packed.IT", "rb"),
                           stdout=subprocess.PIPE, check=True).stdout
    (out / "infozip-pipe.zip").write_bytes(piped)


if __name__ == "__main__":
    main(sys.argv[1])
