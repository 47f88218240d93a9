// Where the FAT volume of a disk image lies: at the image's start (a
// floppy, a partition copied out), or in a partition of the disk's table.
//
// An MBR is read at its first FAT partition.  A protective MBR (a partition
// of type EEh) stands for a GPT: its header at sector 1 (of 512 or 4096
// bytes) must carry its signature, a header CRC and an entry array CRC that
// hold, and the first partition of type EFI System or Microsoft Basic Data
// that holds a FAT volume is used.  A header or entry that fails its checks,
// or that lies past the image's end, leaves no volume (error 26).  A volume
// never reaches past the end of its partition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos.h"
#include "dos/fat/fat_image.h"
#include "dos/fat/fat_volume.h"

DosError find_fat_volume(FatImage& image, FatGeometry* geometry);

// The CRC-32 of GPT headers and entry arrays (IEEE 802.3, reflected),
// continued from `crc` (0 for the start).
uint32_t gpt_crc32(const uint8_t* bytes, size_t count, uint32_t crc = 0);
