#!/usr/bin/env bash
# Peak resident memory of `morvane-cli tree` and `morvane-cli query` on generated Object Pascal
# units of 1, 5 and 20 MB, as multiples of the source size (the baseline of the same run).
# The query selects the unit's top elements only, so its cost is that of loading the tree.
# Usage: bench/memory_peak.sh BIN_DIR [SIZES_IN_MB...]   (BIN_DIR holds morvane-cli)
# QUERY_UP_TO_MB=N leaves the query out for larger units (a 20 MB query needs about 11 GB).
#
# Figures of 2026-12 (g++ 12, libxml2 2.9.14) for the generated unit (the tree file is about 26x
# the source):
#   tree: about 100x the source (1 MB: 93 MB, 5 MB: 484 MB, 20 MB: 1.8 GB);
#   query on the compact tree of the fill-in-blanks engine: about 235x (1 MB: 229 MB,
#   5 MB: 1.1 GB, 20 MB: 4.4 GB);
#   query through libxslt (its DOM about 21x the tree file): about 540x; a 5 MB unit took 3.4 GB
#   there before the tree dropped its layout while parsed, 2.7 GB after.
set -euo pipefail

bin=${1:?usage: bench/memory_peak.sh BIN_DIR [SIZES_IN_MB...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 5 20)
cli="$bin/morvane-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -x /usr/bin/time ]; then
  echo "memory_peak.sh: /usr/bin/time is not installed (Debian package time)." >&2
  exit 1
fi

# A unit of classes and methods with the statements, comments and literals of everyday code.
generate() {
  awk -v MB="$1" 'BEGIN {
    n = int(MB * 1048576 / 535) + 1
    printf "unit Big;\r\n\r\ninterface\r\n\r\nuses\r\n  SysUtils, Classes;\r\n\r\ntype\r\n"
    for (k = 0; k < n; k++)
      printf "  TItem%d = class(TPersistent)\r\n  private\r\n    FName: string;\r\n    FCount: Integer;\r\n  public\r\n    function Total(A, B: Integer): Integer; virtual;\r\n    property Name: string read FName write FName;\r\n  end;\r\n\r\n", k
    printf "implementation\r\n\r\n"
    for (k = 0; k < n; k++)
      printf "function TItem%d.Total(A, B: Integer): Integer;\r\nvar\r\n  I: Integer;\r\nbegin\r\n  { add them up }\r\n  Result := 0;\r\n  for I := A to B do\r\n    if (I mod 3 = 0) and (FCount > 0) then\r\n      Result := Result + I * 2\r\n    else\r\n      Result := Result - 1;\r\n  FName := '"'"'total'"'"' + IntToStr(Result);\r\nend;\r\n\r\n", k
    printf "end.\r\n"
  }'
}

# Peak resident memory in KB of the command, which must succeed.
peak() {
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  cat "$work/rss"
}

printf "%8s %12s %12s %8s %12s %8s %12s\n" "source" "bytes" "tree RSS" "x src" "query RSS" "x src" \
  "tree file"
for mb in "${sizes[@]}"; do
  src="$work/Big$mb.pas"
  generate "$mb" >"$src"
  bytes=$(stat -c %s "$src")
  rm -rf "$work/temp"
  tree=$(peak "$cli" --quiet --temp "$work/temp" tree "$src")
  query=0
  if [ "$mb" -le "${QUERY_UP_TO_MB:-$mb}" ]; then
    query=$(peak "$cli" --quiet --temp "$work/temp" query --where "/url/*" --column "N=name()" \
      "$src")
  fi
  treefile=$(find "$work/temp" -name '*.cmv' -printf '%s\n' | head -1)
  awk -v mb="$mb" -v b="$bytes" -v t="$tree" -v q="$query" -v f="$treefile" 'BEGIN {
    printf "%6d MB %12d %9.0f MB %7.0fx %9.0f MB %7.0fx %9.0f MB\n", mb, b, t / 1024,
      t * 1024 / b, q / 1024, q * 1024 / b, f / 1048576 }'
done
