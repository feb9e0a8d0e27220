#!/usr/bin/env bash
# What this machine gives N runs at once that share nothing, against one run on N threads. The
# files are split into N parts of about the same size in bytes, and N one-thread processes, each
# on its own part and into its own tree folder, start together. Their walls added up, against
# the wall of one process on one thread over all the files, say how much the cores slow each
# other down on this machine (shared caches, memory, the host) when nothing else is shared: no
# locks, no heap or address space, no order of delivery, and no wait for the slowest part. That
# per-job figure is about the most the threads of one run could give here. One process on N
# threads over all the files is measured beside it. A cold run (compile every file, the query
# /url) and a warm rerun (//r[<%with_stmt%>] over the trees just written) are measured that
# way, each in turn.
#
# A third row measures a loop of our own that stays in the first-level cache (no memory, no
# system calls, nothing shared): alone, and N copies at once. What N copies of it lose is what
# the machine takes from any work that runs on all its cores.
#
# ROUNDS=N repeats the measurement N times (default 3) and reports medians.
#
# Usage: [ROUNDS=N] bench/ceiling.sh FILE_LIST BIN_DIR [JOBS]
#   JOBS: the number of processes and of threads; default: all cores.
set -euo pipefail

usage="usage: [ROUNDS=N] bench/ceiling.sh FILE_LIST BIN_DIR [JOBS]"
list=${1:?$usage}
bin=${2:?$usage}
jobs=${3:-$(nproc)}
rounds=${ROUNDS:-3}
[ -x "$bin/morvane-cli" ] || { echo "no morvane-cli in $bin" >&2; exit 1; }
mapfile -t files <"$list"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sources are read once before the first run, so that no run reads them from the disk.
cat "${files[@]}" >/dev/null 2>&1 || true

# The parts: the largest file first, each to the part with the fewest bytes so far.
for f in "${files[@]}"; do printf '%s\t%s\n' "$(stat -c %s "$f")" "$f"; done | sort -t$'\t' -k1,1nr |
  awk -F'\t' -v n="$jobs" -v dir="$work" '{
    best = 0
    for (p = 1; p < n; p++) if (size[p] < size[best]) best = p
    size[best] += $1
    print $2 > (dir "/part" best ".txt")
  }'

# query JOBS FILES...: one run of the query in $where, its csv to $out, its tree folder $temp.
query() {
  rm -f "$out"
  "$bin/morvane-cli" --quiet --temp "$temp" --jobs "$1" query --where "$where" \
    --column File=/url/@id --format csv --output "$out" "${@:2}" 2>/dev/null || true
  [ -s "$out" ] || { echo "no output from $bin/morvane-cli" >&2; exit 1; }
}

# now: seconds since the epoch, with nanoseconds; since T0 T1: the seconds between them.
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", b - a }'; }

# part P: runs part P into its own tree folder; its wall goes to $work/wall-$kind-P.
part() {
  local t0 t1
  mapfile -t part <"$work/part$1.txt"
  mkdir -p "$work/t-p$1"
  temp=$work/t-p$1 out=$work/$kind-p$1.csv
  t0=$(now)
  query 1 "${part[@]}"
  t1=$(now)
  since "$t0" "$t1" >"$work/wall-$kind-$1"
}

# one KIND WHERE: the walls of one round of KIND: one thread, N threads, N processes together,
# and the walls of the processes added up.
one() {
  local p t0 t1 a b c
  kind=$1 where=$2
  [ "$kind" = cold ] && rm -rf "$work"/t-*
  mkdir -p "$work/t-1" "$work/t-n"
  temp=$work/t-1 out=$work/$kind-1.csv
  t0=$(now); query 1 "${files[@]}"; t1=$(now); a=$(since "$t0" "$t1")
  temp=$work/t-n out=$work/$kind-n.csv
  t0=$(now); query "$jobs" "${files[@]}"; t1=$(now); b=$(since "$t0" "$t1")
  local parts=()
  for ((p = 0; p < jobs; p++)); do [ -f "$work/part$p.txt" ] && parts+=("$p"); done
  t0=$(now)
  for p in "${parts[@]}"; do part "$p" & done
  wait
  t1=$(now)
  c=$(since "$t0" "$t1")
  local sum
  sum=$(cat "$work/wall-$kind"-* | awk '{ s += $1 } END { printf "%.3f", s }')
  # The same hits every way (the parts' rows in another order, each part with its header).
  sort -u "$work/$kind"-p*.csv >"$work/parts.sorted"
  for x in 1 n; do
    sort -u "$work/$kind-$x.csv" | cmp -s - "$work/parts.sorted" ||
      { echo "different output: $kind, $x against the parts" >&2; exit 1; }
  done
  echo "$a $b $c $sum"
}

# The loop: bytes of a 64 KiB buffer classified over and over, as a scanner does.
cat >"$work/loop.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
int main(void) {
  enum { cSize = 64 << 10, cRounds = 20000 };
  unsigned char* b = malloc(cSize);
  unsigned long acc = 0;
  for (size_t i = 0; i < cSize; ++i) b[i] = (unsigned char)(i * 131 + (i >> 7));
  for (int r = 0; r < cRounds; ++r)
    for (size_t i = 0; i < cSize; ++i) {
      const unsigned char c = b[i];
      if (c == '<') acc += i;
      else if (c == '&') acc ^= i;
      else if (c < 32) acc += 3;
    }
  return acc == 42 ? 1 : 0; /* the sum is used, so the loop stays */
}
EOF
cc -O2 -o "$work/loop" "$work/loop.c"

# loop: the walls of one round of the loop: alone, N copies together, and their mean.
loop() {
  local t0 t1 a c k
  t0=$(now); "$work/loop" || true; t1=$(now); a=$(since "$t0" "$t1")
  t0=$(now)
  for ((k = 0; k < jobs; k++)); do
    (
      s=$(now)
      "$work/loop" || true
      since "$s" "$(now)" >"$work/wall-loop-$k"
    ) &
  done
  wait
  t1=$(now); c=$(since "$t0" "$t1")
  echo "$a" - "$c" "$(cat "$work"/wall-loop-* | awk -v n="$jobs" '{ s += $1 } END { printf "%.3f", s / n }')"
}

declare -A wall
for ((r = 0; r < rounds; r++)); do
  read -r wall[loop,1,$r] wall[loop,n,$r] wall[loop,p,$r] wall[loop,r,$r] < <(loop)
  read -r wall[cold,1,$r] wall[cold,n,$r] wall[cold,p,$r] wall[cold,r,$r] < <(one cold /url)
  read -r wall[warm,1,$r] wall[warm,n,$r] wall[warm,p,$r] wall[warm,r,$r] \
    < <(one warm '//r[<%with_stmt%>]')
  # A round that failed (it said why) leaves its figures empty.
  [ -n "${wall[cold,r,$r]}" ] && [ -n "${wall[warm,r,$r]}" ] || exit 1
done

# median KIND WAY: the median wall of the rounds.
median() {
  local k
  for ((k = 0; k < rounds; k++)); do echo "${wall[$1,$2,$k]}"; done | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "${#files[@]} files in $jobs parts of about the same size, $rounds round(s), medians;" \
  "the hits the same every way"
printf '%-5s %9s %9s %9s %9s %10s %9s\n' run "1 thread" "$jobs thr." "$jobs proc." \
  "thr./job" "proc./job" "a part"
for kind in cold warm; do
  awk -v k="$kind" -v j="$jobs" -v a="$(median "$kind" 1)" -v b="$(median "$kind" n)" \
    -v c="$(median "$kind" p)" -v r="$(median "$kind" r)" 'BEGIN {
      printf "%-5s %9.2f %9.2f %9.2f %9.2f %10.2f %9.2f\n", k, a, b, c, a / b / j, a / c / j, a / r }'
done
awk -v a="$(median loop 1)" -v c="$(median loop p)" -v r="$(median loop r)" 'BEGIN {
  printf "%-5s %9.2f %9s %9.2f %9s %10.2f %9.2f\n", "loop", a, "-", c, "-", a / c, a / r }'
echo
echo "thr./job and proc./job: the one-thread wall over N times the wall of the N threads, or of"
echo "the N processes together (which wait for the slowest part); a part: the one-thread wall"
echo "over the walls of the N processes added up. loop: each copy does the whole work, so its"
echo "proc./job is the lone wall over the wall of the N copies together, and a part the lone wall"
echo "over the mean wall of a copy."
