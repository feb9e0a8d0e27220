#!/usr/bin/env bash
# check's rules in one pass against the same rules run one by one over the same files: each rule
# of the rules file as a check of its own (N runs, each loading every tree again), then all rules
# in one check (each tree loaded once). Cold: an empty tree folder (the first run compiles, the
# others reuse); warm: the trees are there. Prints the times, their ratio, and whether the one
# pass found exactly what the N runs found (their csv records).
#
# Usage: bench/check_one_pass.sh BIN_DIR FOLDER [JOBS [RULES]]
#   BIN_DIR holds morvane-cli; JOBS: threads (default 1; "all": every core); RULES: a rules file
#   (default: the starter rules beside the program).
set -euo pipefail

usage="usage: bench/check_one_pass.sh BIN_DIR FOLDER [JOBS [RULES]]"
bin=${1:?$usage}
folder=${2:?$usage}
jobs=${3:-1}
rules=${4:-$bin/starter-rules.json}
cli="$bin/morvane-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
# The csv records of a report, without the header, sorted.
records() { tail -n +2 "$1" | sort; }

# One rules file per rule.
count=$(python3 - "$rules" "$work" <<'EOF'
import json, sys
doc = json.load(open(sys.argv[1]))
for i, rule in enumerate(doc["rules"]):
    json.dump({"rules": [rule]}, open(f"{sys.argv[2]}/rule-{i:03}.json", "w"))
print(len(doc["rules"]))
EOF
)

threads=(--jobs "$jobs")
[ "$jobs" = all ] && threads=()

check() {  # check TREES RULES OUT: a report, also when files fail (status 1); bad usage stops
  local status=0
  "$cli" --quiet --temp "$1" "${threads[@]}" check --rules "$2" --format csv \
    --no-fail-on-findings --relative-to / --output "$3" "$folder" 2>"$work/err" || status=$?
  if [ "$status" -gt 1 ]; then
    cat "$work/err" >&2
    exit 2
  fi
}

separate() {  # separate TREES: every rule on its own; the records of all of them
  : >"$work/separate.csv"
  for r in "$work"/rule-*.json; do
    check "$1" "$r" "$work/one.csv"
    records "$work/one.csv" >>"$work/separate.csv"
  done
  sort -o "$work/separate.csv" "$work/separate.csv"
}

onepass() {  # onepass TREES
  check "$1" "$rules" "$work/pass.csv"
  records "$work/pass.csv" >"$work/pass.sorted.csv"
}

status=0
printf '%d rules over %s, --jobs %s\n' "$count" "$folder" "$jobs"
printf '%-6s %12s %10s %7s %s\n' "trees" "$count runs" "one pass" "ratio" "same findings"
for state in cold warm; do
  if [ "$state" = cold ]; then
    rm -rf "$work/t1" "$work/t2"
    mkdir -p "$work/t1" "$work/t2"
  fi
  t0=$(now)
  separate "$work/t1"
  t1=$(now)
  onepass "$work/t2"
  t2=$(now)
  a=$(seconds "$t0" "$t1")
  b=$(seconds "$t1" "$t2")
  same=yes
  cmp -s "$work/separate.csv" "$work/pass.sorted.csv" || { same=NO; status=1; }
  printf '%-6s %11ss %9ss %6sx %s\n' "$state" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')" "$same"
done
exit $status
