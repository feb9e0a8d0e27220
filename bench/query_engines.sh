#!/usr/bin/env bash
# The two query engines side by side over a folder of Object Pascal: each query below runs on
# warm trees once through libxslt (MORVANE_QUERY_ENGINE=xslt) and once through the engine without
# XSLT; prints the time of each and whether their json reports are byte for byte the same.
#
# Usage: bench/query_engines.sh BIN_DIR FOLDER [JOBS]   (BIN_DIR holds morvane-cli; JOBS: 1)
set -euo pipefail

cli="${1:?usage: bench/query_engines.sh BIN_DIR FOLDER [JOBS]}/morvane-cli"
folder=${2:?usage: bench/query_engines.sh BIN_DIR FOLDER [JOBS]}
jobs=${3:-1}
package='Borland Delphi 5 Object Pascal'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The trees first, so that both engines read the same warm trees.
"$cli" --quiet --temp "$work" --jobs 0 query --package "$package" --where '/url' \
  --format json --output /dev/null "$folder" 2>/dev/null || true

status=0
printf '%-70s %8s %8s %s\n' "query (where | columns)" "xslt" "fast" "same"
while IFS='|' read -r where c1 c2 c3; do
  declare -A took=()
  for engine in xslt fast; do
    t0=$(now)
    MORVANE_QUERY_ENGINE=$engine "$cli" --quiet --temp "$work" --jobs "$jobs" query \
      --package "$package" --where "$where" --column "A=$c1" --column "B=$c2" --column "C=$c3" \
      --format json --output "$work/$engine.json" "$folder" 2>/dev/null || true
    took[$engine]=$(seconds "$t0" "$(now)")
  done
  same=yes
  cmp -s "$work/xslt.json" "$work/fast.json" || { same=NO; status=1; }
  printf '%-70.70s %7ss %7ss %s\n' "$where | $c1 | $c2 | $c3" "${took[xslt]}" "${took[fast]}" "$same"
done <<'EOF'
//r[<%with_stmt%>]|substring(normalize-space(.), 1, 60)|string-length(.)|translate(., 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')
//t[<%tkIdentifier%>][starts-with(., 'F')]|../@id|count(ancestor::r)|concat(/url/@id, ':', @ln)
//r[<%with_stmt%>]/@ln|.|.|.
//t[<%tkBorComment%>]|normalize-space(.)|string-length(.) - string-length(translate(., ' ', ''))|substring-before(., ' ')
//r[<%proc_decl%>]|descendant::t[@ln][last()]/@ln - @ln + 1|boolean(descendant::r[<%with_stmt%>])|string(descendant::t[1])
//r[<%proc_decl%>][descendant::t[@ln][last()]/@ln - @ln >= 99]|@ln|count(descendant::r[<%with_stmt%>])|normalize-space(r[1])
EOF
exit $status
