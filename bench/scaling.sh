#!/usr/bin/env bash
# How a run scales with its threads: a cold run (compile every file, the query /url) and a warm
# rerun (//r[<%with_stmt%>] over the trees just written) at each number of jobs, with wall,
# user and system seconds, the speed-up over one thread and that speed-up per thread. With a
# second build the two alternate job by job (the same files, each its own tree folder), so both
# are measured under the same load; the output of every run is checked to be the same.
#
# ROUNDS=N repeats the whole measurement N times (default 1), the builds in turn first, and
# reports the median of each figure (the per-job figure of each round too): on a shared
# machine one round can be off by a tenth or more.
#
# CHECK=1 also times a warm check with the build's starter rules (csv) after the warm rerun: a
# run with far more work for each file, and a report to make at its end.
#
# Usage: [ROUNDS=N] bench/scaling.sh FILE_LIST BIN_DIR [BASE_BIN_DIR] [JOBS...]
#   FILE_LIST: a file naming one source per line; JOBS default: 1 2 4 8 and all cores.
set -euo pipefail

usage="usage: [ROUNDS=N] bench/scaling.sh FILE_LIST BIN_DIR [BASE_BIN_DIR] [JOBS...]"
list=${1:?$usage}
builds=("${2:?$usage}")
shift 2
if [ $# -gt 0 ] && [ -x "$1/morvane-cli" ]; then
  builds+=("$1")
  shift
fi
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(1 2 4 8 "$(nproc)")
rounds=${ROUNDS:-1}
mapfile -t files <"$list"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sources are read once before the first run, so that no run reads them from the disk.
cat "${files[@]}" >/dev/null 2>&1 || true

# run BUILD JOBS TAG COMMAND...: prints "wall user sys" of one run of morvane-cli COMMAND...
# (a query or a check) over the files; its csv goes to $work/TAG.csv.
run() {
  local b=$1 j=$2 tag=$3
  shift 3
  /usr/bin/time -f '%e %U %S' -o "$work/time" "${builds[$b]}/morvane-cli" --quiet \
    --temp "$work/t$b-$j" --jobs "$j" "$@" --format csv --output "$work/$tag.csv" \
    "${files[@]}" 2>"$work/err" || true
  if [ ! -s "$work/$tag.csv" ]; then
    echo "no output from ${builds[$b]}/morvane-cli $1:" >&2
    head -3 "$work/err" >&2
    exit 1
  fi
  tail -1 "$work/time"
}

kinds=(cold warm)
[ -n "${CHECK:-}" ] && kinds+=(check)

# median VALUES...: the median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A wall user sys
for ((r = 0; r < rounds; r++)); do
  order=("${!builds[@]}")
  [ $((r % 2)) -eq 1 ] && [ ${#builds[@]} -eq 2 ] && order=(1 0)
  for j in "${jobs[@]}"; do
    for b in "${order[@]}"; do
      rm -rf "$work/t$b-$j"
      mkdir "$work/t$b-$j"
      read -r wall[$b,cold,$j,$r] user[$b,cold,$j,$r] sys[$b,cold,$j,$r] \
        < <(run "$b" "$j" "$b-cold-$j" query --where /url --column File=/url/@id)
      read -r wall[$b,warm,$j,$r] user[$b,warm,$j,$r] sys[$b,warm,$j,$r] \
        < <(run "$b" "$j" "$b-warm-$j" query --where '//r[<%with_stmt%>]' --column File=/url/@id)
      if [ -n "${CHECK:-}" ]; then
        read -r wall[$b,check,$j,$r] user[$b,check,$j,$r] sys[$b,check,$j,$r] \
          < <(run "$b" "$j" "$b-check-$j" check --rules "${builds[$b]}/starter-rules.json")
      fi
      rm -rf "$work/t$b-$j"
    done
  done
  for kind in "${kinds[@]}"; do
    ref="$work/0-$kind-${jobs[0]}.csv"
    [ -f "$work/ref-$kind.csv" ] || cp "$ref" "$work/ref-$kind.csv"
    for j in "${jobs[@]}"; do
      for b in "${!builds[@]}"; do
        cmp -s "$work/ref-$kind.csv" "$work/$b-$kind-$j.csv" ||
          { same=no; echo "different output: build $b $kind $j jobs, round $((r + 1))"; }
      done
    done
  done
done

# of ARRAY B KIND J: the values of the rounds.
of() {
  local -n a=$1
  local k
  for ((k = 0; k < rounds; k++)); do echo "${a[$2,$3,$4,$k]}"; done
}

echo "${#files[@]} files, $rounds round(s); output the same for every build, number of jobs" \
  "and round: ${same:-yes}"
for b in "${!builds[@]}"; do
  echo
  echo "build $b: ${builds[$b]}"
  printf '%-5s %5s %8s %8s %8s %8s %8s\n' run jobs wall user sys speed-up "per job"
  for kind in "${kinds[@]}"; do
    one=$(median $(of wall "$b" "$kind" "${jobs[0]}"))
    for j in "${jobs[@]}"; do
      w=$(median $(of wall "$b" "$kind" "$j"))
      awk -v k="$kind" -v j="$j" -v w="$w" -v u="$(median $(of user "$b" "$kind" "$j"))" \
        -v s="$(median $(of sys "$b" "$kind" "$j"))" -v one="$one" -v j0="${jobs[0]}" 'BEGIN {
          x = (w > 0 ? one / w : 0); printf "%-5s %5d %8.2f %8.2f %8.2f %7.2fx %8.2f\n", k, j, w, u, s, x, x * j0 / j }'
    done
  done
  if [ "$rounds" -gt 1 ]; then
    for kind in "${kinds[@]}"; do
      for j in "${jobs[@]:1}"; do
        line="$kind $j jobs, per job by round:"
        for ((k = 0; k < rounds; k++)); do
          line+=$(awk -v a="${wall[$b,$kind,${jobs[0]},$k]}" -v w="${wall[$b,$kind,$j,$k]}" \
            -v j0="${jobs[0]}" -v j="$j" 'BEGIN { printf " %.2f", (w > 0 ? a / w * j0 / j : 0) }')
        done
        echo "$line"
      done
    done
  fi
done
if [ ${#builds[@]} -eq 2 ]; then
  echo
  echo "build 0 speed / build 1 speed (wall, medians):"
  for kind in "${kinds[@]}"; do
    for j in "${jobs[@]}"; do
      awk -v k="$kind" -v j="$j" -v a="$(median $(of wall 0 "$kind" "$j"))" \
        -v b="$(median $(of wall 1 "$kind" "$j"))" \
        'BEGIN { printf "%-5s %5d %8.2f\n", k, j, (a > 0 ? b / a : 0) }'
    done
  done
fi
