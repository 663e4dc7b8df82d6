#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Builds Quillon's Debian packages as a packager does, with dpkg-buildpackage
# on a clean copy of the tree, so that the tree itself stays as it is:
#
#   scripts/build-deb.sh [OUT]        OUT defaults to build/deb
#
# The copy, OUT/quillon-VERSION/, holds the files git knows of (committed or
# not, and new files that .gitignore does not exclude) as they are in the
# tree now, and nothing that a build left. dpkg-buildpackage writes next to
# the folder it builds in, so everything it makes lands in OUT: the source
# package (.dsc, .tar.xz), the binary package quillon_VERSION_ARCH.deb with
# its debug symbols (quillon-dbgsym_*.deb), the .buildinfo and the .changes.
# JOBS (default: all cores) builds in parallel; DEB_BUILD_OPTIONS passes
# through (nocheck: no tests at build time).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
jobs=${JOBS:-$(nproc)}

if ! git rev-parse --show-toplevel >/dev/null 2>&1; then
  echo "build-deb: not a git checkout; in an unpacked source package run dpkg-buildpackage there" >&2
  exit 1
fi
version=$(dpkg-parsechangelog -S Version)
copy=$out/quillon-$version

rm -rf "$out"
mkdir -p "$copy"
# Files deleted in the tree but not yet in git are left out of the copy.
git ls-files -z --cached --others --exclude-standard --deduplicate |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done |
  tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$copy"

(cd "$copy" && dpkg-buildpackage --no-sign -j"$jobs")
ls -1 "$out"/*.changes "$out"/*.deb "$out"/*.dsc
