#!/usr/bin/env bash
# REDAT at scale, side by side with ls, find -printf, touch and chmod.
#
#   bench/run.sh [--scale N] [--runs N] [--dir PARENT] [--tmpfs PARENT]
#                [--build-dir DIR] [--redat BINARY] [--before BINARY]
#                [--strace all|redat] [--cases LIST] [--keep]
#
# Builds redat in Release into its own build directory, makes the fixtures in
# a new temporary directory (100,000 files in one directory, 2,000
# directories of 50 files, and a deep tree of 102,000 files in 10,222
# directories at depths 3 to 10, and 20,000 sibling directories of one file
# each; --scale 10 makes ten times as many of the first two), and the
# directory of 100,000 files and the deep tree again on a tmpfs (--tmpfs,
# /dev/shm by default; none where it is no tmpfs), then measures listing,
# stamping and setting read-only against the host's own tools: median wall
# time (hyperfine), system calls per file (perf's raw_syscalls:sys_enter,
# which counts getxattrat; strace -c -f where perf cannot count) and peak
# resident memory (/usr/bin/time -v).  It ends with the targets, each marked
# PASS or MISS.  With a scale other than 1 it also measures redat on a
# directory of 100,000 files, for the growth from there.  --redat measures a
# binary built elsewhere instead; --before BINARY measures an older build
# beside it in the same run, in every case.  --strace redat (the default
# above scale 1) counts the system calls of redat alone, since the other
# commands' counts per file do not change.  --cases measures only the cases
# named (comma-separated, e.g. stamp-wide).
set -euo pipefail

bench_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(cd "$bench_dir/.." && pwd)

scale=1
runs=""
parent=${TMPDIR:-/tmp}
tmpfs_parent=/dev/shm
build_dir="$repo_dir/build-bench"
keep=0
redat=""
before=""
trace=""
only=""

usage() {
  sed -n '/^#   bench/,/^set -euo/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'
  exit "${1:-0}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --tmpfs) tmpfs_parent=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --redat) redat=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --before) before=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --strace) trace=$2; shift 2 ;;
    --cases) only=",$2,"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    *) echo "unknown option: $1" >&2; usage 2 ;;
  esac
done
case "$scale" in ''|*[!0-9]*|0) echo "--scale takes a whole number from 1" >&2; exit 2 ;; esac
[ -n "$runs" ] || runs=$([ "$scale" -gt 1 ] && echo 3 || echo 5)
[ -n "$trace" ] || trace=$([ "$scale" -gt 1 ] && echo redat || echo all)
case "$trace" in all|redat) ;; *) echo "--strace takes all or redat" >&2; exit 2 ;; esac

missing=()
for tool in hyperfine strace python3 cmake g++ find ls touch chmod setfattr xargs; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "missing: ${missing[*]}" >&2
  echo "on Debian: apt-get install hyperfine strace time attr python3 cmake g++ findutils coreutils" >&2
  exit 2
fi

# --- build ------------------------------------------------------------------
if [ -z "$redat" ]; then
  echo "== building redat (Release) in $build_dir"
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$repo_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DREDAT_TESTS=OFF >/dev/null
  fi
  cmake --build "$build_dir" --target redat -j"$(nproc)" >/dev/null
  redat="$build_dir/redat"
fi
[ -x "$redat" ] || { echo "no redat at $redat" >&2; exit 2; }
[ -z "$before" ] || [ -x "$before" ] || { echo "no redat at $before" >&2; exit 2; }
counts_calls=0
perf stat -x, -e raw_syscalls:sys_enter -o /dev/null true >/dev/null 2>&1 && counts_calls=1

# --- fixtures ---------------------------------------------------------------
flat_files=$((100000 * scale))
tree_dirs=$((2000 * scale))
files_per_dir=50
tree_files=$((tree_dirs * files_per_dir))

# An 8.3 name, so that the DOS view shows the fixture under its own name and
# the paths stay short: redat's paths hold at most 79 characters.
work=$(mktemp -d "$parent/rbXXXXXX")
lower=$(dirname "$work")/$(basename "$work" | tr 'A-Z' 'a-z')
if [ "$lower" != "$work" ] && mv "$work" "$lower" 2>/dev/null; then work=$lower; fi
# The same fixtures on a tmpfs, where no disk sets the pace: what is left is
# the system calls' own cost and redat's.
memory_work=""
if [ -d "$tmpfs_parent" ] && [ "$(stat -f -c %T "$tmpfs_parent" 2>/dev/null)" = tmpfs ]; then
  memory_work=$(mktemp -d "$tmpfs_parent/rbXXXXXX")
  memory_lower=$(dirname "$memory_work")/$(basename "$memory_work" | tr 'A-Z' 'a-z')
  if [ "$memory_lower" != "$memory_work" ] && mv "$memory_work" "$memory_lower" 2>/dev/null; then memory_work=$memory_lower; fi
fi
cleanup() {
  for made in "$work" $memory_work; do
    if [ "$keep" = 1 ]; then
      echo "fixtures kept in $made"
    else
      chmod -R u+w "$made" 2>/dev/null || true
      rm -rf "$made"
    fi
  done
}
trap cleanup EXIT

# The least the host allows for the same system calls, with nothing around
# them: the reference for what is redat's own cost.
g++ -std=c++20 -O2 -o "$work/floor" "$bench_dir/floor.cpp"
floor="$work/floor"

fixture="python3 $bench_dir/make_fixture.py"
echo "== fixtures in $work"
start=$(date +%s)
$fixture flat "$work/flat" "$flat_files"
$fixture tree "$work/tree" "$tree_dirs" "$files_per_dir"
deep_groups=20
$fixture deep "$work/deep" "$deep_groups"
deep_files=$((deep_groups * 510 * 10))
wide_dirs=20000
$fixture wide "$work/wide" "$wide_dirs"
growth=0
if [ "$scale" -gt 1 ]; then
  growth=1
  $fixture flat "$work/base" 100000
fi
if [ -n "$memory_work" ]; then
  $fixture flat "$memory_work/flat" "$flat_files"
  $fixture deep "$memory_work/deep" "$deep_groups"
fi
# The names of the files, relative, for xargs: touch then opens each by a
# short name in the directory it runs in, as redat does.
for fixture_dir in "$work/flat" ${memory_work:+"$memory_work/flat"}; do
  (cd "$fixture_dir" && find . -maxdepth 1 -type f -printf '%P\0') > "$fixture_dir.names"
done
echo "   $flat_files files in one directory, $tree_files in $tree_dirs directories, $deep_files in the deep tree, $wide_dirs sibling directories${memory_work:+; the first and the deep tree also on tmpfs in $memory_work} ($(( $(date +%s) - start )) s)"

# The deepest path redat builds must fit its 79 characters.
longest="$(echo "$work" | tr 'a-z/' 'A-Z\\')\\TREE\\G00\\D0000\\F0000000.TXT"
if [ $(( ${#longest} + 2 )) -gt 79 ]; then
  echo "the fixture's paths are too long for redat (C:$longest); use --dir with a shorter parent" >&2
  exit 2
fi

# The tree is given as one filespec per group of 1,000 directories, as in
# the rounds before the queue of /S could grow past 64 KB, so that the
# figures stay comparable; stamp-wide walks one level of 20,000.
groups=$($fixture groups "$work/tree" "$tree_dirs")
tree_specs=""
for group in $groups; do tree_specs="$tree_specs '$group\\*.*'"; done

deep_specs=""
for group in $(seq -w 0 $((deep_groups - 1))); do deep_specs="$deep_specs 't\\g$group\\*.*'"; done

results="$work/results"
mkdir -p "$results" "$work/empty"
date_switches="/D:6-1-98 /T:12:00"
touch_stamp="'1998-06-01 12:00:00'"
printf_fields="'%M %s %TY-%Tm-%Td %TH:%TM:%TS %f\\n'"
reset_flat="$fixture reset $work/flat"

# name, directory, file count, then "label=command" pairs; the first is redat.
cases=()
declare -A case_dir case_count case_prepare case_commands

# The first command is redat's; with --before the older build runs the same
# command last, after the peers and the floor.
add_case() {
  local name=$1 dir=$2 count=$3 prepare=$4
  shift 4
  [ -z "$only" ] || [[ "$only" == *",$name,"* ]] || return 0
  cases+=("$name")
  case_dir[$name]=$dir
  case_count[$name]=$count
  case_prepare[$name]=$prepare
  local joined=""
  for command in "$@"; do joined+="$command"$'\n'; done
  if [ -n "$before" ]; then
    local first=${1#*=}
    joined+="before=${first//"$redat"/"$before"}"$'\n'
  fi
  case_commands[$name]=$joined
}

add_case list "$work/flat" "$flat_files" "" \
  "redat=$redat '*.*' > /dev/null" \
  "ls -l=ls -l --full-time > /dev/null" \
  "find -printf=find . -maxdepth 1 -type f -printf $printf_fields > /dev/null" \
  "floor=$floor list > /dev/null"
add_case list-utf8 "$work/flat" "$flat_files" "" \
  "redat=LC_ALL=C.UTF-8 $redat '*.*' > /dev/null" \
  "ls -l=LC_ALL=C.UTF-8 ls -l --full-time > /dev/null"
# Stamping against touch twice: fed by find, and by xargs with the files'
# short names, as redat itself opens each file from its directory.
stamping_peers() {
  local names=$1
  stamp_peers=("find+touch=find . -maxdepth 1 -type f -exec touch -m -d $touch_stamp {} +"
               "xargs touch=xargs -0 -a $names touch -m -d $touch_stamp"
               "floor=$floor stamp > /dev/null"
               "floor by name=$floor stamp-by-name > /dev/null")
}
stamping_peers "$work/flat.names"
add_case stamp "$work/flat" "$flat_files" "" \
  "redat=$redat '*.*' $date_switches > /dev/null" "${stamp_peers[@]}"
add_case stamp-tree "$work/tree" "$tree_files" "" \
  "redat /S=$redat$tree_specs /S $date_switches > /dev/null" \
  "find+touch=find . -type f -exec touch -m -d $touch_stamp {} +" \
  "redat /S 1 dir=cd $work/flat && $redat '*.*' /S $date_switches > /dev/null" \
  "floor=$floor stamp tree > /dev/null"
add_case stamp-deep "$work/deep" "$deep_files" "" \
  "redat /S=$redat$deep_specs /S $date_switches > /dev/null" \
  "find+touch=find . -type f -exec touch -m -d $touch_stamp {} +" \
  "floor=$floor stamp tree > /dev/null"
if [ -n "$memory_work" ]; then
  stamping_peers "$memory_work/flat.names"
  add_case stamp-tmpfs "$memory_work/flat" "$flat_files" "" \
    "redat=$redat '*.*' $date_switches > /dev/null" "${stamp_peers[@]}"
  add_case stamp-deep-tmpfs "$memory_work/deep" "$deep_files" "" \
    "redat /S=$redat$deep_specs /S $date_switches > /dev/null" \
    "find+touch=find . -type f -exec touch -m -d $touch_stamp {} +" \
    "floor=$floor stamp tree > /dev/null"
fi
# One level of 20,000 directories: the queue of /S grows to hold it.
add_case stamp-wide "$work/wide" "$wide_dirs" "" \
  "redat /S=$redat '*.*' /S $date_switches > /dev/null" \
  "find+touch=find . -type f -exec touch -m -d $touch_stamp {} +" \
  "floor=$floor stamp tree > /dev/null"
# Read-only reaches both the mode and user.DOSATTRIB; the last command does
# the same two writes with the host's tools.
add_case readonly "$work/flat" "$flat_files" "$reset_flat" \
  "redat=$redat '*.*' /A+R > /dev/null" \
  "find+chmod=find . -maxdepth 1 -type f -exec chmod a-w {} +" \
  "+setfattr=find . -maxdepth 1 -type f -exec setfattr -n user.DOSATTRIB -v 0x30783100 {} + -exec chmod a-w {} +" \
  "floor=$floor readonly > /dev/null"
# Files that are read-only already: nothing to write, and no more to do than
# to list them.
add_case readonly-again "$work/flat" "$flat_files" "$redat '*.*' /A+R > /dev/null" \
  "redat=$redat '*.*' /A+R > /dev/null" \
  "redat listing=$redat '*.*' > /dev/null"
if [ "$growth" = 1 ]; then
  add_case list-base "$work/base" 100000 "" "redat=$redat '*.*' > /dev/null"
  add_case stamp-base "$work/base" 100000 "" "redat=$redat '*.*' $date_switches > /dev/null"
fi

# --- measurements -----------------------------------------------------------
# Other work on the machine moves every figure: the load is kept with them.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
index=0
for name in "${cases[@]}"; do
  dir=${case_dir[$name]}
  prepare=${case_prepare[$name]}
  mapfile -t commands < <(printf '%s' "${case_commands[$name]}")
  echo "== $name (${case_count[$name]} files)"
  hyperfine_args=(--style basic --warmup 1 --runs "$runs" --export-json "$results/$name.json")
  [ -n "$prepare" ] && hyperfine_args+=(--prepare "$prepare")
  labelled=()
  for entry in "${commands[@]}"; do
    labelled+=(--command-name "${entry%%=*}" "${entry#*=}")
  done
  (cd "$dir" && hyperfine "${hyperfine_args[@]}" "${labelled[@]}" >"$results/$name.hyperfine.txt" 2>&1) || {
    cat "$results/$name.hyperfine.txt" >&2
    exit 1
  }
  position=0
  for entry in "${commands[@]}"; do
    command=${entry#*=}
    base="$results/$name.$position"
    (
      cd "$dir"
      label=${entry%%=*}
      is_redat=0
      if [ "$position" = 0 ] || [ "$label" = before ]; then is_redat=1; fi
      if [ "$is_redat" = 1 ] || [ "$trace" = all ]; then
        [ -z "$prepare" ] || eval "$prepare"
        if [ "$counts_calls" = 1 ]; then
          perf stat -x, -e raw_syscalls:sys_enter -o "$base.perf" sh -c "$command" >/dev/null
        else
          strace -c -f -o "$base.strace" sh -c "$command" >/dev/null
        fi
      fi
      if [ "$is_redat" = 1 ]; then
        # What redat costs before its first file: counted off, so that the
        # figure is what each file adds.
        if [ "$counts_calls" = 1 ]; then
          (cd "$work/empty" && perf stat -x, -e raw_syscalls:sys_enter -o "$base.start.perf" sh -c "$command" >/dev/null)
        else
          (cd "$work/empty" && strace -c -f -o "$base.start.strace" sh -c "$command" >/dev/null)
        fi
      fi
      [ -z "$prepare" ] || eval "$prepare"
      /usr/bin/time -v -o "$base.time" sh -c "$command" >/dev/null
    )
    position=$((position + 1))
  done
  [ -z "$prepare" ] || (cd "$dir" && eval "$prepare")
  index=$((index + 1))
done

# --- report -----------------------------------------------------------------
{
  for name in "${cases[@]}"; do
    printf '%s\t%s\t%s\n' "$name" "${case_count[$name]}" "$(printf '%s' "${case_commands[$name]}" | sed 's/=.*//' | paste -sd '|')"
  done
} >"$results/cases.tsv"

machine="nproc $(nproc); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); file system of $parent: $(df -PT "$work" | awk 'NR==2 {print $2}')${memory_work:+, of $tmpfs_parent: tmpfs}; kernel $(uname -r); load before the run: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$bench_dir/report.py" "$results" "$scale" "$runs" "$machine"
