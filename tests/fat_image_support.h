// Support for the end-to-end tests on FAT disk images: images made by
// mkfs.fat and mtools, what mtools and fsck.fat say of them, and redat's
// listing of one read back into the same form.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace fat_e2e {

// The tools the fixtures need that are missing ("" when all are there).
std::string missing_tools();

// Runs a shell command with TZ=UTC, LC_ALL=C (mtools then shows each byte
// of a name that is no ASCII as '_'), no mtools configuration and the system
// directories on PATH; its standard output, and the exit status.
std::string shell(const std::string& command, int* status = nullptr);

// Single-quoted for the shell.
std::string sh_quoted(const std::string& text);

// What a listing shows of one file: attribute letters of ASHR, the write
// date as YYYY-MM-DD, the time as HH:MM, the size.
struct Listed {
  std::string attributes;
  std::string date;
  std::string time;
  uint64_t size = 0;
  bool operator==(const Listed&) const = default;
};

// By path from the root, upper case, backslashes ("SUB\B.TXT").
using Listing = std::map<std::string, Listed>;

// The files of an image as `mdir -a -/` and `mattrib -/` show them.
// `image` may carry an mtools offset ("sd.img@@1M").
Listing mtools_listing(const std::string& image);

// The files of a redat listing of drive A: (US settings).
Listing redat_listing(const std::string& report);

enum class Kind { fat12, fat16, fat32, sd_card };
const char* kind_name(Kind kind);

struct Fixture {
  std::string image;   // the file redat is given
  std::string mtools;  // the same volume for mtools (with its offset)
  uint64_t volume_offset = 0;
};

// A volume with a label (FAT12), a subdirectory SUB with B.TXT and a system
// file S.SYS, a read-only hidden A.TXT, low.dat (stored with its lower-case
// flag), Mixed.Dat (a long name) and a deleted entry, as mtools makes them,
// all written 1998-03-15 09:05:58; the image is `disk.img` in the tree.
Fixture make_fixture(const e2e::TempTree& tree, Kind kind);

// Makes each of `directories` (mtools paths such as "::MANY", parents
// first) on the fixture's volume and copies into each the empty files
// f<from>.txt to f<to - 1>.txt, stamped `stamp` (as touch -d takes it).
// True when mtools did it all.
bool put_numbered_files(const e2e::TempTree& tree, const Fixture& fixture, const std::vector<std::string>& directories,
                        int from, int to, const std::string& stamp);

// Runs redat with the image as drive A: (C locale, UTC).
e2e::RunResult run_on(const Fixture& fixture, std::vector<std::string> args,
                      std::vector<std::string> extra_env = {});

// Runs redat with the image as drive A: (UTC, LC_ALL=C unless `env` gives a
// locale) within `timeout_ms`.
e2e::RunResult run_with(const Fixture& fixture, std::vector<std::string> args, std::vector<std::string> env = {},
                        int timeout_ms = 60000);

// The names of a report's file lines, in order.
std::vector<std::string> listed_names(const std::string& report);

// The entries whose bytes differ between two images; every differing byte
// must be an attribute byte or a write stamp byte (a failed expectation
// otherwise).
std::set<uint64_t> changed_entries(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                   uint64_t volume_offset = 0);

// fsck.fat -n's exit status on the volume (a partition is copied out first).
int fsck_status(const e2e::TempTree& tree, const Fixture& fixture);

// The bytes of a file.
std::vector<uint8_t> file_bytes(const std::string& path);

// Writes the bytes as the whole of a file.
void put_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The layout of the FAT12 floppy that mkfs.fat makes of 1440 KiB: two FATs
// of 9 sectors after the boot sector, 224 root slots, clusters of one sector.
constexpr uint64_t fat12_fat = 0x200;
constexpr uint64_t fat12_fat_bytes = 9 * 512;
constexpr uint64_t fat12_root = 0x2600;
constexpr uint64_t fat12_data = 0x4200;

// The offset of the first entry (no long-name entry) with these 11 stored
// bytes; throws when there is none.
uint64_t entry_offset(const std::vector<uint8_t>& image, const std::string& stored);
// The first cluster that the entry at `entry` names (its low word).
uint32_t first_cluster(const std::vector<uint8_t>& image, uint64_t entry);
// Sets a FAT12 entry of that floppy in both FATs.
void set_fat12(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value);

// The FAT entry of a cluster of the FAT12 or FAT16 volume at the image's
// start (its layout read from the boot sector), and setting it in every FAT.
uint32_t fat_link(const std::vector<uint8_t>& image, uint32_t cluster);
// The least link value that ends a chain there (FF8h or FFF8h).
uint32_t fat_chain_end(const std::vector<uint8_t>& image);
void set_fat_link(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value);

// The offsets at which two byte strings of the same length differ.
std::vector<uint64_t> differences(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

}  // namespace fat_e2e

// Skips the test, saying what is missing, where the FAT tools are not
// installed.
#define SKIP_WITHOUT_TOOLS()                                                     \
  do {                                                                           \
    std::string missing = fat_e2e::missing_tools();                              \
    if (!missing.empty()) {                                                      \
      GTEST_SKIP() << "needs " << missing << " (dosfstools, mtools)";            \
    }                                                                            \
  } while (0)
