#!/usr/bin/env bash
# Makes the seeds of fat_drive_fuzzer in corpus/fat_drive/ from images made
# by mkfs.fat and mtools (and sgdisk for the GPT disk): FAT12, FAT16 and
# FAT32 volumes, one with long names, one written in code page 866, a GPT
# disk and an MBR disk.  Each seed is the fuzzer's sparse form of its image
# (see sparse_fat_image.h), with the names it looks up.
#
#   fuzz/make_fat_drive_seeds.sh
#
# Needs dosfstools, mtools, gdisk and python3.
set -euo pipefail

fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
out="$fuzz_dir/corpus/fat_drive"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TZ=UTC MTOOLSRC=/dev/null LC_ALL=C.UTF-8 PATH="$PATH:/usr/sbin:/sbin"
export SOURCE_DATE_EPOCH=$(date -d '1995-06-01 12:00:00' +%s)
cd "$work"
mkdir -p "$out"

printf x > a.txt
printf 'bee\r\n' > b.txt
printf 'A:\\SUB\\B.TXT\r\nA:\\A.TXT\r\n' > list.lst
touch -d '1998-03-15 09:05:58' a.txt b.txt list.lst

# The usual contents: a subdirectory, files of several attributes, a file
# list, a deleted file.
fill() {
  local m="-i $1"
  mmd $m ::SUB
  mcopy -m $m a.txt ::A.TXT
  mcopy -m $m b.txt ::SUB/B.TXT
  mcopy -m $m a.txt ::SUB/S.SYS
  mcopy -m $m list.lst ::LIST.LST
  mcopy -m $m a.txt ::DEL.TXT
  mdel $m ::DEL.TXT
  mattrib $m +r +h ::A.TXT
  mattrib $m +s ::SUB/S.SYS
}

# seed NAME IMAGE CODE-PAGE-INDEX [NAMES...]: the image in sparse form.
seed() {
  python3 - "$out/$1" "$2" "$3" "${@:4}" <<'EOF'
import os, struct, sys
path, image, code_page = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = [os.fsencode(n) for n in sys.argv[4:]]
data = open(image, 'rb').read()
out = bytearray([code_page, len(names)])
for name in names:
    out += bytes([len(name)]) + name
out += struct.pack('<I', (len(data) + 511) // 512 - 1)
# Runs of bytes that are not zero, joined across gaps of fewer than 16 zeros.
at = 0
while at < len(data):
    if data[at] == 0:
        at += 1
        continue
    end = at
    gap = 0
    while end < len(data) and end - at < 65535 and gap < 16:
        gap = gap + 1 if data[end] == 0 else 0
        end += 1
    end -= gap
    out += struct.pack('<IH', at, end - at) + data[at:end]
    at = end
open(path, 'wb').write(out)
EOF
}

mkfs.fat -C -F 12 -n FLOPPY -i 1234ABCD f12.img 1440 >/dev/null
fill f12.img
# A name whose stored first byte is 05h, which stands for E5h.
mcopy -m -i f12.img a.txt ::QDATA.TXT
python3 -c "
d = bytearray(open('f12.img', 'rb').read()); i = d.find(b'QDATA   TXT'); d[i] = 5; open('f12.img', 'wb').write(d)"
seed f12 f12.img 0 '\SUB\B.TXT' '\LIST.LST' $'\\\xe4DATA.TXT'

mkfs.fat -C -F 16 -i 16161616 f16.img 16384 >/dev/null
fill f16.img
mmd -i f16.img ::MANY
for i in $(seq 10 49); do printf "$i" > "f$i.txt"; done
mcopy -m -i f16.img f??.txt ::MANY/
seed f16 f16.img 3 '\MANY\F33.TXT' '\LIST.LST'

mkfs.fat -C -F 32 -s 1 -i 32323232 f32.img 65536 >/dev/null
fill f32.img
seed f32 f32.img 0 '\SUB\S.SYS' '\LIST.LST'

mkfs.fat -C -F 12 -i 1234ABCD lfn.img 1440 >/dev/null
mmd -i lfn.img '::My Docs'
mcopy -m -i lfn.img a.txt '::sp ace.txt'
mcopy -m -i lfn.img a.txt '::Mixed.Dat'
mcopy -m -i lfn.img a.txt '::été.a.b'
mcopy -m -i lfn.img b.txt '::My Docs/x.tar.gz'
mcopy -m -i lfn.img list.lst '::a long file name.lst'
seed lfn lfn.img 0 '\SP ACE.TXT' '\MY DOCS\X.TAR.GZ' $'\\\x90T\x90.A.B' '\A LONG FILE NAME.LST'

# Names as a DOS of code page 866 writes them (ФАЙЛ.TXT).
mkfs.fat -C -F 12 -i 1234ABCD cp866.img 1440 >/dev/null
fill cp866.img
mcopy -m -i cp866.img a.txt ::FILE.TXT
python3 -c "
d = bytearray(open('cp866.img', 'rb').read()); i = d.find(b'FILE    TXT'); d[i:i + 4] = b'\x94\x80\x89\x8b'
open('cp866.img', 'wb').write(d)"
seed cp866 cp866.img 7 $'\\\x94\x80\x89\x8b.TXT'

truncate -s 40M gpt.img
sgdisk -n 1:2048:+32M -t 1:ef00 gpt.img >/dev/null
mkfs.fat -F 16 -i 47474747 --offset 2048 gpt.img 32768 >/dev/null 2>&1
fill gpt.img@@1M
seed gpt gpt.img 0 '\SUB\B.TXT'

truncate -s 40M mbr.img
printf '\000\000\000\000\006\000\000\000\000\010\000\000\000\000\001\000' | dd of=mbr.img bs=1 seek=446 conv=notrunc status=none
printf '\125\252' | dd of=mbr.img bs=1 seek=510 conv=notrunc status=none
mkfs.fat -F 16 -i 4D4D4D4D --offset 2048 mbr.img 32768 >/dev/null 2>&1
fill mbr.img@@1M
seed mbr mbr.img 0 '\SUB\B.TXT' '\LIST.LST'

ls -l "$out"
