#!/usr/bin/env python3
"""Checks the release package that tools/release.sh built:

    checkPackage.py BUILD_DIR [OTHER_BUILD_DIR]

BUILD_DIR holds tarnwick-VERSION-win32.zip and the installer
tarnwick-VERSION-setup.exe, VERSION being the project's version as its CMake
cache records it. With a second build folder, both packages and both
installers must be the same bytes; the installer carries its version. Then the package is unpacked and checked:
its members, its texts, each binary's version resource (read from the PE
file's resource section), the absence of link times in the PE headers and
the binary contracts of the two libraries and the tool (objdump -p)."""
import io
import re
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OBJDUMP = "i686-w64-mingw32-objdump"
SYSTEM_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll", "gdi32.dll",
                    "comctl32.dll", "comdlg32.dll", "winmm.dll", "ole32.dll"}
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def check(condition, text):
    if not condition:
        fail(text)
    return condition


class PeImage:
    """Just enough of a PE32 file: its headers, its sections, and a way to
    read bytes at a relative virtual address."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        self.peOffset = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.peOffset:self.peOffset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = self.peOffset + 4
        (self.machine, sectionCount, self.timeDateStamp, _, _, optionalBytes,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directoryCount = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i) for i in range(directoryCount)]
        self.sections = []
        table = optional + optionalBytes
        for i in range(sectionCount):
            name, virtualSize, address, rawSize, rawOffset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), address, max(virtualSize, rawSize), rawOffset, rawSize))

    def read(self, rva, count):
        for _, address, size, rawOffset, rawSize in self.sections:
            if address <= rva and rva + count <= address + size:
                start = rawOffset + rva - address
                if rva + count > address + rawSize:
                    raise ValueError("read past a section's stored bytes")
                return self.data[start:start + count]
        raise ValueError("address 0x%x is in no section" % rva)

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def exportTimeStamp(self):
        rva, size = self.directory(0)
        return struct.unpack("<I", self.read(rva + 4, 4))[0] if size else 0

    def resource(self, typeId):
        """The bytes of the first resource of a type (first name, first language)."""
        base, size = self.directory(2)
        if not size:
            return None

        def entries(offset):
            names, ids = struct.unpack("<HH", self.read(base + offset + 12, 4))
            for i in range(names + ids):
                key, target = struct.unpack("<II", self.read(base + offset + 16 + 8 * i, 8))
                yield key, target

        def firstLeaf(target):
            while target & 0x80000000:
                target = next(entries(target & 0x7FFFFFFF))[1]
            dataRva, dataSize = struct.unpack("<II", self.read(base + target, 8))
            return self.read(dataRva, dataSize)

        for key, target in entries(0):
            if key == typeId:
                return firstLeaf(target)
        return None


def versionInfo(block):
    """VS_VERSIONINFO: the fixed file information and the strings of every
    string table."""

    def node(offset):
        length, valueLength, kind = struct.unpack_from("<HHH", block, offset)
        end = offset + length
        keyEnd = offset + 6
        while block[keyEnd:keyEnd + 2] != b"\0\0":
            keyEnd += 2
        key = block[offset + 6:keyEnd].decode("utf-16-le")
        value = (keyEnd + 2 + 3) & ~3
        valueBytes = valueLength * 2 if kind == 1 else valueLength
        children = (value + valueBytes + 3) & ~3
        return key, kind, value, valueLength, children, end

    key, _, value, valueLength, children, end = node(0)
    if key != "VS_VERSION_INFO" or valueLength < 52:
        raise ValueError("not a version resource")
    fixed = struct.unpack_from("<13I", block, value)
    strings = {}
    at = children
    while at < end:
        childKey, _, _, _, grand, childEnd = node(at)
        if childKey == "StringFileInfo":
            tableAt = grand
            while tableAt < childEnd:
                _, _, _, _, stringAt, tableEnd = node(tableAt)
                while stringAt < tableEnd:
                    name, _, textAt, textChars, _, stringEnd = node(stringAt)
                    text = block[textAt:textAt + 2 * textChars].decode("utf-16-le").rstrip("\0")
                    strings[name] = text
                    stringAt = (stringEnd + 3) & ~3
                tableAt = (tableEnd + 3) & ~3
        at = (childEnd + 3) & ~3
    return fixed, strings


def objdumpImports(path):
    dump = subprocess.run([OBJDUMP, "-p", str(path)], check=True, stdout=subprocess.PIPE, text=True).stdout
    return dump, [name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)]


def checkVersionResource(pe, name, version, fileType):
    """The version resource every binary carries: product, version, file
    name and a description."""
    block = pe.resource(16)
    if not check(block is not None, "%s has no version resource" % name):
        return False
    fixed, strings = versionInfo(block)
    numbers = [int(part) for part in version.split(".")]
    wantedMs, wantedLs = (numbers[0] << 16) | numbers[1], numbers[2] << 16
    check(fixed[0] == 0xFEEF04BD, "%s: fixed file information signature" % name)
    check(fixed[2:4] == (wantedMs, wantedLs), "%s: file version numbers %x.%x" % (name, fixed[2], fixed[3]))
    check(fixed[4:6] == (wantedMs, wantedLs), "%s: product version numbers %x.%x" % (name, fixed[4], fixed[5]))
    check(fixed[9] == fileType, "%s: file type %d" % (name, fixed[9]))
    for field, wanted in (("ProductName", "Tarnwick"), ("ProductVersion", version), ("FileVersion", version),
                          ("OriginalFilename", name)):
        check(strings.get(field) == wanted, "%s: %s is %r, not %r" % (name, field, strings.get(field), wanted))
    check(len(strings.get("FileDescription", "")) > 10, "%s: no file description" % name)
    print("%s: %s %s, \"%s\"" % (name, strings.get("ProductName"), strings.get("FileVersion"),
                                strings.get("FileDescription")))
    return True


def checkInstaller(path, version):
    """The installer: a 32-bit Windows program with its own version resource
    (its build stamps no time: the one in its header is the installer
    system's own stub's, the same for every build)."""
    pe = PeImage(path.read_bytes())
    check(pe.machine == 0x14C and pe.magic == 0x10B, "%s is not a PE32 image for i386" % path.name)
    check(not pe.characteristics & 0x2000 and pe.subsystem == 2, "%s is not a Windows program" % path.name)
    checkVersionResource(pe, path.name, version, 1)


def checkBinary(path, version, kind):
    name = path.name
    pe = PeImage(path.read_bytes())
    check(pe.machine == 0x14C and pe.magic == 0x10B, "%s is not a PE32 image for i386" % name)
    isDll = bool(pe.characteristics & 0x2000)
    check(isDll == (kind == "dll"), "%s: DLL flag %s" % (name, isDll))
    check(pe.timeDateStamp == 0, "%s: link time 0x%x in the COFF header" % (name, pe.timeDateStamp))
    check(pe.exportTimeStamp() == 0, "%s: time 0x%x in the export directory" % (name, pe.exportTimeStamp()))

    if not checkVersionResource(pe, name, version, 2 if kind == "dll" else 1):
        return

    dump, imports = objdumpImports(path)
    if kind == "exe":
        stray = [dll for dll in imports if dll not in SYSTEM_LIBRARIES]
        check(not stray, "%s imports %s, which are not Windows system DLLs" % (name, stray))
        check(pe.subsystem == 3, "%s: subsystem %d, not the console" % (name, pe.subsystem))


def runContract(command, what):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(done.returncode == 0, "%s: %s" % (what, done.stdout.strip()[-2000:]))


def projectVersion(buildDir):
    cache = (buildDir / "CMakeCache.txt").read_text()
    found = re.search(r"^CMAKE_PROJECT_VERSION:\w+=(\S+)$", cache, re.M)
    if not found:
        sys.exit("no project version in %s" % (buildDir / "CMakeCache.txt"))
    return found.group(1)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    buildDir = Path(sys.argv[1])
    version = projectVersion(buildDir)
    folder = "tarnwick-%s-win32" % version
    package = buildDir / (folder + ".zip")
    installer = buildDir / ("tarnwick-%s-setup.exe" % version)
    data = package.read_bytes()
    if len(sys.argv) == 3:
        for built in (package, installer):
            other = Path(sys.argv[2]) / built.name
            same = check(other.read_bytes() == built.read_bytes(),
                         "%s and %s differ: the build is not reproducible" % (built, other))
            if same:
                print("two builds, one %s: %d bytes" % (built.name, built.stat().st_size))
    checkInstaller(installer, version)

    tested = subprocess.run(["unzip", "-tqq", str(package)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(tested.returncode == 0, "unzip -t refuses the package: " + tested.stdout)

    archive = zipfile.ZipFile(io.BytesIO(data))
    names = archive.namelist()
    wanted = [folder + "/"] + [folder + "/" + n for n in
                               ("in_tarnwick.dll", "depackor.dll", "tarnwick.exe", "UserGuide.txt", "LICENSE.txt")]
    check(names == wanted, "members are %s, not %s" % (names, wanted))
    check(len({info.date_time for info in archive.infolist()}) == 1, "members carry different times")

    with tempfile.TemporaryDirectory() as work:
        archive.extractall(work)
        unpacked = Path(work) / folder
        for text in ("UserGuide.txt", "LICENSE.txt"):
            body = (unpacked / text).read_bytes()
            check(b"\r\n" in body and b"\n" not in body.replace(b"\r\n", b""), "%s has line ends other than CR LF" % text)
        guide = (unpacked / "UserGuide.txt").read_text(encoding="ascii")
        check("@VERSION@" not in guide and ("Tarnwick " + version) in guide, "the guide does not name version " + version)
        for needed in ("BASS.dll", "depackor.dll", "In_Tarnwick_mp.dat", "Alt+3", "Grab checked", "Uninstalling",
                       "tarnwick list", "tarnwick grab"):
            check(needed in guide, "the guide never mentions %s" % needed)
        check("MIT License" in (unpacked / "LICENSE.txt").read_text(), "LICENSE.txt is not the MIT licence")

        checkBinary(unpacked / "in_tarnwick.dll", version, "dll")
        checkBinary(unpacked / "depackor.dll", version, "dll")
        checkBinary(unpacked / "tarnwick.exe", version, "exe")
        runContract(["bash", str(ROOT / "tests/shell/checkBinaryContract.sh"), str(unpacked / "in_tarnwick.dll"),
                     str(ROOT / "playback/BASS.def")], "the plug-in's binary contract")
        runContract(["cmake", "-DOBJDUMP=" + OBJDUMP, "-DLIBRARY=" + str(unpacked / "depackor.dll"), "-P",
                     str(ROOT / "tests/depack/checkDepackorContract.cmake")], "depackor.dll's binary contract")

    if failures:
        print("release package: %d check(s) failed" % len(failures))
        return 1
    print("release package %s holds what it must" % package.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
