// End-to-end runs on disks with a GPT, as sgdisk and sfdisk write them, with
// a FAT32 volume in a partition: listed and changed there and nowhere else;
// and GPTs that fail their checks, which leave no drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/fat_image_support.h"

namespace {

using e2e::RunResult;
using e2e::TempTree;
using fat_e2e::changed_entries;
using fat_e2e::Fixture;
using fat_e2e::listed_names;
using fat_e2e::run_with;
using fat_e2e::sh_quoted;
using fat_e2e::shell;

// The CRC-32 that GPT headers and entry arrays carry.
uint32_t crc32(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// The CRCs of the primary GPT (header at 512, its 128 entries at 1024) made
// to hold again after a patch.
void seal_gpt(std::vector<uint8_t>& image) {
  put32(image, 512 + 88, crc32(image.data() + 1024, 128 * 128));
  put32(image, 512 + 16, 0);
  put32(image, 512 + 16, crc32(image.data() + 512, 92));
}

bool have_tool(const char* tool) {
  int status = 0;
  shell(std::string("command -v ") + tool + " >/dev/null", &status);
  return status == 0;
}

struct GptDisk {
  const char* what;
  std::string table;      // the command that writes the table on disk.img
  uint64_t volume_start;  // in bytes
};

// An 80 MiB disk whose table a tool wrote, with a FAT32 volume of 64 MiB
// in its partition, and files put there by mtools.
Fixture gpt_disk(const TempTree& tree, const GptDisk& disk) {
  Fixture fixture;
  fixture.image = tree.path("disk.img");
  fixture.volume_offset = disk.volume_start;
  fixture.mtools = fixture.image + "@@" + std::to_string(disk.volume_start);
  std::string m = "-i " + sh_quoted(fixture.mtools);
  int status = 0;
  std::string out = shell("cd " + sh_quoted(tree.root()) + " && truncate -s 80M disk.img && " + disk.table +
                              " >/dev/null 2>&1 && mkfs.fat -F 32 -s 1 -i 5D5D5D5D --offset " +
                              std::to_string(disk.volume_start / 512) + " disk.img 65536 >/dev/null && mmd " + m +
                              " ::SUB && printf x > a.txt && touch -d '1998-03-15 09:05:58' a.txt && mcopy -m " + m +
                              " a.txt ::A.TXT && mcopy -m " + m + " a.txt ::SUB/B.TXT && mcopy -m " + m +
                              " a.txt ::Mixed.Dat 2>&1",
                          &status);
  if (status != 0) throw std::runtime_error("making the GPT disk failed: " + out);
  return fixture;
}

const GptDisk gpt_disks[] = {
    {"sgdisk, an EFI system partition", "sgdisk -n 1:2048:+64M -t 1:ef00 disk.img", 2048 * 512},
    {"sfdisk, a Linux partition before a basic data partition",
     "printf 'label: gpt\\nstart=2048, size=16384, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n"
     "start=18432, size=131072, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk disk.img",
     18432 * 512},
};

TEST(FatImageGptE2E, GptDisksAreReadAtTheirFatPartition) {
  SKIP_WITHOUT_TOOLS();
  if (!have_tool("sgdisk") || !have_tool("sfdisk")) GTEST_SKIP() << "needs sgdisk and sfdisk (gdisk, fdisk)";
  for (const GptDisk& disk : gpt_disks) {
    SCOPED_TRACE(disk.what);
    TempTree tree;
    Fixture fixture = gpt_disk(tree, disk);
    std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
    RunResult listing = run_with(fixture, {"A:\\*.*", "/S"});
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    fat_e2e::Listing expected = fat_e2e::mtools_listing(fixture.mtools);
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(fat_e2e::redat_listing(listing.out), expected) << listing.out;
    RunResult changed = run_with(fixture, {"A:\\*.*", "/S", "/D:6-1-99", "/T:10:20:30", "/A+R"});
    EXPECT_NE(changed.out.find("Total found: 3; redated: 3"), std::string::npos) << changed.out << changed.err;
    for (auto& [path, listed] : expected) {
      listed.date = "1999-06-01";
      listed.time = "10:20";
      listed.attributes += "R";
    }
    EXPECT_EQ(fat_e2e::mtools_listing(fixture.mtools), expected);
    std::vector<uint8_t> after = fat_e2e::file_bytes(fixture.image);
    EXPECT_EQ(changed_entries(before, after, fixture.volume_offset).size(), 3u);
    // The tables, the protective MBR and the backup at the disk's end, stay.
    for (uint64_t offset : fat_e2e::differences(before, after)) {
      EXPECT_GE(offset, disk.volume_start);
      EXPECT_LT(offset, disk.volume_start + (64u << 20));
    }
    EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
  }
}

// Each damage leaves no drive: nothing is listed and nothing written.
TEST(FatImageGptE2E, AGptThatFailsItsChecksLeavesNoDrive) {
  SKIP_WITHOUT_TOOLS();
  if (!have_tool("sgdisk")) GTEST_SKIP() << "needs sgdisk (gdisk)";
  struct Damage {
    const char* what;
    void (*patch)(std::vector<uint8_t>&);
  };
  const Damage damages[] = {
      {"none", [](std::vector<uint8_t>&) {}},
      {"header CRC", [](std::vector<uint8_t>& image) { image[512 + 16] ^= 1; }},
      {"entry array CRC", [](std::vector<uint8_t>& image) { image[1024 + 56] ^= 1; }},
      {"signature", [](std::vector<uint8_t>& image) { image[512] = 'X'; }},
      {"partition ends past the disk",
       [](std::vector<uint8_t>& image) {
         put32(image, 1024 + 40, 200000);  // last sector, of a disk of 163,840
         seal_gpt(image);
       }},
      {"header not at sector 1",
       [](std::vector<uint8_t>& image) {
         put32(image, 512 + 24, 2);
         seal_gpt(image);
       }},
      {"entry array past the disk",
       [](std::vector<uint8_t>& image) {
         put32(image, 512 + 72, 1000000);
         seal_gpt(image);
       }},
  };
  TempTree tree;
  Fixture fixture = gpt_disk(tree, gpt_disks[0]);
  const std::vector<uint8_t> sound_image = fat_e2e::file_bytes(fixture.image);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> image = sound_image;
    damage.patch(image);
    fat_e2e::put_file(fixture.image, image);
    RunResult run = run_with(fixture, {"A:\\*.*", "/S", "/D:6-1-99"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    bool sound = std::string(damage.what) == "none";
    EXPECT_EQ(listed_names(run.out + run.err).size(), sound ? 3u : 0u) << run.out << run.err;
    if (!sound) {
      EXPECT_EQ(fat_e2e::file_bytes(fixture.image), image);
    }
  }
}

}  // namespace
