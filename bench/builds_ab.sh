#!/usr/bin/env bash
# Two builds side by side on one core, alternating run by run so that both see the same machine:
# a cold run (every file compiled into a fresh tree folder, the trivial query /url) and a warm
# rerun (every tree up to date, a query that reads the trees' text). Prints the median wall and
# CPU seconds of each build and the ratio new / base; the hits of both builds must be the same.
#
# Usage: bench/builds_ab.sh BASE_BIN NEW_BIN FOLDER|@LIST [RUNS] [CPU]
#   BASE_BIN, NEW_BIN hold morvane-cli; FOLDER's Object Pascal sources, or the files named one a
#   line in LIST; RUNS per build and kind (default 5); CPU the core to run on (default 1).
set -euo pipefail

usage="usage: bench/builds_ab.sh BASE_BIN NEW_BIN FOLDER|@LIST [RUNS] [CPU]"
base=${1:?$usage}
new=${2:?$usage}
source=${3:?$usage}
runs=${4:-5}
cpu=${5:-1}

files=()
if [[ $source == @* ]]; then
  mapfile -t files <"${source#@}"
else
  mapfile -d '' -t files < <(find "$source" -type f \( -iname '*.pas' -o -iname '*.dpr' \) -print0 |
    sort -z)
fi
[ ${#files[@]} -gt 0 ] || { echo "builds_ab.sh: no files" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# once KIND BIN TREES OUT WHICH: one run on the core; appends "wall cpu" to $work/KIND.WHICH.
once() {
  local kind=$1 bin=$2 trees=$3 out=$4
  local query=(--where /url --column File=/url/@id)
  if [ "$kind" = warm ]; then query=(--where '//r[t = "with"]' --column File=/url/@id --column Line=@ln); fi
  # Files with warnings end the run with status 1: the timing counts all the same.
  /usr/bin/time -o "$work/time" -f "%e %U %S" taskset -c "$cpu" "$bin/morvane-cli" --quiet \
    --temp "$trees" --jobs 1 query "${query[@]}" --format csv --output "$out" "${files[@]}" \
    2>/dev/null || true
  tail -1 "$work/time" | awk '{ printf "%s %.3f\n", $1, $2 + $3 }' >>"$work/$kind.$5"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {
  local kind=$1 b n
  b=$(cut -d' ' -f1 "$work/$kind.base" | median)
  n=$(cut -d' ' -f1 "$work/$kind.new" | median)
  printf '%s: base %ss (cpu %ss), new %ss (cpu %ss), new/base %s\n' "$kind" "$b" \
    "$(cut -d' ' -f2 "$work/$kind.base" | median)" "$n" \
    "$(cut -d' ' -f2 "$work/$kind.new" | median)" "$(awk -v a="$n" -v b="$b" 'BEGIN { printf "%.3f", a / b }')"
}

for i in $(seq "$runs"); do
  for which in base new; do
    bin=${!which}
    trees="$work/trees-$which-$i"
    mkdir -p "$trees"
    once cold "$bin" "$trees" "$work/cold-$which.csv" "$which"
    once warm "$bin" "$trees" "$work/warm-$which.csv" "$which"
    rm -rf "$trees"
  done
done
for kind in cold warm; do
  report "$kind"
  cmp -s "$work/$kind-base.csv" "$work/$kind-new.csv" || echo "$kind: the hits differ" >&2
done
echo "${#files[@]} files, $runs runs of each build and kind on core $cpu"
