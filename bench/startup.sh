#!/usr/bin/env bash
# What one run of redat costs before it does anything: one file, listed and
# stamped, side by side with touch and /bin/true, many runs each (scripts that
# call redat once a file pay this every time).
#
#   bench/startup.sh [--runs N] [--build-dir DIR] [--redat BINARY]...
#
# Builds redat in Release into its own build directory (as bench/run.sh
# does), unless --redat names binaries to measure instead (given twice or
# more, each is measured, to compare builds in one run).  Prints hyperfine's
# table and each command's mean as a multiple of touch's.
set -euo pipefail

bench_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(cd "$bench_dir/.." && pwd)
# shellcheck source=bench/common.sh
. "$bench_dir/common.sh"
runs=300
build_dir="$repo_dir/build-bench"
binaries=()

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --redat) binaries+=("$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"); shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
require_tools "hyperfine" hyperfine

if [ "${#binaries[@]}" -eq 0 ]; then
  build_release_redat "$repo_dir" "$build_dir"
  binaries=("$redat")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rsXXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo x > f.txt

commands=()
index=0
for binary in "${binaries[@]}"; do
  suffix=""
  [ "${#binaries[@]}" -gt 1 ] && suffix=" $index"
  commands+=(--command-name "redat list$suffix" "$binary f.txt")
  commands+=(--command-name "redat stamp$suffix" "$binary f.txt /D:6-1-98 /T:12:00")
  index=$((index + 1))
done
commands+=(--command-name "touch" "touch -m -d '1998-06-01 12:00:00' f.txt")
commands+=(--command-name "/bin/true" "/bin/true")

hyperfine -N --style basic --warmup 20 --runs "$runs" --export-json "$work/startup.json" "${commands[@]}" >/dev/null
python3 - "$work/startup.json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
touch = next(r for r in results if r["command"] == "touch")
print(f"{'command':<16}{'mean ms':>10}{'median ms':>11}{'x touch':>9}")
for r in results:
    print(f"{r['command']:<16}{r['mean'] * 1000:>10.3f}{r['median'] * 1000:>11.3f}{r['mean'] / touch['mean']:>9.2f}")
EOF
