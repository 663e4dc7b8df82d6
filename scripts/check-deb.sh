#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Checks the packages that scripts/build-deb.sh made, as a packager and then
# a user meet them (tests/packaging/check_deb.py does each step):
#
#   scripts/check-deb.sh [OUT]        OUT defaults to build/deb
#
#   1. lintian on the .changes, the source package and the binary packages:
#      any error or warning fails;
#   2. the .deb's files, its Depends (which must bring the Qt plugins the
#      program loads at run time: the X platform and the JPEG reader of the
#      logo), its Recommends, and the unpacked program's --version;
#   3. apt-get install, quillon --version, apt-get purge: nothing of it
#      remains. This step needs root, or sudo without a password.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
version=$(dpkg-parsechangelog -S Version)
architecture=$(dpkg --print-architecture)
changes=$out/quillon_${version}_${architecture}.changes
package=$out/quillon_${version}_${architecture}.deb
check=(python3 tests/packaging/check_deb.py)

for file in "$changes" "$package"; do
  if [ ! -f "$file" ]; then
    echo "check-deb: $file is missing; make deb builds it" >&2
    exit 1
  fi
done
echo "== lintian"
"${check[@]}" lintian "$changes"
echo "== contents"
"${check[@]}" contents "$package" tests/packaging/installed_files.txt \
  platforms/libqxcb.so imageformats/libqjpeg.so
echo "== install, run, purge"
"${check[@]}" round-trip "$package"
