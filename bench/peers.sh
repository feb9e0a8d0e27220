#!/usr/bin/env bash
# morvane against its peers over a folder of Delphi code, side by side in one run:
#   - a cold run on one thread (compile every file, a trivial query) against Free Pascal's parser
#     library fcl-passrc parsing the same files (a parse-only driver of our own, built here);
#   - the same cold run on every core (scaling);
#   - a warm rerun of //r[<%with_stmt%>] on one thread and on every core, and xsltproc applying
#     the same stylesheet to the same tree files;
#   - the peak memory of one file's query against the size of its tree file.
# Only files that both morvane and fcl-passrc parse are timed. Installs fpc, fp-units-fcl and
# xsltproc from Debian when they are missing.
#
# The trivial query /url needs only each tree's root, which a run takes from the start of a tree
# it has just written without loading the rest; a second cold run with /url/r loads every tree
# whole, as any query below the root does.
#
# ROUNDS=N repeats the timings N times (default 1), each round into fresh tree folders, and
# reports the median of each: on a shared machine one round can be off by a fifth or more.
#
# Usage: [ROUNDS=N] bench/peers.sh BIN_DIR FOLDER     (BIN_DIR holds morvane-cli)
set -euo pipefail

bin=${1:?usage: bench/peers.sh BIN_DIR FOLDER}
folder=${2:?usage: bench/peers.sh BIN_DIR FOLDER}
cli="$bin/morvane-cli"
cores=$(nproc)

need=()
for p in fpc fp-units-fcl xsltproc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The parse-only driver: every file named in the list, each with a fresh tree container; prints
# the files it parsed.
cat >"$work/passrcparse.pas" <<'EOF'
program passrcparse;
{$mode objfpc}{$H+}
uses SysUtils, Classes, PasTree, PParser;
type
  TEngine = class(TPasTreeContainer)
  public
    function CreateElement(AClass: TPTreeElement; const AName: String; AParent: TPasElement;
      AVisibility: TPasMemberVisibility; const ASourceFilename: String;
      ASourceLinenumber: Integer): TPasElement; overload; override;
    function FindElement(const AName: String): TPasElement; override;
  end;
function TEngine.CreateElement(AClass: TPTreeElement; const AName: String; AParent: TPasElement;
  AVisibility: TPasMemberVisibility; const ASourceFilename: String;
  ASourceLinenumber: Integer): TPasElement;
begin
  Result := AClass.Create(AName, AParent);
  Result.Visibility := AVisibility;
  Result.SourceFilename := ASourceFilename;
  Result.SourceLinenumber := ASourceLinenumber;
end;
function TEngine.FindElement(const AName: String): TPasElement;
begin
  Result := nil;
end;
var
  Files: TStringList;
  E: TEngine;
  M: TPasModule;
  I: Integer;
  Options: String;
begin
  Files := TStringList.Create;
  Files.LoadFromFile(ParamStr(1));
  Options := ParamStr(2);
  for I := 0 to Files.Count - 1 do
  begin
    E := TEngine.Create;
    try
      try
        M := ParseSource(E, Files[I] + ' -Fi' + ExtractFilePath(Files[I]) + Options + ' -Sd',
          'linux', 'i386');
        M.Free;
        WriteLn(Files[I]);
      except
        on Ex: Exception do ;
      end;
    finally
      E.Free;
    end;
  end;
end.
EOF
fpc -O2 -v0 -FE"$work" "$work/passrcparse.pas" >/dev/null

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Sources without spaces in their paths (the driver's command line splits on them).
find "$folder" -type f \( -iname '*.pas' -o -iname '*.dpr' -o -iname '*.dpk' \) | grep -v ' ' |
  sort >"$work/all.txt"
incdirs=$(find "$folder" -type f -iname '*.inc' -printf '%h\n' | grep -v ' ' | sort -u |
  sed 's/^/ -Fi/' | tr -d '\n')

# What morvane compiles, and what fcl-passrc parses of it.
mkdir "$work/t0"
mapfile -t all <"$work/all.txt"
"$cli" --quiet --temp "$work/t0" query --where '/url' --column File=@id --format csv \
  --output "$work/m.csv" "${all[@]}" 2>/dev/null || true
tail -n +2 "$work/m.csv" | tr -d '"\r' | sort -u >"$work/morvane.txt"
"$work/passrcparse" "$work/morvane.txt" "$incdirs" | sort -u >"$work/common.txt"
mapfile -t common <"$work/common.txt"
bytes=$(cat "${common[@]}" | wc -c)
echo "files: ${#all[@]} sources, morvane compiles $(wc -l <"$work/morvane.txt"), fcl-passrc parses ${#common[@]} of those ($((bytes / 1024)) KiB): timed over these"

run() {  # run TEMP JOBS WHERE: seconds of one morvane-cli query run
  local t0 t1
  t0=$(now)
  "$cli" --quiet --temp "$1" --jobs "$2" query --where "$3" --column File=/url/@id \
    --format csv --output "$work/out.csv" "${common[@]}" 2>/dev/null || true
  t1=$(now)
  seconds "$t0" "$t1"
}

# xsltproc over the same trees with the run's stylesheet (the blank filled from the schema).
ids=$("$cli" schema 'Borland Delphi 5 Object Pascal' | awk -F'\t' '$2 == "with_stmt" { printf "%s@id=%s", (n++ ? " or " : ""), $1 }')
cat >"$work/q.xsl" <<EOF
<?xml version="1.0" encoding="iso-8859-1"?>
<xsl:stylesheet xmlns:xsl="http://www.w3.org/1999/XSL/Transform" version="1.0"><xsl:output method="xml" omit-xml-declaration="yes"/><xsl:template match="/"><data><xsl:apply-templates select="//r[$ids]"/></data>
</xsl:template><xsl:template match="*"><row><col><xsl:value-of select="/url/@id"/></col></row></xsl:template></xsl:stylesheet>
EOF

# median VALUES...: the median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -a passrcs cold1s coldns coldws warm1s warmns xslts
for ((r = 0; r < ${ROUNDS:-1}; r++)); do
  rm -rf "$work/t1" "$work/tn" "$work/tw"
  mkdir "$work/t1" "$work/tn" "$work/tw"
  t0=$(now); "$work/passrcparse" "$work/common.txt" "$incdirs" >/dev/null; t1=$(now)
  passrcs+=("$(seconds "$t0" "$t1")")
  cold1s+=("$(run "$work/t1" 1 '/url')")
  coldns+=("$(run "$work/tn" "$cores" '/url')")
  coldws+=("$(run "$work/tw" 1 '/url/r')")
  warm1s+=("$(run "$work/t1" 1 '//r[<%with_stmt%>]')")
  warmns+=("$(run "$work/tn" "$cores" '//r[<%with_stmt%>]')")
  t0=$(now)
  find "$work/t1" -name '*.cmv' -print0 | xargs -0 -n 200 xsltproc --nonet --huge "$work/q.xsl" >/dev/null 2>&1 || true
  t1=$(now)
  xslts+=("$(seconds "$t0" "$t1")")
done
passrc=$(median "${passrcs[@]}")
cold1=$(median "${cold1s[@]}")
coldn=$(median "${coldns[@]}")
coldw=$(median "${coldws[@]}")
warm1=$(median "${warm1s[@]}")
warmn=$(median "${warmns[@]}")
xslt=$(median "${xslts[@]}")

# The peak memory of one file's warm query: the largest tree, loaded whole (/url/r needs every
# element; a query whose hits that tree lacks would not load it at all).
biggest=$(find "$work/t1" -name '*.cmv' -printf '%s %p\n' | sort -n | tail -1)
tree_bytes=${biggest%% *}
tree_file=${biggest#* }
# Tree files are named NAME.HASH.cmv (or NAME.cmv) after their source's name.
name=$(basename "$tree_file" .cmv | sed 's/\.[0-9a-f]\{16\}$//')
source=$(grep -F "/$name" "$work/common.txt" | head -1)
peak_kb=$( { /usr/bin/time -f '%M' "$cli" --quiet --temp "$work/t1" --jobs 1 query \
  --where '/url/r' --format csv --output /dev/null "$source" 2>&1 >/dev/null; } | tail -1)

echo
[ "${ROUNDS:-1}" -gt 1 ] && echo "medians of ${ROUNDS} rounds"
printf '%-52s %10s %10s %8s\n' "stage" "morvane" "peer" "ratio"
printf '%-52s %9ss %9ss %8s\n' "cold /url, 1 thread / fcl-passrc parse only" "$cold1" "$passrc" "$(ratio "$passrc" "$cold1")"
printf '%-52s %9ss %9ss %8s\n' "cold /url/r (trees loaded), 1 thread / fcl-passrc" "$coldw" "$passrc" "$(ratio "$passrc" "$coldw")"
printf '%-52s %9ss %9ss %8s\n' "warm //r[with_stmt], 1 thread / xsltproc" "$warm1" "$xslt" "$(ratio "$xslt" "$warm1")"
printf '%-52s %9ss %9ss %8s\n' "cold run, $cores threads / 1 thread" "$coldn" "$cold1" "$(ratio "$cold1" "$coldn")"
printf '%-52s %9ss %9ss %8s\n' "warm run, $cores threads / 1 thread" "$warmn" "$warm1" "$(ratio "$warm1" "$warmn")"
echo "goals: cold 1 thread >= 1.00 x fcl-passrc; query >= 3.00 x xsltproc; N threads >= 0.7 x N;"
echo "       warm rerun of the folder under 5 s on 15 cores (here ${warmn}s on $cores)"
echo "peak memory of one file's query: $((peak_kb / 1024)) MiB for a tree of $((tree_bytes / 1048576)) MiB" \
  "($(ratio "$((peak_kb * 1024))" "$tree_bytes") x; goal under 10 x) - $source"
