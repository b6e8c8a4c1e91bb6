#!/usr/bin/env bash
# Fetches the Debian packages whose files hold the real-world modules of the
# conformance tier and unpacks them into a cache that later runs reuse.
#   fetchModules.sh CACHE_DIR
# Leaves CACHE_DIR/tree/<package>/ for every package it could get and lists
# the ones it could not in CACHE_DIR/missing.txt. Exits 0 when at least one
# package is there, 77 (CTest's skip code for the tier) when none is.
set -uo pipefail

cache=${1:?usage: fetchModules.sh CACHE_DIR}
packages=(
  pingus-data biniax2-data cuyo-data bomberclone-data rafkill-data vodovod
  powermanga-data dodgindiamond2 njam-data ri-li-data ballz-data tecnoballz-data
  freedroid-data gweled pachi-data
)

mkdir -p "$cache/debs" "$cache/tree"
: >"$cache/missing.txt"

have_tree() { [ -f "$cache/tree/$1/.unpacked" ]; }

wanted=()
for p in "${packages[@]}"; do have_tree "$p" || wanted+=("$p"); done

if ((${#wanted[@]})); then
  # apt-get download writes into the current folder; the sandbox user option
  # lets it write into a root-owned build tree without a warning.
  (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "${wanted[@]}") \
    >"$cache/download.log" 2>&1
  if ! grep -q . <(ls "$cache/debs"/*.deb 2>/dev/null); then
    # The package lists may simply be missing on a fresh machine.
    if [ "$(id -u)" -eq 0 ] && apt-get update -q >>"$cache/download.log" 2>&1; then
      (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "${wanted[@]}") \
        >>"$cache/download.log" 2>&1
    fi
  fi
  for p in "${wanted[@]}"; do
    deb=$(ls "$cache/debs/${p}"_*.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || continue
    rm -rf "$cache/tree/$p"
    mkdir -p "$cache/tree/$p"
    if dpkg-deb -x "$deb" "$cache/tree/$p" 2>>"$cache/download.log"; then
      touch "$cache/tree/$p/.unpacked"
    fi
  done
fi

got=0
for p in "${packages[@]}"; do
  if have_tree "$p"; then got=$((got + 1)); else echo "$p" >>"$cache/missing.txt"; fi
done

if [ -s "$cache/missing.txt" ]; then
  echo "!!! conformance tier: these module packages could not be fetched:" >&2
  sed 's/^/!!!   /' "$cache/missing.txt" >&2
  echo "!!! (see $cache/download.log)" >&2
fi
if [ "$got" -eq 0 ]; then
  echo "!!! conformance tier SKIPPED: no module package could be fetched" >&2
  exit 77
fi
echo "conformance tier: $got of ${#packages[@]} module packages in $cache/tree"
