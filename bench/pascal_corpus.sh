#!/usr/bin/env bash
# Compiles every Object Pascal file (.pas, .dpr, .dpk) under a folder with `morvane-cli tree`
# and counts the files that compile and those that fail, by the reason of their first error,
# with one location for each reason. Syntax errors are listed one by one with their source
# line, since their cause is in the code.
#
# Usage: bench/pascal_corpus.sh BIN_DIR FOLDER [JOBS] [MODE] [-- TREE_FLAGS...]
#   (BIN_DIR holds morvane-cli)
#   MODE plain (default): every file as it is; the TREE_FLAGS (--define, --search-path,
#        --ignore-missing-includes, --ignore-whitespace) go to every `tree` call.
#   MODE inc-folders: each file with a --search-path for every folder of its repository (the
#        first folder below FOLDER) that holds .inc files.
#   MODE projects: each program or package that has a .dof or .cfg becomes a workspace with
#        `morvane-cli init --from`; its run counts the files of the project that compile.
set -euo pipefail

usage="usage: bench/pascal_corpus.sh BIN_DIR FOLDER [JOBS] [plain|inc-folders|projects] [-- FLAGS...]"
cli="${1:?$usage}/morvane-cli"
folder=$(cd "${2:?$usage}" && pwd)
jobs=${3:-4}
mode=${4:-plain}
shift $(( $# < 4 ? $# : 4 ))
[ "${1:-}" = "--" ] && shift
flags=("$@")
out=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$out" "$work"' EXIT
export cli folder work

case "$mode" in
  plain | inc-folders)
    if [ "$mode" = inc-folders ]; then
      # One line per repository: its name, then its --search-path flags.
      for repo in "$folder"/*/; do
        name=$(basename "$repo")
        find "$repo" -type f -iname '*.inc' -printf '%h\n' | sort -u |
          awk -v n="$name" 'BEGIN { printf "%s", n } { printf "\t--search-path\t%s", $0 } END { print "" }'
      done >"$work/search-paths"
    fi
    export mode
    find "$folder" -type f \( -iname '*.pas' -o -iname '*.dpr' -o -iname '*.dpk' \) -print0 |
      xargs -0 -n1 -P"$jobs" bash -c '
        file=$1; shift
        extra=()
        if [ "$mode" = inc-folders ]; then
          rel=${file#"$folder"/}; repo=${rel%%/*}
          IFS=$'"'"'\t'"'"' read -r -a extra < <(grep -m1 -P "^\Q$repo\E(\t|$)" "$work/search-paths" | cut -s -f2-) || true
        fi
        records=$("$cli" --quiet tree "$file" "$@" "${extra[@]}" 2>&1 >/dev/null) && status=0 || status=1
        printf "%s\t%s\t%s\n" "$status" "$file" "$(printf "%s\n" "$records" | grep -m1 ": error: " || true)"
      ' sh "${flags[@]}" >"$out" || true
    ;;
  projects)
    # Programs and packages with a .dof or .cfg of the same name beside them.
    find "$folder" -type f \( -iname '*.dpr' -o -iname '*.dpk' \) | sort |
      while IFS= read -r project; do
        stem=${project%.*}
        compgen -G "$stem.[dD][oO][fF]" >/dev/null || compgen -G "$stem.[cC][fF][gG]" >/dev/null ||
          continue
        printf '%s\n' "$project"
      done >"$work/projects"
    n=0
    : >"$work/totals"
    while IFS= read -r project; do
      n=$((n + 1))
      ws="$work/p$n.mws"
      if ! "$cli" --temp "$work/trees" init "$ws" --from "$project" --query "Pascal used units" \
        "${flags[@]}" >/dev/null 2>"$work/init.err"; then
        echo "init failed: $(tail -1 "$work/init.err")" >&2
        continue
      fi
      grep -a -o "with project .*: [0-9]* files\?," "$work/init.err" | grep -o "[0-9]* file" |
        grep -o "[0-9]*" >>"$work/totals" || true
      # A failed file's records come just before its "Unable to compile file" event.
      "$cli" --temp "$work/trees" run "$ws" --format csv 2>&1 >/dev/null |
        awk '/: error: / { if (last == "") last = $0; next }
             /^Unable to compile file \(/ { f = $0; sub(/^Unable to compile file \(/, "", f); sub(/\)\.$/, "", f)
                                             if (last == "") last = f ": error: (no record: the project reached its error limit)"
                                             printf "1\t%s\t%s\n", f, last; last = ""; next }
             /^Unable to query file/ { last = "" }' >>"$out" || true
    done <"$work/projects"
    projects=$(wc -l <"$work/projects")
    files=$(awk '{ s += $1 } END { print s + 0 }' "$work/totals")
    fail=$(wc -l <"$out")
    echo "projects with a .dof or .cfg: $projects  their files: $files  compile: $((files - fail))  fail: $fail"
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

if [ "$mode" != projects ]; then
  total=$(wc -l <"$out")
  ok=$(awk -F'\t' '$1 == 0' "$out" | wc -l)
  echo "files: $total  compile: $ok  fail: $((total - ok))"
fi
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
