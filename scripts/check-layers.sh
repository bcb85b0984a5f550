#!/usr/bin/env bash
# Fails when a source includes a folder that lies above its own in the
# product's layers (README, "Layout"). Each folder may include itself and the
# folders listed for it; anything else of the repository is a broken rule.
set -uo pipefail
cd "$(dirname "$0")/.."

declare -A MAY=(
  [resources]="resources"
  [host]="host resources"
  [common]="common host resources"
  [archive]="archive common resources"
  [engine]="engine archive common resources"
  [choices]="choices archive common resources"
  [shell]="shell choices engine archive common resources"
  [demo/uninstaller]="demo/uninstaller engine archive common resources"
)
LAYERED="host common archive engine choices shell demo resources"

status=0
for folder in "${!MAY[@]}"; do
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -f "$file" ] || continue
    while IFS=: read -r line include; do
      target="${include%/*}"
      top="${target%%/*}"
      # Only the product's own folders are judged (system and library headers
      # have no folder of the repository).
      case " $LAYERED " in *" $top "*) ;; *) continue ;; esac
      allowed=0
      for may in ${MAY[$folder]}; do
        [ "$target" = "$may" ] || [ "${target#"$may"/}" != "$target" ] && allowed=1
      done
      if [ "$allowed" -eq 0 ]; then
        echo "$file:$line: includes $include, which $folder/ may not (it may include: ${MAY[$folder]})"
        status=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2/')
  done
done
[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
