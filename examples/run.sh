#!/usr/bin/env bash
# The first thing to try: creates a workspace over the example project with `morvane-cli init`,
# runs it, prints the hits as a table and writes the hits page next to the workspace.
# Usage: examples/run.sh BIN_DIR [QUERY]   (BIN_DIR holds morvane-cli; ./make.sh run passes it)
set -euo pipefail

bin=$(cd "${1:?usage: examples/run.sh BIN_DIR [QUERY]}" && pwd)
query=${2:-DFM event handlers}
here=$(cd "$(dirname "$0")" && pwd)
cli="$bin/morvane-cli"
out="$(dirname "$bin")/examples"
ws="$out/inventory.mws"
page="$out/inventory-hits.html"

mkdir -p "$out"
rm -f "$ws" "$page"
"$cli" init "$ws" --project Inventory --package "Borland Delphi 5 Text DFM" \
  --query "$query" "$here/inventory"
echo "Query \"$query\" over $here/inventory:"
echo
status=0
"$cli" run "$ws" --format text --save || status=$?
"$cli" --quiet run "$ws" --format html --output "$page" || true
echo
echo "Workspace: $ws (open it in morvane)"
if [ -s "$page" ]; then echo "Hits page: $page"; fi
exit "$status"
