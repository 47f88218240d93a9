#!/usr/bin/env bash
# Stamping every file of a FAT16 image of 10,000 files: redat on the image
# in place, against the same work through the fastest peer found that does
# it, touch on the image mounted by fusefat (FUSE, no root needed where
# /dev/fuse is usable).  The kernel's own vfat through a loop mount would be
# the other peer; it is measured too where the kernel has vfat and we are
# root.  mtools cannot set a time in place, so it is no peer.
#
#   bench/fat_image.sh [--files N] [--runs N] [--build-dir DIR] [--no-fuse] [--keep]
#
# Prints hyperfine's wall times (mean and spread), checks with mdir and fsck.fat that
# every file got the stamp, and counts redat's system calls (strace -c -f).
set -euo pipefail

bench_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(cd "$bench_dir/.." && pwd)
# shellcheck source=bench/common.sh
. "$bench_dir/common.sh"
files=10000
runs=5
build_dir="$repo_dir/build-bench"
keep=0
fuse=1
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-fuse) fuse=0; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
export PATH="$PATH:/usr/sbin:/sbin" TZ=UTC MTOOLSRC=/dev/null LC_ALL=C

require_tools "hyperfine strace dosfstools mtools cmake g++" hyperfine strace mkfs.fat fsck.fat mmd mcopy mdir cmake g++
build_release_redat "$repo_dir" "$build_dir"

work=$(mktemp -d "${TMPDIR:-/tmp}/redat-fat-bench.XXXXXX")
cleanup() {
  mountpoint -q "$work/mnt" 2>/dev/null && { fusermount -u "$work/mnt" 2>/dev/null || umount "$work/mnt"; }
  [ "$keep" -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

echo "== fixture: FAT16 image, $files empty files in \\FILES"
mkfs.fat -C -F 16 -i 16161616 fresh.img 65536 >/dev/null
mmd -i fresh.img ::FILES
mkdir files
(cd files && seq -f 'f%05g.txt' 0 $((files - 1)) | xargs touch -d '1998-03-15 09:05:58')
(cd files && ls | xargs sh -c 'mcopy -m -i ../fresh.img "$@" ::FILES/' _)
listed=$(mdir -i fresh.img ::FILES | grep -c ' 1998-03-15 ' || true)
echo "   $listed files in the image"

stamped() {  # files of the image that carry the new stamp
  mdir -i "$1" ::FILES | grep -c ' 1999-06-01  10:20' || true
}

echo "== redat, in place"
hyperfine --runs "$runs" --style basic --export-json redat.json \
  --prepare "cp fresh.img work.img" \
  "REDAT_DRIVE_A=work.img $redat 'A:\\FILES\\*.*' /D:6-1-99 /T:10:20:30 >/dev/null"
echo "   stamped: $(stamped work.img) of $files; bytes changed: $(cmp -l fresh.img work.img | wc -l); fsck.fat -n: $(fsck.fat -n work.img >/dev/null 2>&1 && echo clean || echo PROBLEMS)"
echo "== redat, listing only"
hyperfine --runs "$runs" --style basic --export-json list.json \
  "REDAT_DRIVE_A=fresh.img $redat 'A:\\FILES\\*.*' >/dev/null"
cp fresh.img work.img
strace -c -f -o strace.txt env REDAT_DRIVE_A=work.img "$redat" 'A:\FILES\*.*' /D:6-1-99 /T:10:20:30 >/dev/null
echo "   system calls of one stamping run (strace -c -f):"
grep -E 'pread64|pwrite64|fdatasync|total' strace.txt | sed 's/^/     /'

mkdir -p mnt
if [ "$fuse" -eq 1 ] && command -v fusefat >/dev/null 2>&1 && [ -c /dev/fuse ] && command -v fusermount >/dev/null 2>&1; then
  # fusefat takes minutes here: one run, timed by the shell.
  echo "== touch through fusefat (mount, touch every file, unmount), one run"
  cp fresh.img fuse.img
  start=$(date +%s.%N)
  fusefat -o rw+ fuse.img mnt >/dev/null
  touch -d '1999-06-01 10:20:30' mnt/FILES/*
  fusermount -u mnt
  end=$(date +%s.%N)
  echo "   wall time: $(python3 -c "print('%.1f s' % ($end - $start))")"
  # What it left, by redat's own reading (mtools may refuse the image then).
  echo "   stamped: $(REDAT_DRIVE_A=fuse.img "$redat" 'A:\FILES\*.*' | grep -c '6-01-1999  10:20:30' || true) of $files" \
       "(read 5-01-1999: $(REDAT_DRIVE_A=fuse.img "$redat" 'A:\FILES\*.*' | grep -c ' 5-01-1999  10:20:30' || true));" \
       "bytes changed: $(cmp -l fresh.img fuse.img | wc -l); fsck.fat -n: $(fsck.fat -n fuse.img >/dev/null 2>&1 && echo clean || echo PROBLEMS)"
else
  echo "== no FUSE peer (--no-fuse, or fusefat or /dev/fuse missing)"
fi
if [ "$(id -u)" -eq 0 ] && grep -qw vfat /proc/filesystems 2>/dev/null; then
  echo "== touch through the kernel's vfat (loop mount, touch every file, unmount)"
  hyperfine --runs "$runs" --style basic --prepare "cp fresh.img loop.img" \
    "mount -o loop loop.img mnt && touch -d '1999-06-01 10:20:30' mnt/FILES/* && umount mnt"
else
  echo "== the kernel has no vfat here (or we are not root): no loop-mount peer"
fi
