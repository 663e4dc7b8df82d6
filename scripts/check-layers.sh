#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Folders are layers: a file includes our own headers only from its own
# folder or a folder below it. Lists every include that points up a layer and
# fails if there is one.
#
#   app/                 may include anything of ours
#   port/                line/ and its kinds, common/
#   line/serial/         line/, common/ (one kind of line knows no other)
#   line/network/        line/, common/
#   line/                common/
#   send/                common/
#   receive/             ui/, common/
#   ui/                  common/
#   common/              nothing else
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [common]="common"
  [ui]="ui common"
  [port]="port line line/serial line/network common"
  [line]="line common"
  [line/serial]="line/serial line common"
  [line/network]="line/network line common"
  [send]="send common"
  [receive]="receive ui common"
)

status=0
for layer in "${!allowed[@]}"; do
  while IFS=: read -r file line include; do
    target=${include#*\"}
    # A kind of line is a layer of its own: line/<kind>/ names it.
    case $target in
      line/*/*) target=${target%/*} ;;
      *) target=${target%%/*} ;;
    esac
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *)
        echo "$file:$line: $layer/ includes $target/ (${include##*#include })" >&2
        status=1
        ;;
    esac
  done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/' "$layer" |
             if [ "$layer" = line ]; then grep -v -E '^line/[^/]+/'; else cat; fi || true)
done
[ $status -eq 0 ] && echo "layers: no include points up a layer"
exit $status
