#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Folders are layers: a file includes our own headers only from its own
# folder or a folder below it. Lists every include that points up a layer and
# fails if there is one.
#
#   app/                 may include anything of ours
#   port/ send/          common/
#   receive/             ui/, common/
#   ui/                  common/
#   common/              nothing else
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [common]="common"
  [ui]="ui common"
  [port]="port common"
  [send]="send common"
  [receive]="receive ui common"
)

status=0
for layer in "${!allowed[@]}"; do
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *)
        echo "$file:$line: $layer/ includes $target/ (${include##*#include })" >&2
        status=1
        ;;
    esac
  done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/' "$layer" || true)
done
[ $status -eq 0 ] && echo "layers: no include points up a layer"
exit $status
