#!/usr/bin/env python3
"""Installs, upgrades and uninstalls the release's installer under Wine,
silently, in a Wine prefix of its own:

    installerTest.py RELEASE_BUILD_DIR WIN32_BUILD_DIR [WORK_DIR]

RELEASE_BUILD_DIR holds tarnwick-VERSION-setup.exe and the zip beside it
(tools/release.sh); WIN32_BUILD_DIR the stand-in player, which stands for
winamp.exe in a player folder, the stand-in BASS.dll and the demo module.
WORK_DIR (default RELEASE_BUILD_DIR/installer-test) is made anew; its Wine
prefix and wineserver are this test's alone.

With the player's folder in the registry: an older version is installed
and plays a packed module through the player from Plugins\\; while the
player runs, setup and the uninstaller refuse and change nothing; the
upgrade keeps the user's settings file; uninstalling leaves the folder as
it was before, the settings file aside, and removes the registry entries.
With no registry key: setup refuses folders without winamp.exe, installs
into the one /D= names, and the uninstaller takes away the Plugins folder
it made. With two player folders: each installation has its own uninstall
entry, with Tarnwick's icon; a quoted /D= names the folder; a /D= folder
that cannot be used is refused, never replaced by another; an older setup
over a newer installation refuses when silent (and asks otherwise); each
uninstaller takes away its own installation and entry alone.

With TARNWICK_INSTALLER_SHOTS=FOLDER the installer's screens are saved
there as PNG pictures: the welcome page, and the question of an older
setup over a newer installation."""
import gzip
import hashlib
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

from checkPackage import projectVersion

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
UNINSTALL_ROOT = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL_KEY = UNINSTALL_ROOT + r"\Tarnwick"
PLAYER_KEY = r"HKLM\Software\Winamp"
SETTINGS = "In_Tarnwick_mp.dat"
INSTALLED = {"Plugins/in_tarnwick.dll", "depackor.dll", "tarnwick.exe", "Tarnwick/", "Tarnwick/UserGuide.txt",
             "Tarnwick/LICENSE.txt", "Tarnwick/Uninstall.exe"}
# A settings file as the configuration dialog writes it: the defaults (see
# the settings codec), then a viewer command, which only a kept file holds.
USER_SETTINGS = (bytes.fromhex("00202000" "44ac0000" "10" "00000000" "02" "00" "01") +
                 b'"C:\\Viewer\\viewer.exe" "%mod"')
# The stand-in player (winamp.exe in a player folder) and sound library, from the win32 build.
PLAYER = None
BASS = None
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def check(condition, text):
    if not condition:
        fail(text)
    return condition


class Wine:
    """A prefix of this test's own with one persistent wineserver and one
    virtual display (the player's main window needs one), both started here
    and stopped here."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        prefix.mkdir(parents=True)
        # Xvfb picks a free display and writes its number.
        reader, writer = os.pipe()
        self.display = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp"], pass_fds=(writer,), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        number = b""
        while select.select([reader], [], [], 30)[0]:
            chunk = os.read(reader, 16)
            if not chunk or chunk.endswith(b"\n"):
                number += chunk
                break
            number += chunk
        os.close(reader)
        self.server = None
        if not number.strip().isdigit():
            self.stop()
            sys.exit("installer test: the virtual display did not start")
        self.env["DISPLAY"] = ":" + number.strip().decode()
        # The server before anything else, so that the services wineboot starts belong to it.
        self.server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(0.5)
        status, output = self.run(["wineboot", "-i"], program=False, timeout=300)
        if status != 0:
            self.stop()
            sys.exit("installer test: wineboot failed (status %d): %s" % (status, output))
        self.drive(r"C:\tarnwick-test").mkdir()

    def drive(self, windowsPath):
        """The Unix path of a C: path."""
        assert windowsPath[:3].upper() == "C:\\"
        return self.prefix / "drive_c" / windowsPath[3:].replace("\\", "/")

    def run(self, command, program=True, timeout=120, cwd=None):
        """Status and output of a program. The output goes through a file:
        services the program starts keep a pipe open long after it ended."""
        with tempfile.TemporaryFile() as output:
            done = subprocess.run((["wine"] if program else []) + command, env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=subprocess.STDOUT, timeout=timeout, cwd=cwd)
            output.seek(0)
            return done.returncode, output.read().decode("latin-1")

    def runCommandLine(self, line, timeout=120):
        """Status and output of a command line taken as it stands: the /D=
        and _?= options of setup and the uninstaller take the rest of the
        line, blanks included, and no quotes, which wine would add around
        an argument with a blank. A batch file passes it on untouched."""
        self.drive(r"C:\tarnwick-test\command.bat").write_bytes(
            ("@%s\r\n@exit /b %%ERRORLEVEL%%\r\n" % line).encode("ascii"))
        return self.run(["cmd", "/c", r"C:\tarnwick-test\command.bat"], timeout=timeout)

    def start(self, command, cwd=None):
        return subprocess.Popen(["wine"] + command, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, cwd=cwd)

    def registry(self, key):
        """The values of a key, {name: text} ("" for the default value), or
        None when the key is missing."""
        status, output = self.run(["reg", "query", key])
        if status != 0:
            return None
        values = {}
        for line in output.splitlines():
            found = re.match(r"^\s+(\S.*?)\s+(REG_\w+)\s*(.*)$", line)
            if found:
                name, kind, text = found.groups()
                if kind == "REG_DWORD":
                    text = str(int(text, 16))
                values["" if name == "(Default)" else name] = text.rstrip("\r")
        return values

    def setRegistry(self, key, value):
        check(self.run(["reg", "add", key, "/ve", "/d", value, "/f"])[0] == 0, "reg add %s failed" % key)

    def stop(self):
        if self.server:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.display.terminate()
        self.display.wait()


def unixToWindows(path):
    return "Z:" + str(path).replace("/", "\\")


def snapshot(folder):
    """Every file and folder below folder: relative name, and the file's
    digest ("/" ends a folder's name)."""
    found = {}
    for path in sorted(folder.rglob("*")):
        name = path.relative_to(folder).as_posix()
        if path.is_dir():
            found[name + "/"] = "folder"
        else:
            found[name] = hashlib.sha256(path.read_bytes()).hexdigest()
    return found


def compareFolders(now, wanted, what):
    added = sorted(set(now) - set(wanted))
    gone = sorted(set(wanted) - set(now))
    changed = sorted(n for n in set(now) & set(wanted) if now[n] != wanted[n])
    return check(not (added or gone or changed),
                 "%s: added %s, removed %s, changed %s" % (what, added, gone, changed))


def digest(data):
    return hashlib.sha256(data).hexdigest()


def waitForRemoval(wine, key, seconds=90):
    """The uninstaller copies itself away and returns at once; its copy ends
    by removing the key."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if wine.registry(key) is None:
            return True
        time.sleep(0.5)
    return False


def packageMembers(releaseDir, version):
    folder = "tarnwick-%s-win32/" % version
    with zipfile.ZipFile(releaseDir / ("tarnwick-%s-win32.zip" % version)) as archive:
        return {name[len(folder):]: archive.read(name) for name in archive.namelist() if not name.endswith("/")}


def buildOlderInstaller(releaseDir, work, version):
    """The same files as an installer of an earlier version, to upgrade from."""
    staged = releaseDir / "release" / "installer-files"
    binaries = [str(staged / name) for name in ("in_tarnwick.dll", "depackor.dll", "tarnwick.exe")]
    out = work / ("tarnwick-%s-setup.exe" % version)
    done = subprocess.run([sys.executable, str(ROOT / "release/makeInstaller.py"), "--version", version,
                           "--out", str(out), "--guide", str(ROOT / "release/userGuide.txt"),
                           "--licence", str(ROOT / "LICENSE"), "--stage", str(work / "older-files"), *binaries],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.exit("building the older installer failed:\n" + done.stdout)
    return out


def iconImages():
    """The images of Tarnwick's icon, as makeIcon.py draws them."""
    with tempfile.TemporaryDirectory() as scratch:
        icon = Path(scratch) / "Tarnwick.ico"
        subprocess.run([sys.executable, str(ROOT / "release/makeIcon.py"), str(icon)], check=True)
        data = icon.read_bytes()
    count = int.from_bytes(data[4:6], "little")
    images = []
    for i in range(count):
        entry = data[6 + 16 * i: 22 + 16 * i]
        size, offset = int.from_bytes(entry[8:12], "little"), int.from_bytes(entry[12:16], "little")
        images.append(data[offset:offset + size])
    return images


def checkInstalled(wine, folderPath, members, version, what, key=UNINSTALL_KEY):
    """The files are where they belong, with the package's bytes, and the
    uninstaller is registered under `key` with its version, publisher, size
    and Tarnwick's icon."""
    folder = wine.drive(folderPath)
    for name, data in members.items():
        target = {"in_tarnwick.dll": "Plugins/in_tarnwick.dll", "UserGuide.txt": "Tarnwick/UserGuide.txt",
                  "LICENSE.txt": "Tarnwick/LICENSE.txt"}.get(name, name)
        path = folder / target
        check(path.is_file() and path.read_bytes() == data, "%s: %s is not the package's %s" % (what, target, name))
    values = wine.registry(key)
    if not check(values is not None, "%s: no uninstall entry %s" % (what, key)):
        return
    uninstaller = folderPath + r"\Tarnwick\Uninstall.exe"
    check(values.get("DisplayIcon") == uninstaller + ",0", "%s: DisplayIcon %r" % (what, values.get("DisplayIcon")))
    program = (folder / "Tarnwick/Uninstall.exe").read_bytes() if (folder / "Tarnwick/Uninstall.exe").is_file() else b""
    check(all(image in program for image in iconImages()), "%s: the uninstaller does not carry Tarnwick's icon" % what)
    check(values.get("DisplayVersion") == version, "%s: DisplayVersion %r" % (what, values.get("DisplayVersion")))
    check(version in values.get("DisplayName", ""), "%s: DisplayName %r" % (what, values.get("DisplayName")))
    check(values.get("Publisher") == "The Tarnwick developers", "%s: Publisher %r" % (what, values.get("Publisher")))
    check(values.get("InstallLocation") == folderPath, "%s: InstallLocation %r" % (what, values.get("InstallLocation")))
    check(values.get("UninstallString") == '"%s"' % uninstaller,
          "%s: UninstallString %r" % (what, values.get("UninstallString")))
    check(values.get("QuietUninstallString") == '"%s" /S' % uninstaller,
          "%s: QuietUninstallString %r" % (what, values.get("QuietUninstallString")))
    kilobytes = sum(len(data) for data in members.values()) / 1024
    size = int(values.get("EstimatedSize", "0"))
    check(kilobytes <= size <= kilobytes + 16, "%s: EstimatedSize %d KiB for %.0f KiB of files" % (what, size, kilobytes))


def startPlayer(wine, folderPath, *arguments):
    """The player in its folder with the plug-in it loads from Plugins\\, by
    its full path. It starts in its own folder, as the player's shortcut
    starts it: the stand-in loads a plug-in with the plug-in's folder first
    in the search for the libraries it imports, and so finds a BASS.dll
    beside winamp.exe, where Windows finds it for the player, through the
    current folder."""
    return [folderPath + r"\winamp.exe", folderPath + r"\Plugins\in_tarnwick.dll", *arguments], wine.drive(folderPath)


def play(wine, folderPath, module):
    """The player plays a module to its end."""
    command, folder = startPlayer(wine, folderPath, "play", module, "--speed", "8")
    status, output = wine.run(command, cwd=folder)
    return check(status == 0 and "End of song: message 1026 received" in output,
                 "the player did not play %s to its end from %s\\Plugins (status %d):\n%s" %
                 (module, folderPath, status, output[-2000:]))


def readLine(process, wanted, seconds=60):
    seen = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 1)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
            if wanted.encode() in seen:
                return True
    fail("the player never said %r; it said: %s" % (wanted, seen.decode("latin-1")))
    return False


def withRegisteredPlayer(wine, installer, older, olderVersion, version, members, modules):
    folderPath = r"C:\Games\Winamp Player"
    folder = wine.drive(folderPath)
    (folder / "Plugins").mkdir(parents=True)
    shutil.copyfile(PLAYER, folder / "winamp.exe")
    shutil.copyfile(BASS, folder / "BASS.dll")
    (folder / "Plugins/gen_other.dll").write_bytes(b"another plug-in, which setup leaves alone")
    wine.setRegistry(PLAYER_KEY, folderPath)
    before = snapshot(folder)

    print("registered player: installing version %s" % olderVersion, flush=True)
    status, output = wine.runCommandLine('"%s" /S' % unixToWindows(older))
    check(status == 0, "setup %s /S: status %d %s" % (olderVersion, status, output))
    added = set(snapshot(folder)) - set(before)
    check(added == INSTALLED, "setup %s put %s into the player folder, not %s" % (olderVersion, sorted(added),
                                                                                  sorted(INSTALLED)))
    olderMembers = dict(members)
    for text in ("UserGuide.txt", "LICENSE.txt"):
        olderMembers[text] = (folder / "Tarnwick" / text).read_bytes()
    check(("Tarnwick %s" % olderVersion).encode() in olderMembers["UserGuide.txt"],
          "the older installation's guide does not name version %s" % olderVersion)
    checkInstalled(wine, folderPath, olderMembers, olderVersion, "setup %s" % olderVersion)

    print("registered player: playing from Plugins\\, the tool beside winamp.exe", flush=True)
    play(wine, folderPath, modules["packed"])
    status, output = wine.run([folderPath + r"\tarnwick.exe", "list", modules["packed"]])
    check(status == 0 and "IT module" in output,
          "the installed tarnwick.exe did not read the packed module (status %d): %s" % (status, output[-1000:]))
    check((folder / "Plugins" / SETTINGS).is_file(), "the player's plug-in wrote no settings file into Plugins")
    (folder / "Plugins" / SETTINGS).write_bytes(USER_SETTINGS)
    installed = snapshot(folder)

    print("registered player: setup and the uninstaller while the player runs", flush=True)
    running = wine.start(*startPlayer(wine, folderPath, "run"))
    if readLine(running, 'Running, main window of class "Winamp v1.x"'):
        status, output = wine.runCommandLine('"%s" /S' % unixToWindows(installer))
        check(status == 2, "setup /S while the player runs: status %d, not 2 %s" % (status, output))
        status, output = wine.runCommandLine(r'"%s\Tarnwick\Uninstall.exe" /S _?=%s\Tarnwick' % (folderPath, folderPath))
        check(status == 2, "the uninstaller while the player runs: status %d, not 2 %s" % (status, output))
        compareFolders(snapshot(folder), installed, "refused while the player runs")
    running.stdin.close()
    check(readLine(running, "Main window closed") and running.wait(timeout=60) == 0,
          "the player did not close when its input ended")
    check((folder / "Plugins" / SETTINGS).read_bytes() == USER_SETTINGS, "the player changed the settings file")

    print("registered player: upgrading to %s" % version, flush=True)
    status, output = wine.runCommandLine('"%s" /S' % unixToWindows(installer))
    check(status == 0, "setup /S over %s: status %d %s" % (olderVersion, status, output))
    checkInstalled(wine, folderPath, members, version, "the upgrade")
    check((folder / "Plugins" / SETTINGS).read_bytes() == USER_SETTINGS, "the upgrade changed the settings file")
    compareFolders(snapshot(folder), dict(installed, **{
        "Tarnwick/UserGuide.txt": digest(members["UserGuide.txt"]),
        "Tarnwick/LICENSE.txt": digest(members["LICENSE.txt"]),
        "Tarnwick/Uninstall.exe": snapshot(folder).get("Tarnwick/Uninstall.exe")}), "the upgrade")
    play(wine, folderPath, modules["plain"])
    check((folder / "Plugins" / SETTINGS).read_bytes() == USER_SETTINGS, "the plug-in did not keep the settings")

    print("registered player: uninstalling, silently", flush=True)
    status, output = wine.runCommandLine(r'"%s\Tarnwick\Uninstall.exe" /S' % folderPath)
    check(status == 0, "the uninstaller /S: status %d %s" % (status, output))
    check(waitForRemoval(wine, UNINSTALL_KEY), "the uninstall entry is still there")
    compareFolders(snapshot(folder), dict(before, **{"Plugins/" + SETTINGS: digest(USER_SETTINGS)}),
                   "after uninstalling")
    check(wine.registry(PLAYER_KEY) == {"": folderPath}, "uninstalling changed the player's own key")


def withoutRegistryKey(wine, installer, version, members, modules):
    check(wine.run(["reg", "delete", PLAYER_KEY, "/f"])[0] == 0, "reg delete %s failed" % PLAYER_KEY)
    folderPath = r"C:\Other Player\Winamp 5"
    folder = wine.drive(folderPath)
    folder.mkdir(parents=True)
    shutil.copyfile(PLAYER, folder / "winamp.exe")
    shutil.copyfile(BASS, folder / "BASS.dll")
    before = snapshot(folder)
    notPlayer = wine.drive(r"C:\Not a player")
    notPlayer.mkdir()
    (notPlayer / "readme.txt").write_bytes(b"no winamp.exe here")

    print("no registry key: refusing folders without winamp.exe", flush=True)
    def topFolders():
        return {path.name for path in [*wine.drive("C:\\").iterdir(), *wine.drive(r"C:\Program Files").iterdir()]}
    foldersBefore = topFolders()
    notPlayerBefore = snapshot(notPlayer)
    status, _ = wine.runCommandLine('"%s" /S' % unixToWindows(installer))
    check(status == 2, "setup /S with no player to be found: status %d, not 2" % status)
    check(not wine.drive(r"C:\Program Files\Winamp").exists(), "setup /S made C:\\Program Files\\Winamp")
    status, _ = wine.runCommandLine(r'"%s" /S /D=C:\Not a player' % unixToWindows(installer))
    check(status == 2, "setup /S /D= a folder without winamp.exe: status %d, not 2" % status)
    compareFolders(snapshot(notPlayer), notPlayerBefore, "setup /D= a folder without winamp.exe")
    check(topFolders() == foldersBefore, "refused setups made folders: %s" % sorted(topFolders() - foldersBefore))

    print("no registry key: installing into the /D= folder", flush=True)
    status, output = wine.runCommandLine('"%s" /S /D=%s' % (unixToWindows(installer), folderPath))
    check(status == 0, "setup /S /D=%s: status %d %s" % (folderPath, status, output))
    added = set(snapshot(folder)) - set(before)
    check(added == INSTALLED | {"Plugins/"}, "setup /D= added %s" % sorted(added))
    checkInstalled(wine, folderPath, members, version, "setup /D=")
    play(wine, folderPath, modules["plain"])

    print("no registry key: uninstalling with the registered quiet command", flush=True)
    (folder / "Plugins" / SETTINGS).unlink(missing_ok=True)
    quiet = (wine.registry(UNINSTALL_KEY) or {}).get("QuietUninstallString", "")
    if check(re.match(r'^"[^"]+" /S$', quiet) is not None, "no quiet uninstall command: %r" % quiet):
        status, output = wine.runCommandLine(quiet)
        check(status == 0, "the quiet uninstall command: status %d %s" % (status, output))
        check(waitForRemoval(wine, UNINSTALL_KEY), "the uninstall entry is still there")
        compareFolders(snapshot(folder), before, "after uninstalling (the Plugins folder setup made included)")


def entries(wine):
    """Our uninstall entries: {key name: InstallLocation}."""
    status, output = wine.run(["reg", "query", UNINSTALL_ROOT])
    found = {}
    for line in output.splitlines():
        name = line.strip().rsplit("\\", 1)[-1]
        if re.match(r"^Tarnwick( \d+)?$", name):
            found[name] = (wine.registry(UNINSTALL_ROOT + "\\" + name) or {}).get("InstallLocation")
    return found


def playerFolder(wine, folderPath, plugins):
    folder = wine.drive(folderPath)
    folder.mkdir(parents=True)
    shutil.copyfile(PLAYER, folder / "winamp.exe")
    shutil.copyfile(BASS, folder / "BASS.dll")
    if plugins:
        (folder / "Plugins").mkdir()
        (folder / "Plugins/gen_other.dll").write_bytes(b"another plug-in")
    return folder


def twoFolders(wine, installer, older, olderVersion, version, members):
    first, second = r"C:\Players\First", r"C:\Players\Second Player"
    firstFolder = playerFolder(wine, first, plugins=True)
    secondFolder = playerFolder(wine, second, plugins=False)
    firstBefore, secondBefore = snapshot(firstFolder), snapshot(secondFolder)
    check(entries(wine) == {}, "entries left before the two folders: %s" % entries(wine))

    print("two folders: one entry each, a quoted /D= names the second", flush=True)
    status, output = wine.runCommandLine('"%s" /S /D=%s' % (unixToWindows(installer), first))
    check(status == 0, "setup /S /D=%s: status %d %s" % (first, status, output))
    firstInstalled = snapshot(firstFolder)
    status, output = wine.runCommandLine('"%s" /S /D="%s"' % (unixToWindows(installer), second))
    check(status == 0, 'setup /S /D="%s": status %d %s' % (second, status, output))
    check(set(snapshot(secondFolder)) - set(secondBefore) == INSTALLED | {"Plugins/"},
          'setup /D="%s" (quoted) did not install there' % second)
    compareFolders(snapshot(firstFolder), firstInstalled, "the first folder, after installing into the second")
    check(entries(wine) == {"Tarnwick": first, "Tarnwick 2": second}, "the entries: %s" % entries(wine))
    checkInstalled(wine, first, members, version, "the first folder")
    checkInstalled(wine, second, members, version, "the second folder", UNINSTALL_ROOT + r"\Tarnwick 2")
    secondInstalled = snapshot(secondFolder)
    installedEntries = entries(wine)

    print("two folders: refused /D= folders and a downgrade change nothing", flush=True)
    for line, what in [(r'"%s" /S /D="C:\Not a player"' % unixToWindows(installer), "a quoted folder without winamp.exe"),
                       (r'"%s" /S /D=Players\First' % unixToWindows(installer), "a folder that is no full path"),
                       ('"%s" /S /D=%s' % (unixToWindows(older), first), "an older version over a newer")]:
        status, output = wine.runCommandLine(line)
        check(status == 2, "setup refusing %s: status %d, not 2 %s" % (what, status, output))
        compareFolders(snapshot(firstFolder), firstInstalled, "the first folder after " + what)
        compareFolders(snapshot(secondFolder), secondInstalled, "the second folder after " + what)
        check(entries(wine) == installedEntries, "the entries after %s: %s" % (what, entries(wine)))
    check((wine.registry(UNINSTALL_KEY) or {}).get("DisplayVersion") == version, "the downgrade changed the entry")

    print("two folders: each uninstaller takes away its own installation alone", flush=True)
    status, output = wine.runCommandLine(r'"%s\Tarnwick\Uninstall.exe" /S' % first)
    check(status == 0, "the first folder's uninstaller: status %d %s" % (status, output))
    check(waitForRemoval(wine, UNINSTALL_KEY), "the first folder's entry is still there")
    compareFolders(snapshot(firstFolder), firstBefore, "the first folder after its uninstaller (its Plugins folder kept)")
    compareFolders(snapshot(secondFolder), secondInstalled, "the second folder after the first one's uninstaller")
    check(entries(wine) == {"Tarnwick 2": second}, "the entries after the first uninstaller: %s" % entries(wine))
    status, output = wine.runCommandLine(r'"%s\Tarnwick\Uninstall.exe" /S' % second)
    check(status == 0, "the second folder's uninstaller: status %d %s" % (status, output))
    check(waitForRemoval(wine, UNINSTALL_ROOT + r"\Tarnwick 2"), "the second folder's entry is still there")
    compareFolders(snapshot(secondFolder), secondBefore, "the second folder after its uninstaller (the Plugins folder it made removed)")
    check(entries(wine) == {}, "entries left: %s" % entries(wine))


def screenshots(wine, installer, older, shots):
    """The welcome page, the question an older setup asks over a newer
    installation, and Windows' list of installed programs with two
    installations, each as the virtual display shows it. The last step of
    the test: what it leaves running ends with the test's Wine server."""
    shots.mkdir(parents=True, exist_ok=True)
    for folderPath in (r"C:\Players\Pictured", r"C:\Players\Pictured Too"):
        playerFolder(wine, folderPath, plugins=True)
        status, output = wine.runCommandLine('"%s" /S /D=%s' % (unixToWindows(installer), folderPath))
        check(status == 0, "setup for the pictures: status %d %s" % (status, output))
    # Setup finds the installation in the registry; the older one asks at once.
    for command, name in [([unixToWindows(installer)], "installer-welcome.png"),
                          ([unixToWindows(older)], "installer-downgrade-question.png"),
                          (["control", "appwiz.cpl"], "installed-programs.png")]:
        process = wine.start(command)
        time.sleep(8)
        subprocess.run(["import", "-display", wine.env["DISPLAY"], "-window", "root", str(shots / name)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check((shots / name).is_file(), "no picture %s" % name)
        wine.run(["taskkill", "/F", "/IM", Path(command[0].replace("\\", "/")).name])
        process.kill()
        process.wait()


def main():
    global PLAYER, BASS
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    releaseDir = Path(sys.argv[1]).resolve()
    win32Dir = Path(sys.argv[2]).resolve()
    work = Path(sys.argv[3]).resolve() if len(sys.argv) == 4 else releaseDir / "installer-test"
    version = projectVersion(releaseDir)
    installer = releaseDir / ("tarnwick-%s-setup.exe" % version)
    PLAYER = win32Dir / "standins/host/standin-player.exe"
    BASS = win32Dir / "standins/bass/BASS.dll"
    demo = win32Dir / "media/tarnwick-demo.it"
    for needed in (installer, PLAYER, BASS, demo):
        if not needed.is_file():
            sys.exit("installer test: %s is missing" % needed)
    members = packageMembers(releaseDir, version)
    olderVersion = "0.0.1" if version != "0.0.1" else "0.0.0"

    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    older = buildOlderInstaller(releaseDir, work, olderVersion)
    wine = Wine(work / "wineprefix")
    try:
        music = wine.drive(r"C:\Music")
        music.mkdir()
        shutil.copyfile(demo, music / "tarnwick-demo.it")
        (music / "tarnwick-demo.itz").write_bytes(gzip.compress(demo.read_bytes(), mtime=0))
        modules = {"plain": r"C:\Music\tarnwick-demo.it", "packed": r"C:\Music\tarnwick-demo.itz"}
        withRegisteredPlayer(wine, installer, older, olderVersion, version, members, modules)
        withoutRegistryKey(wine, installer, version, members, modules)
        twoFolders(wine, installer, older, olderVersion, version, members)
        if os.environ.get("TARNWICK_INSTALLER_SHOTS"):
            screenshots(wine, installer, older, Path(os.environ["TARNWICK_INSTALLER_SHOTS"]))
    finally:
        wine.stop()

    if failures:
        print("installer: %d check(s) failed" % len(failures))
        return 1
    print("installer %s installs, upgrades and uninstalls as it must" % installer.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
