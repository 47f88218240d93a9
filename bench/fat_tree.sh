#!/usr/bin/env bash
# FAT32 images of many files in many directories, side by side with mtools:
# the /S listing against `mdir -/ -a`, and /S /A+R against `mattrib -/ +r`,
# on the same image in one run.  Two images: 20,000 files in 200
# directories, and 50,000 files in 200 directories (the target: /S /A+R at
# most 2.0 x mattrib).
#
#   bench/fat_tree.sh [--runs N] [--dir PARENT] [--build-dir DIR] [--keep]
#
# Each command runs on a fresh copy of the image (hyperfine --prepare, the
# same for both tools).  After the runs: what each tool set is checked with
# mattrib and fsck.fat, and the system calls of one run of each are counted
# (strace -c -f).  --dir puts the images elsewhere (/dev/shm for tmpfs).
set -euo pipefail

bench_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(cd "$bench_dir/.." && pwd)
# shellcheck source=bench/common.sh
. "$bench_dir/common.sh"
runs=20
parent=${TMPDIR:-/tmp}
build_dir="$repo_dir/build-bench"
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
export PATH="$PATH:/usr/sbin:/sbin" TZ=UTC MTOOLSRC=/dev/null LC_ALL=C

require_tools "hyperfine strace python3 dosfstools mtools cmake g++" hyperfine strace python3 mkfs.fat fsck.fat mcopy mdir mattrib cmake g++
build_release_redat "$repo_dir" "$build_dir"

work=$(mktemp -d "$parent/rfXXXXXX")
cleanup() { [ "$keep" -eq 1 ] && echo "kept in $work" || rm -rf "$work"; }
trap cleanup EXIT
cd "$work"
results="$work/results"
mkdir -p "$results"

# image NAME FILES-PER-DIRECTORY: a FAT32 volume of 256 MiB, clusters of one
# sector, 200 directories of that many empty files, put there by mcopy.
image() {
  local name=$1 per_directory=$2
  rm -rf tree && mkdir tree
  for d in $(seq -w 0 199); do
    mkdir "tree/D$d"
    (cd "tree/D$d" && seq -f 'F%05g.TXT' 0 $((per_directory - 1)) | xargs touch -d '1998-03-15 09:05:58')
  done
  mkfs.fat -C -F 32 -s 1 -i 32323232 "$name.img" 262144 >/dev/null
  mcopy -s -m -i "$name.img" tree/* ::
  rm -rf tree
}

summary="$results/summary.tsv"
: >"$summary"
for size in 20000 50000; do
  name="f$size"
  echo "== fixture: FAT32 image, $size files in 200 directories"
  image "$name" $((size / 200))
  echo "   $(mdir -/ -i "$name.img" :: | grep -c ' 1998-03-15 ') files in the image"

  echo "== /S listing against mdir -/ -a"
  hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$results/$name.list.json" \
    --command-name "redat /S" "env REDAT_DRIVE_A=$name.img $redat 'A:\\*.*' /S" \
    --command-name "mdir -/ -a" "mdir -/ -a -i $name.img ::" >"$results/$name.list.txt"
  grep -E '^(Benchmark|  Time)' "$results/$name.list.txt" | sed 's/^/   /'

  echo "== /S /A+R against mattrib -/ +r (each on a fresh copy)"
  hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$results/$name.readonly.json" \
    --prepare "cp $name.img work.img" \
    --command-name "redat /S /A+R" "env REDAT_DRIVE_A=work.img $redat 'A:\\*.*' /S /A+R" \
    --command-name "mattrib -/ +r" "mattrib -/ +r -i work.img ::*" >"$results/$name.readonly.txt"
  grep -E '^(Benchmark|  Time)' "$results/$name.readonly.txt" | sed 's/^/   /'

  # What each set, and the system calls of one run of each.
  cp "$name.img" redat.img
  strace -c -f -o "$results/$name.redat.strace" env REDAT_DRIVE_A=redat.img "$redat" 'A:\*.*' /S /A+R >/dev/null
  cp "$name.img" mattrib.img
  strace -c -f -o "$results/$name.mattrib.strace" mattrib -/ +r -i mattrib.img '::*' >/dev/null
  redat_r=$(mattrib -/ -i redat.img '::*' | grep -c '^  A    R ' || true)
  mattrib_r=$(mattrib -/ -i mattrib.img '::*' | grep -c '^  A    R ' || true)
  fsck_state=$(fsck.fat -n redat.img >/dev/null 2>&1 && echo clean || echo PROBLEMS)
  changed=$( (cmp -l "$name.img" redat.img || true) | wc -l)
  echo "   read-only afterwards (mattrib): redat $redat_r, mattrib $mattrib_r; redat's image: $changed bytes changed, fsck.fat -n $fsck_state"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$size" "$redat_r" "$changed" "$fsck_state" >>"$summary"
  rm -f redat.img mattrib.img work.img
done

machine="nproc $(nproc); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); file system of $parent: $(df -PT "$work" | awk 'NR==2 {print $2}'); kernel $(uname -r); load $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$bench_dir/fat_report.py" "$results" "$runs" "$machine"
