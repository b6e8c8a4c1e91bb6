# Sourced by the scripts that build a library for 32-bit Windows from
# Debian's own source package: fetches the source of the installed version
# of a package with apt-get, through a private apt configuration that adds
# source entries for the machine's own Debian archives for this one download.
# apt checks the archive's signature and the files' checksums, dpkg-source
# the .dsc's.
#   fetchDebianSource NAME SOURCE VERSION WORK
# unpacks SOURCE=VERSION under WORK/source and sets `sourceTree` to its
# folder. NAME prefixes the messages. WORK/apt holds the private apt state.

fetchDebianSource() {
  local name=$1 source=$2 version=$3 work=$4
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/source"

  # Source entries beside every binary entry of the machine's release, in both
  # of apt's formats: deb822 ".sources" files and one-line lists.
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "$name: no release code name in /etc/os-release" >&2; return 1; }
  local entries="$work/apt/sources.list.d/source-entries.sources"
  local lists="$work/apt/source-entries.list"
  : >"$entries"
  : >"$lists"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
      BEGIN { RS = ""; FS = "\n" }
      {
        binary = 0; release = 0; out = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^Types:/ && line ~ /[ \t]deb([ \t]|$)/) { binary = 1; line = "Types: deb-src" }
          if (line ~ /^Suites:/ && line ~ ("[ \t]" codename "([ \t]|$)")) release = 1
          if (line ~ /^Enabled:[ \t]*no/) binary = 0
          out = out line "\n"
        }
        if (binary && release) printf "%s\n", out
      }' "$file" >>"$entries"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
      $1 == "deb" {
        suite = ($2 ~ /^\[/) ? "" : $3
        for (i = 2; i <= NF; i++) if ($i ~ /\]$/) { suite = $(i + 2); break }
        if (suite == codename) { $1 = "deb-src"; print }
      }' "$file" >>"$lists"
  done
  if [ ! -s "$entries" ] && [ ! -s "$lists" ]; then
    echo "$name: no Debian archive for $codename in the apt configuration" >&2
    return 1
  fi

  local apt=(-o "Dir::Etc::SourceList=$lists" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o "APT::Sandbox::User=root")
  echo "$name: fetching the $source $version source package"
  apt-get "${apt[@]}" update -q >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log" >&2; return 1; }
  (cd "$work/source" && apt-get "${apt[@]}" source -q "$source=$version") >"$work/apt-source.log" 2>&1 \
    || { cat "$work/apt-source.log" >&2; return 1; }
  sourceTree=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name "$source-*" | head -1)
  [ -n "$sourceTree" ] || { echo "$name: the source tree was not unpacked" >&2; return 1; }
}
