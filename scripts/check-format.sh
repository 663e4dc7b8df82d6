#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Our C++ reads as .clang-format says (clang-format from Debian, version 14).
# Lists every file that would change and fails if there is one; run
# `scripts/check-format.sh --fix` to format them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/bootstrap.sh installs it)" >&2
  exit 77  # skipped, not passed
fi

mapfile -d '' files < <(find app bench common fuzz port receive resources send tests ui \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "${1:-}" = "--fix" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

status=0
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror --style=file "$file" >/dev/null 2>&1; then
    echo "$file: not formatted as .clang-format says" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "${#files[@]} files formatted as .clang-format says"
exit $status
