#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs them all at once, each for a
# bounded time on a copy of its seed corpus, then prints libFuzzer's final
# statistics of each.  Exits non-zero when the build fails or any target
# reports a finding (a crash, a sanitizer report, a failed check, a timeout
# or too much memory); the input that caused it is kept in the build
# directory under findings/.
#
#   fuzz/run_fuzzers.sh [seconds per target, default 60] [build directory]
set -euo pipefail

seconds="${1:-60}"
fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
build_dir="${2:-$fuzz_dir/../build-fuzz}"
jobs="$(nproc)"

cmake -S "$fuzz_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build_dir" -j"$jobs" >"$build_dir/build.log" 2>&1; then
  cat "$build_dir/build.log"
  exit 1
fi

# Longest inputs: a command text well past the 127 bytes of a DOS command
# tail, since the host builds it from its arguments; a file list past two
# read blocks of 4096 bytes; one settings byte and more than 79 characters;
# a disk image cut off after its first few clusters; a sparse disk image
# (its runs of bytes that are not zero).
targets=(command_line_fuzzer file_list_fuzzer normalize_fuzzer fat_volume_fuzzer fat_drive_fuzzer)
declare -A max_len=([command_line_fuzzer]=512 [file_list_fuzzer]=9000 [normalize_fuzzer]=100
                    [fat_volume_fuzzer]=65536 [fat_drive_fuzzer]=16384)

findings="$build_dir/findings"
mkdir -p "$findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A pids
for target in "${targets[@]}"; do
  corpus_name="${target%_fuzzer}"
  corpus="$work/$corpus_name"
  cp -r "$fuzz_dir/corpus/$corpus_name" "$corpus"
  echo "== $target: ${seconds} s on a copy of corpus/$corpus_name ($(ls "$corpus" | wc -l) seeds)"
  dictionary=()
  if [ -f "$fuzz_dir/$corpus_name.dict" ]; then dictionary=(-dict="$fuzz_dir/$corpus_name.dict"); fi
  "$build_dir/$target" "${dictionary[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  log="$work/$target.log"
  echo "== $target"
  grep -E '^stat::|^#[0-9]+ +DONE' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "!! $target: finding (libFuzzer exit status $status)"
    grep -E -A12 '^finding:|ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error:' "$log" | head -40 || true
    grep -E '^artifact_prefix|Test unit written to' "$log" || true
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
echo "no findings"
