#!/usr/bin/env bash
# A player whose user cannot write its Plugins folder, as a standard user's
# player under Program Files: the stand-in player runs under Wine as an
# unprivileged user (as root: the user nobody, in a Wine prefix of that
# user's own; otherwise the caller, with the folder made read-only). The
# first session warns that there is no settings file and, at its end, says
# once that the file is kept in the user's application-data folder; the
# second session says nothing at all and keeps the file there.
#   unwritablePluginsTest.sh STANDIN_PLAYER.exe BASS.dll in_tarnwick.dll
set -uo pipefail
usage="usage: unwritablePluginsTest.sh STANDIN_PLAYER.exe BASS.dll in_tarnwick.dll"
player=${1:?$usage} bass=${2:?$usage} plugin=${3:?$usage}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

work=$(mktemp -d)
display=""
cleanup() {
  [ -n "${prefix:-}" ] && [ -d "$prefix" ] && asUser env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  [ -n "$display" ] && kill "$display" 2>/dev/null
  [ "$failures" = 0 ] && rm -rf "$work" || echo "kept $work"
}
trap cleanup EXIT
chmod 755 "$work"
folder=$work/Player
mkdir -p "$folder/Plugins"
cp "$player" "$folder/winamp.exe"
cp "$bass" "$folder/BASS.dll"
cp "$plugin" "$folder/Plugins/in_tarnwick.dll"
chmod -R a+rX "$folder"
home=$work/home
mkdir -p "$home"
if [ "$(id -u)" = 0 ]; then
  user=nobody
  group=$(id -gn nobody)
  chown "$user:$group" "$home"
  asUser() { setpriv --reuid="$user" --regid="$group" --clear-groups --inh-caps=-all env HOME="$home" USER="$user" "$@"; }
else
  user=$(id -un)
  chmod a-w "$folder/Plugins"
  asUser() { env HOME="$home" "$@"; }
fi
asUser touch "$folder/Plugins/probe" 2>/dev/null && fail "the user $user can write the Plugins folder"
rm -f "$folder/Plugins/probe"

# A display of this test's own that any local user may use (the message
# boxes need one), and a prefix of the user's own.
numberFile=$work/display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac 3>"$numberFile" >/dev/null 2>&1 </dev/null &
display=$!
for _ in $(seq 1 100); do [ -s "$numberFile" ] && break; sleep 0.1; done
[ -s "$numberFile" ] || { echo "FAIL: the virtual display did not start"; exit 1; }
export DISPLAY=":$(tr -dc 0-9 <"$numberFile")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
prefix=$home/prefix
asUser env WINEPREFIX="$prefix" wineboot -i >/dev/null 2>&1 </dev/null
[ -d "$prefix/drive_c/users/$user" ] || { echo "FAIL: no Wine prefix for $user"; exit 1; }
appData=$prefix/drive_c/users/$user/AppData/Roaming/Tarnwick/In_Tarnwick_mp.dat

session() {
  asUser env WINEPREFIX="$prefix" wine "$folder/winamp.exe" "Z:${folder//\//\\}\\Plugins\\in_tarnwick.dll" run </dev/null 2>&1 |
    tr -d '\r' | tee -a "$work/sessions.log" | grep '^Message box'
}
echo "first session, as $user"
first=$(session)
echo "$first"
[ "$(grep -c 'Unable to open config file' <<<"$first")" = 1 ] || fail "the first session does not warn once of the missing file"
grep -q 'cannot be written, so the settings are kept in' <<<"$first" || fail "the first session does not say where the file went"
grep -q 'Unable to create config file' <<<"$first" && fail "the first session could not keep the file anywhere"
[ "$(grep -c . <<<"$first")" = 2 ] || fail "the first session shows other boxes"
[ -f "$appData" ] && [ "$(stat -c %s "$appData")" = 16 ] || fail "no 16-byte settings file in $appData"
[ "$(ls "$folder/Plugins")" = in_tarnwick.dll ] || fail "the Plugins folder holds more than the plug-in: $(ls "$folder/Plugins")"

echo "second session, as $user"
before=$(sha256sum <"$appData")
second=$(session)
[ -z "$second" ] || fail "the second session shows boxes: $second"
[ "$(sha256sum <"$appData")" = "$before" ] || fail "the second session changed the settings file"

[ "$failures" = 0 ] || exit 1
echo "the settings of a player in an unwritable folder are kept in the user's application data, said once"
