#!/usr/bin/env bash
# The tree files and messages of a cold run over a folder, recorded with one build and compared
# with those of another: a change meant to make compiling faster must not change a byte of
# either. Runs every Object Pascal source and every text form file of the folder on one thread
# (each package over its own files) with a fresh tree folder, and keeps the tree files (.cmv),
# the run's messages and its hits.
#
# Usage: bench/tree_identity.sh record  BIN_DIR FOLDER REF_DIR   (BIN_DIR holds morvane-cli)
#        bench/tree_identity.sh compare BIN_DIR FOLDER REF_DIR
# compare exits 1 and names the files that differ.
set -euo pipefail

mode=${1:?usage: bench/tree_identity.sh record|compare BIN_DIR FOLDER REF_DIR}
bin=${2:?usage: bench/tree_identity.sh record|compare BIN_DIR FOLDER REF_DIR}
folder=${3:?usage: bench/tree_identity.sh record|compare BIN_DIR FOLDER REF_DIR}
ref=${4:?usage: bench/tree_identity.sh record|compare BIN_DIR FOLDER REF_DIR}
cli="$bin/morvane-cli"

case "$mode" in
  record) out=$ref; rm -rf "$out" ;;
  compare) out=$(mktemp -d); trap 'rm -rf "$out"' EXIT ;;
  *) echo "usage: bench/tree_identity.sh record|compare BIN_DIR FOLDER REF_DIR" >&2; exit 2 ;;
esac
mkdir -p "$out"

# run NAME PACKAGE OPTIONS FIND-ARGS...: one cold run of PACKAGE with the query options
# OPTIONS (words) over the files find selects.
run() {
  local name=$1 package=$2 options=$3
  shift 3
  local files=()
  mapfile -d '' -t files < <(find "$folder" -type f \( "$@" \) -print0 | sort -z)
  mkdir -p "$out/$name"
  # The messages name the tree folder nowhere, so they compare as they are; the exit status
  # says only whether some file failed.
  "$cli" --temp "$out/$name" --jobs 1 query --package "$package" ${options:+$options} --where /url \
    --column File=@id --format csv --output "$out/$name.csv" "${files[@]}" \
    2>"$out/$name.log" || true
  find "$out/$name" -type f ! -name '*.cmv' -delete
  echo "$name: ${#files[@]} files, $(find "$out/$name" -name '*.cmv' | wc -l) trees"
}

pas=(-iname '*.pas' -o -iname '*.dpr' -o -iname '*.dpk')
run pascal 'Borland Delphi 5 Object Pascal' '' "${pas[@]}"
# The other paths of the writer: no whitespace elements, and missing includes as warnings.
run pascal-options 'Borland Delphi 5 Object Pascal' '--ignore-whitespace --ignore-missing-includes' \
  "${pas[@]}"
run dfm 'Borland Delphi 5 Text DFM' '' -iname '*.dfm'

if [ "$mode" = compare ]; then
  if diff -rq "$ref" "$out"; then
    echo "identical: tree files, messages and hits"
  else
    echo "DIFFERENT (see above)"
    exit 1
  fi
fi
