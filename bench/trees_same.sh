#!/usr/bin/env bash
# Whether two builds write the same tree files: compiles every source of a folder (Object
# Pascal and forms) with each build into a fresh tree folder of its own and compares the tree
# files byte for byte. Run it before merging a change to the packages or to tree writing.
#
# Usage: bench/trees_same.sh BIN_BEFORE BIN_AFTER FOLDER [JOBS]   (BIN_* hold morvane-cli)
# Exit status 0 when every tree is the same and both builds wrote the same set of trees.
set -euo pipefail

before=${1:?usage: bench/trees_same.sh BIN_BEFORE BIN_AFTER FOLDER [JOBS]}
after=${2:?usage: bench/trees_same.sh BIN_BEFORE BIN_AFTER FOLDER [JOBS]}
folder=${3:?usage: bench/trees_same.sh BIN_BEFORE BIN_AFTER FOLDER [JOBS]}
jobs=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find "$folder" -type f \( -iname '*.pas' -o -iname '*.dpr' -o -iname '*.dpk' \) | sort >"$work/pas.txt"
find "$folder" -type f -iname '*.dfm' | sort >"$work/dfm.txt"
jobsarg=()
[ -n "$jobs" ] && jobsarg=(--jobs "$jobs")

trees() {  # trees BIN OUT: every source compiled by BIN into the folder OUT
  mkdir -p "$2"
  local list library
  for kind in pas:pascalpkg dfm:dfmpkg; do
    list="$work/${kind%%:*}.txt"
    library="$1/${kind#*:}.mlp"
    [ -s "$list" ] && [ -f "$library" ] || continue
    mapfile -t sources <"$list"
    "$1/morvane-cli" --quiet --temp "$2" "${jobsarg[@]}" query --package "$library" \
      --where '/url' --format csv --output /dev/null "${sources[@]}" 2>/dev/null || true
  done
}
trees "$before" "$work/before"
trees "$after" "$work/after"

(cd "$work/before" && find . -name '*.cmv' | sort) >"$work/before.txt"
(cd "$work/after" && find . -name '*.cmv' | sort) >"$work/after.txt"
status=0
if ! cmp -s "$work/before.txt" "$work/after.txt"; then
  echo "the builds wrote different sets of trees:"
  diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' | head -20
  status=1
fi
same=0
different=0
while read -r tree; do
  [ -f "$work/after/$tree" ] || continue
  if cmp -s "$work/before/$tree" "$work/after/$tree"; then
    same=$((same + 1))
  else
    different=$((different + 1))
    [ "$different" -le 20 ] && echo "different: ${tree#./}"
  fi
done <"$work/before.txt"
echo "trees: $same the same, $different different (of $(wc -l <"$work/before.txt") sources' trees)"
[ "$different" -eq 0 ] || status=1
exit $status
