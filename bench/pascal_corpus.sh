#!/usr/bin/env bash
# Compiles every Object Pascal file (.pas, .dpr, .dpk) under a folder with `morvane-cli tree`
# and counts the files that compile and those that fail, by the reason of their first error,
# with one location for each reason. Syntax errors are listed one by one with their source
# line, since their cause is in the code.
# Usage: bench/pascal_corpus.sh BIN_DIR FOLDER [JOBS]   (BIN_DIR holds morvane-cli)
set -euo pipefail

cli="${1:?usage: bench/pascal_corpus.sh BIN_DIR FOLDER [JOBS]}/morvane-cli"
folder=${2:?usage: bench/pascal_corpus.sh BIN_DIR FOLDER [JOBS]}
jobs=${3:-4}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# One line per file: status, path, first error record.
export cli
find "$folder" -type f \( -iname '*.pas' -o -iname '*.dpr' -o -iname '*.dpk' \) -print0 |
  xargs -0 -n1 -P"$jobs" sh -c '
    records=$("$cli" --quiet tree "$1" 2>&1 >/dev/null) && status=0 || status=1
    printf "%s\t%s\t%s\n" "$status" "$1" "$(printf "%s\n" "$records" | grep -m1 ": error: " || true)"
  ' sh >"$out"

total=$(wc -l <"$out")
ok=$(awk -F'\t' '$1 == 0' "$out" | wc -l)
echo "files: $total  compile: $ok  fail: $((total - ok))"
echo
echo "failures by reason (count, reason, first location):"
awk -F'\t' '$1 != 0 {
  reason = $3; sub(/^.*: error: /, "", reason); sub(/^Cannot open file .*/, "Cannot open file (include)", reason)
  if (!(reason in n)) { first[reason] = $3; order[++k] = reason }
  n[reason]++
} END { for (i = 1; i <= k; i++) printf "%6d  %s\n        %s\n", n[order[i]], order[i], first[order[i]] }' "$out"
echo
echo "syntax errors with their source line:"
awk -F'\t' '$1 != 0 && $3 ~ /: error: Syntax error\./ { print $3 }' "$out" | sort |
  while IFS= read -r record; do
    location=${record%%: error:*}
    column=${location##*:}
    rest=${location%:*}
    line=${rest##*:}
    file=${rest%:*}
    printf '%s\n    %s\n' "$location" "$(sed -n "${line}p" "$file" | tr -d '\r' | cut -c1-120)"
  done
