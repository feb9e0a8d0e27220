#!/usr/bin/env bash
# The first thing to try: creates a workspace over the example project with `morvane-cli init`,
# runs it, prints the hits as a table and writes the hits page of each project next to the
# workspace. The forms are queried with the text-DFM package; the code too when the Object Pascal
# package is installed.
# Usage: examples/run.sh BIN_DIR [QUERY]   (BIN_DIR holds morvane-cli; ./make.sh run passes it;
#                                          QUERY is the forms' query, "DFM event handlers" if none)
set -euo pipefail

bin=$(cd "${1:?usage: examples/run.sh BIN_DIR [QUERY]}" && pwd)
form_query=${2:-DFM event handlers}
here=$(cd "$(dirname "$0")" && pwd)
out="$(dirname "$bin")/examples"
ws="$out/inventory.mws"
# Tree files are named after the source file alone, so a folder of our own keeps another
# checkout's trees of MainForm.dfm (say) from being taken for ours.
cli() { "$bin/morvane-cli" --temp "$out/trees" "$@"; }

# project name | package | query
projects=("Forms|Borland Delphi 5 Text DFM|$form_query")
if cli packages | cut -f2 | grep -qx "Borland Delphi 5 Object Pascal"; then
  projects+=("Code|Borland Delphi 5 Object Pascal|Pascal routines"
             "Smells|Borland Delphi 5 Object Pascal|Pascal swallowed exceptions"
             "Withs|Borland Delphi 5 Object Pascal|Pascal with statements")
fi

mkdir -p "$out"
rm -f "$ws" "$out"/inventory-*-hits.html
for p in "${projects[@]}"; do
  IFS='|' read -r name package query <<<"$p"
  cli init "$ws" --project "$name" --package "$package" --query "$query" "$here/inventory"
done

status=0
for p in "${projects[@]}"; do
  IFS='|' read -r name package query <<<"$p"
  echo
  echo "$name: \"$query\" over $here/inventory"
  echo
  cli run "$ws" --project "$name" --format text --save || status=$?
done

echo
echo "Workspace: $ws (run it again: $bin/morvane-cli --temp $out/trees run $ws)"
for p in "${projects[@]}"; do
  IFS='|' read -r name package query <<<"$p"
  page="$out/inventory-$(echo "$name" | tr '[:upper:]' '[:lower:]')-hits.html"
  cli --quiet run "$ws" --project "$name" --format html --output "$page" || true
  if [ -s "$page" ]; then echo "Hits page of $name: $page"; fi
done
exit "$status"
