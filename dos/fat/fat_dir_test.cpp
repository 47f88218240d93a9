// The directory cursor: stored order, the entries it passes over, where it
// stops, and damaged chains.
#include "dos/fat/fat_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dos/fat/fat_memory_image_test_support.h"
#include "dos/fat/fat_test_images.h"

namespace {

using fat_test::Builder;
using fat_test::Entry;

// The names the cursor walks over, and the error it ended with.
DosError walk(FatVolume& volume, FatDirectory directory, std::vector<std::string>* names) {
  FatDirCursor cursor(volume, directory);
  for (;;) {
    FatDirEntry entry;
    bool end = false;
    if (DosError error = cursor.next(volume, &entry, &end)) return error;
    if (end) return dos_error::none;
    char name[13];
    fat_entry_name(entry.bytes, name);
    names->push_back(name);
  }
}

Entry raw(const std::string& stored_name, uint8_t attribute) {
  Entry entry;
  entry.name = stored_name;
  entry.attribute = attribute;
  return entry;
}

TEST(FatDirCursor, PassesOverDeletedAndLongNameEntriesAndStopsAtAFreeOne) {
  for (FatType type : {FatType::fat12, FatType::fat16, FatType::fat32}) {
    SCOPED_TRACE(static_cast<int>(type));
    fat_test::Image built = fat_test::build(
        type, {raw("FLOPPY     ", attr_volume), fat_test::file("ZED.TXT"), raw("\xE5" "OLD    TXT", attr_archive),
               raw("\x41M\0i\0x\0e\0d\0", 0x0F), fat_test::file("MIXED.DAT"), raw("\x05" "BC     TXT", attr_archive),
               fat_test::directory("SUB", {fat_test::file("B.TXT")}), fat_test::file("AFTER.TXT")});
    MemoryFatImage image(built.bytes);
    // A free entry ends the directory, whatever follows it.
    image.bytes()[built.entry_offset.at("AFTER.TXT")] = 0;
    FatVolume volume(image);
    std::vector<std::string> names;
    ASSERT_EQ(walk(volume, FatDirectory(), &names), dos_error::none);
    EXPECT_EQ(names, (std::vector<std::string>{"FLOPPY", "ZED.TXT", "MIXED.DAT", "\xE5" "BC.TXT", "SUB"}));
    names.clear();
    ASSERT_EQ(walk(volume, FatDirectory{built.first_cluster.at("SUB")}, &names), dos_error::none);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "B.TXT"}));
  }
}

TEST(FatDirCursor, FollowsAChainOfClusters) {
  std::vector<Entry> many;
  for (int i = 0; i < 40; ++i) many.push_back(fat_test::file("F" + std::to_string(i) + ".TXT"));
  // 42 entries of 32 bytes: three clusters of 512 bytes.
  fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::directory("SUB", many)});
  MemoryFatImage image(built.bytes);
  FatVolume volume(image);
  std::vector<std::string> names;
  ASSERT_EQ(walk(volume, FatDirectory{built.first_cluster.at("SUB")}, &names), dos_error::none);
  ASSERT_EQ(names.size(), 42u);
  EXPECT_EQ(names[41], "F39.TXT");
}

TEST(FatDirCursor, DamagedChainsEndTheWalkWithAnError) {
  std::vector<Entry> many;
  for (int i = 0; i < 40; ++i) many.push_back(fat_test::file("F" + std::to_string(i) + ".TXT"));
  struct Case {
    const char* what;
    uint32_t second_link;  // what the directory's second cluster points to, relative to the first
    size_t names_before;
  };
  // The first two clusters hold 32 entries; each is walked once, and the
  // step after them fails.
  const Case cases[] = {
      {"loop back to the start", 0, 32},
      {"free cluster", 0xFFFF, 32},
      {"bad cluster", 0xFFF7, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::directory("SUB", many)});
    MemoryFatImage image(built.bytes);
    uint32_t first = built.first_cluster.at("SUB");
    uint32_t value = c.second_link == 0 ? first : c.second_link == 0xFFFF ? 0 : c.second_link;
    Builder::put16(image.bytes().data() + built.fat_offset + (first + 1) * 2, value);
    FatVolume volume(image);
    std::vector<std::string> names;
    EXPECT_EQ(walk(volume, FatDirectory{first}, &names), dos_error::general_failure);
    EXPECT_EQ(names.size(), c.names_before);
  }
}

// The FAT32 root is a chain like any directory's, and a loop in it is
// found where it comes back.
TEST(FatDirCursor, ALoopInTheFat32RootEndsItsWalk) {
  // 48 entries fill the root's three clusters, 2 to 4; the third points
  // back to the second.
  std::vector<Entry> many;
  for (int i = 0; i < 48; ++i) many.push_back(fat_test::file("F" + std::to_string(i) + ".TXT", ""));
  fat_test::Image built = fat_test::build(FatType::fat32, many);
  MemoryFatImage image(built.bytes);
  Builder::put32(image.bytes().data() + built.fat_offset + 4 * 4, 3);
  FatVolume volume(image);
  std::vector<std::string> names;
  EXPECT_EQ(walk(volume, FatDirectory(), &names), dos_error::general_failure);
  EXPECT_EQ(names.size(), 48u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 48u);
}

TEST(FatDirCursor, ADirectoryOfExactlyTheLimitEndsWithoutError) {
  // 65,536 slots in a chain of 4096 clusters of 512 bytes; the last one ends.
  std::vector<Entry> many(fat_max_directory_entries - 2, fat_test::file("X.TXT", ""));
  fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::directory("SUB", many)});
  MemoryFatImage image(built.bytes);
  FatVolume volume(image);
  std::vector<std::string> names;
  EXPECT_EQ(walk(volume, FatDirectory{built.first_cluster.at("SUB")}, &names), dos_error::none);
  EXPECT_EQ(names.size(), fat_max_directory_entries);
}

TEST(FatDirEntry, SearchAttributesAsDosApplies) {
  struct Case {
    uint8_t attribute;
    uint16_t search;
    bool qualifies;
  };
  const Case cases[] = {
      {0x00, 0x00, true},  {0x21, 0x00, true},  {0x02, 0x00, false}, {0x02, 0x02, true},
      {0x04, 0x02, false}, {0x06, 0x06, true},  {0x10, 0x00, false}, {0x10, 0x10, true},
      {0x12, 0x10, false}, {0x08, 0x16, false}, {0x08, 0x08, true},  {0x20, 0x08, false},
      {0x28, 0x08, true},  {0xC0, 0x00, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fat_entry_qualifies(c.attribute, c.search), c.qualifies)
        << std::hex << int{c.attribute} << " searched with " << c.search;
  }
}

}  // namespace
