#!/usr/bin/env bash
# How a run scales with its threads: a cold run (compile every file, the query /url) and a warm
# rerun (//r[<%with_stmt%>] over the trees just written) at each number of jobs, with wall,
# user and system seconds, the speed-up over one thread and that speed-up per thread. With a
# second build the two alternate job by job (the same files, each its own tree folder), so both
# are measured under the same load; the output of every run is checked to be the same.
#
# Usage: bench/scaling.sh FILE_LIST BIN_DIR [BASE_BIN_DIR] [JOBS...]
#   FILE_LIST: a file naming one source per line; JOBS default: 1 2 4 8 and all cores.
set -euo pipefail

usage="usage: bench/scaling.sh FILE_LIST BIN_DIR [BASE_BIN_DIR] [JOBS...]"
list=${1:?$usage}
builds=("${2:?$usage}")
shift 2
if [ $# -gt 0 ] && [ -x "$1/morvane-cli" ]; then
  builds+=("$1")
  shift
fi
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(1 2 4 8 "$(nproc)")
mapfile -t files <"$list"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run BUILD JOBS WHERE TAG: prints "wall user sys" of one run; its csv goes to $work/TAG.csv.
run() {
  local b=$1 j=$2 where=$3 tag=$4
  /usr/bin/time -f '%e %U %S' -o "$work/time" "${builds[$b]}/morvane-cli" --quiet \
    --temp "$work/t$b-$j" --jobs "$j" query --where "$where" --column File=/url/@id \
    --format csv --output "$work/$tag.csv" "${files[@]}" 2>"$work/err" || true
  if [ ! -s "$work/$tag.csv" ]; then
    echo "no output from ${builds[$b]}/morvane-cli:" >&2
    head -3 "$work/err" >&2
    exit 1
  fi
  tail -1 "$work/time"
}

declare -A wall user sys
for j in "${jobs[@]}"; do
  for b in "${!builds[@]}"; do
    rm -rf "$work/t$b-$j"
    mkdir "$work/t$b-$j"
    read -r wall[$b,cold,$j] user[$b,cold,$j] sys[$b,cold,$j] < <(run "$b" "$j" /url "$b-cold-$j")
    read -r wall[$b,warm,$j] user[$b,warm,$j] sys[$b,warm,$j] < <(run "$b" "$j" '//r[<%with_stmt%>]' "$b-warm-$j")
    rm -rf "$work/t$b-$j"
  done
done

same=yes
for kind in cold warm; do
  ref="$work/0-$kind-${jobs[0]}.csv"
  for j in "${jobs[@]}"; do
    for b in "${!builds[@]}"; do
      cmp -s "$ref" "$work/$b-$kind-$j.csv" || { same=no; echo "different output: build $b $kind $j jobs"; }
    done
  done
done

echo "${#files[@]} files; output the same for every build and number of jobs: $same"
for b in "${!builds[@]}"; do
  echo
  echo "build $b: ${builds[$b]}"
  printf '%-5s %5s %8s %8s %8s %8s %8s\n' run jobs wall user sys speed-up "per job"
  for kind in cold warm; do
    one=${wall[$b,$kind,${jobs[0]}]}
    for j in "${jobs[@]}"; do
      w=${wall[$b,$kind,$j]}
      awk -v k="$kind" -v j="$j" -v w="$w" -v u="${user[$b,$kind,$j]}" -v s="${sys[$b,$kind,$j]}" \
        -v one="$one" -v j0="${jobs[0]}" 'BEGIN {
          x = (w > 0 ? one / w : 0); printf "%-5s %5d %8.2f %8.2f %8.2f %7.2fx %8.2f\n", k, j, w, u, s, x, x * j0 / j }'
    done
  done
done
if [ ${#builds[@]} -eq 2 ]; then
  echo
  echo "build 0 speed / build 1 speed (wall):"
  for kind in cold warm; do
    for j in "${jobs[@]}"; do
      awk -v k="$kind" -v j="$j" -v a="${wall[0,$kind,$j]}" -v b="${wall[1,$kind,$j]}" \
        'BEGIN { printf "%-5s %5d %8.2f\n", k, j, (a > 0 ? b / a : 0) }'
    done
  done
fi
