// The FAT drive's services: searches, opens and reads, and changes, which
// write the attribute byte and the write stamp of one entry and nothing else.
#include "dos/fat/fat_drive.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/change_sequence.h"
#include "dos/fat/fat_memory_image_test_support.h"
#include "dos/fat/fat_test_images.h"

namespace {

using fat_test::Builder;
using fat_test::Entry;

struct Mounted {
  MemoryFatImage* image;
  std::unique_ptr<FatDrive> drive;
};

Mounted mount(const std::vector<uint8_t>& bytes) {
  auto image = std::make_unique<MemoryFatImage>(bytes);
  MemoryFatImage* raw = image.get();
  return {raw, std::make_unique<FatDrive>(std::move(image))};
}

// Every match of a search: "NAME attribute" each.
DosError search(FatDrive& drive, const std::string& path, uint16_t attributes, std::vector<std::string>* found) {
  FindRecord record{};
  DosError error = drive.find_first(path, attributes, &record);
  while (error == dos_error::none) {
    char attribute[4];
    std::snprintf(attribute, sizeof attribute, "%02X", record.attribute);
    found->push_back(std::string(record.name) + " " + attribute);
    error = drive.find_next(&record);
  }
  return error;
}

// The steps of a change as the program makes them; the label of the step
// that failed, with its error, or "" when all passed.
std::string change(FatDrive& drive, const std::string& path, bool stamps, DosStamp stamp, uint8_t attributes) {
  if (DosError e = sequence_set_attributes(drive, path, 0)) return "clear " + std::to_string(e);
  if (stamps) {
    int file = -1;
    if (DosError e = sequence_open_file(drive, path, open_read_write_deny_write, &file)) return "open " + std::to_string(e);
    if (DosError e = drive.set_file_date_time(file, stamp)) return "redat " + std::to_string(e);
    if (DosError e = drive.close_file(file)) return "close " + std::to_string(e);
  }
  if (DosError e = sequence_set_attributes(drive, path, attributes)) return "fix_attr " + std::to_string(e);
  return "";
}

// Offsets at which two images differ.
std::vector<uint64_t> differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint64_t> result;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) result.push_back(i);
  }
  return result;
}

std::vector<Entry> sample_root() {
  Entry label;
  label.name = "FLOPPY     ";
  label.attribute = attr_volume;
  return {label,
          fat_test::file("ZED.TXT", "zed"),
          fat_test::file("HID.SYS", "h", attr_hidden | attr_system),
          fat_test::file("RO.TXT", "r", attr_read_only),
          fat_test::directory("SUB", {fat_test::file("B.TXT", "bee"), fat_test::file("NOEXT", "", 0),
                                      fat_test::directory("DEEP", {fat_test::file("D.TXT")})}),
          fat_test::file("A.DAT", "a")};
}

TEST(FatDrive, SearchesReportStoredOrderWithDosAttributes) {
  struct Case {
    const char* path;
    uint16_t attributes;
    std::vector<std::string> names;
    DosError end;
  };
  const Case cases[] = {
      {"\\*.*", 0x00, {"ZED.TXT 20", "RO.TXT 01", "A.DAT 20"}, dos_error::no_more_files},
      {"\\*.*", 0x16, {"ZED.TXT 20", "HID.SYS 06", "RO.TXT 01", "SUB 10", "A.DAT 20"}, dos_error::no_more_files},
      {"*.TXT", 0x00, {"ZED.TXT 20", "RO.TXT 01"}, dos_error::no_more_files},
      {"\\*.*", 0x08, {"FLOPPY 08"}, dos_error::no_more_files},
      {"\\SUB\\*.*", 0x10, {". 10", ".. 10", "B.TXT 20", "NOEXT 00", "DEEP 10"}, dos_error::no_more_files},
      {"\\SUB\\*", 0x00, {"NOEXT 00"}, dos_error::no_more_files},
      {"SUB\\DEEP\\..\\B.TXT", 0x00, {"B.TXT 20"}, dos_error::no_more_files},
      {"\\SUB\\DEEP\\..\\..\\A.DAT", 0x00, {"A.DAT 20"}, dos_error::no_more_files},
      {"\\.\\A.DAT", 0x00, {"A.DAT 20"}, dos_error::no_more_files},
      {"\\NONE.TXT", 0x00, {}, dos_error::no_more_files},
      {"\\NODIR\\*.*", 0x00, {}, dos_error::path_not_found},
      {"\\A.DAT\\*.*", 0x00, {}, dos_error::path_not_found},
      {"\\FLOPPY\\*.*", 0x00, {}, dos_error::path_not_found},
      {"\\..\\*.*", 0x00, {}, dos_error::path_not_found},
      {"\\SUB\\", 0x00, {}, dos_error::path_not_found},
  };
  for (FatType type : {FatType::fat12, FatType::fat16, FatType::fat32}) {
    Mounted m = mount(fat_test::build(type, sample_root()).bytes);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " type " + std::to_string(static_cast<int>(type)));
      std::vector<std::string> names;
      EXPECT_EQ(search(*m.drive, c.path, c.attributes, &names), c.end);
      EXPECT_EQ(names, c.names);
    }
  }
}

// Every entry is listed whatever its bytes, but for names that a path built
// from them would not name again (a backslash, a dot inside a field): such
// entries are passed over, so that no change meant for them reaches another
// entry.  A change named as the search reported it reaches the entry the
// search reported, even beside an entry whose stored bytes the path spells.
TEST(FatDrive, SearchesListEveryNameThatAPathNamesAgain) {
  auto named = [](const char* stored, const std::string& content) {
    Entry entry = fat_test::file("X", content);
    entry.name = stored;
    return entry;
  };
  fat_test::Image built = fat_test::build(
      FatType::fat16, {named("SUB\\B   TXT", "1"), named("A.B     TXT", "2"), named("low     txt", "3"),
                       named("\x05" "E5     TXT", "4"), named("        TXT", "5"), fat_test::file("A.B"),
                       fat_test::file("LOW.TXT"), fat_test::directory("SUB", {fat_test::file("B.TXT")})});
  Mounted m = mount(built.bytes);
  std::vector<std::string> names;
  EXPECT_EQ(search(*m.drive, "\\*.*", 0, &names), dos_error::no_more_files);
  EXPECT_EQ(names, (std::vector<std::string>{"low.txt 20", "\xE5" "E5.TXT 20", ".TXT 20", "A.B 20", "LOW.TXT 20"}));
  // Each change right after the search that reported its entry, by the path
  // the program builds (upper-cased by the code page: E5h is E4h in 437).
  struct Case {
    const char* reported;
    const char* path;
    const char* entry;  // whose bytes change
  };
  const Case cases[] = {
      {"low.txt", "\\LOW.TXT", "low.txt"},
      {"LOW.TXT", "\\LOW.TXT", "LOW.TXT"},
      {"\xE5" "E5.TXT", "\\\xE4" "E5.TXT", "\xE5" "E5.TXT"},
      {".TXT", "\\.TXT", ".TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    fat_test::Image fresh = built;
    Mounted each = mount(fresh.bytes);
    FindRecord record{};
    DosError error = each.drive->find_first("\\*.*", 0, &record);
    while (error == dos_error::none && std::string(record.name) != c.reported) error = each.drive->find_next(&record);
    ASSERT_EQ(error, dos_error::none);
    ASSERT_EQ(change(*each.drive, c.path, true, {0x2CC1, 0x6000}, attr_archive), "");
    // The archive bit was there: the stamp alone is written.
    std::vector<uint64_t> changed = differences(fresh.bytes, each.image->bytes());
    ASSERT_FALSE(changed.empty());
    for (uint64_t offset : changed) {
      EXPECT_EQ(offset & ~uint64_t{31}, fresh.entry_offset.at(c.entry)) << "byte " << offset;
    }
  }
  // Without a search before it, a path names the entry whose stored bytes
  // it spells, before one that it names only once upper-cased.
  ASSERT_EQ(change(*m.drive, "\\LOW.TXT", true, {0x2CC1, 0x6000}, attr_archive), "");
  for (uint64_t offset : differences(built.bytes, m.image->bytes())) {
    EXPECT_EQ(offset & ~uint64_t{31}, built.entry_offset.at("LOW.TXT")) << "byte " << offset;
  }
}

TEST(FatDrive, RecordsCarryStoredStampsAndSizes) {
  Entry odd = fat_test::file("ODD.TXT", "12345");
  odd.date = 0xFFFF;  // month 15, day 31, 2107: as stored
  odd.time = 0x25A0;
  Mounted m = mount(fat_test::build(FatType::fat12, {odd}).bytes);
  FindRecord record{};
  ASSERT_EQ(m.drive->find_first("\\ODD.TXT", 0, &record), dos_error::none);
  EXPECT_EQ(record.date, 0xFFFF);
  EXPECT_EQ(record.time, 0x25A0);
  EXPECT_EQ(uint32_t{record.size}, 5u);  // a copy: the field of the packed record is not aligned
  EXPECT_STREQ(record.name, "ODD.TXT");
}

TEST(FatDrive, FindNextOfAnOlderSearchReportsNoMoreFiles) {
  Mounted m = mount(fat_test::build(FatType::fat16, sample_root()).bytes);
  FindRecord first{};
  FindRecord second{};
  ASSERT_EQ(m.drive->find_first("\\*.*", 0, &first), dos_error::none);
  ASSERT_EQ(m.drive->find_first("\\SUB\\*.*", 0, &second), dos_error::none);
  EXPECT_EQ(m.drive->find_next(&first), dos_error::no_more_files);
  EXPECT_EQ(m.drive->find_next(&second), dos_error::none);
  EXPECT_STREQ(second.name, "NOEXT");
}

TEST(FatDrive, ASearchMeetingADamagedChainReportsTheEntriesBeforeIt) {
  std::vector<Entry> many;
  for (int i = 0; i < 20; ++i) many.push_back(fat_test::file("F" + std::to_string(i) + ".TXT"));
  fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::directory("SUB", many)});
  uint32_t first = built.first_cluster.at("SUB");
  Builder::put16(built.bytes.data() + built.fat_offset + first * 2, 0xFFF7);  // bad cluster
  Mounted m = mount(built.bytes);
  std::vector<std::string> names;
  EXPECT_EQ(search(*m.drive, "\\SUB\\*.*", 0, &names), dos_error::general_failure);
  EXPECT_EQ(names.size(), 14u);  // 16 slots of the first cluster, "." and ".." not asked for
}

TEST(FatDrive, ReadsFilesAlongTheirChains) {
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += static_cast<char>('a' + i % 26);
  for (uint32_t sector_size : {512u, 4096u}) {
    fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::file("LIST.LST", long_text)}, sector_size);
    Mounted m = mount(built.bytes);
    int file = -1;
    ASSERT_EQ(m.drive->open_file("\\LIST.LST", open_read_deny_write, &file), dos_error::none);
    std::string read;
    for (;;) {
      uint8_t buffer[700];
      uint16_t length = 0;
      ASSERT_EQ(m.drive->read_file(file, buffer, sizeof buffer, &length), dos_error::none);
      if (length == 0) break;
      read.append(reinterpret_cast<char*>(buffer), length);
    }
    EXPECT_EQ(read, long_text);
    EXPECT_EQ(m.drive->close_file(file), dos_error::none);
  }
}

TEST(FatDrive, ReadFaultsOfDamagedFiles) {
  std::string text(2000, 'x');  // four clusters of 512 bytes
  struct Case {
    const char* what;
    uint32_t link_value;  // the first cluster's FAT entry
    bool zero_first_cluster;
  };
  const Case cases[] = {
      {"chain shorter than the size", 0xFFFF, false},
      {"chain loops onto itself, size past the volume", 0, false},
      {"bad cluster", 0xFFF7, false},
      {"no first cluster", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::file("F.TXT", text)});
    uint32_t first = built.first_cluster.at("F.TXT");
    if (c.zero_first_cluster) {
      Builder::put16(&built.at("F.TXT", fat_entry::cluster_low), 0);
    } else {
      Builder::put16(built.bytes.data() + built.fat_offset + first * 2, c.link_value == 0 ? first : c.link_value);
      if (c.link_value == 0) Builder::put32(&built.at("F.TXT", fat_entry::size), 0xFFFFFFFF);
    }
    Mounted m = mount(built.bytes);
    int file = -1;
    ASSERT_EQ(m.drive->open_file("\\F.TXT", open_read_deny_write, &file), dos_error::none);
    DosError error = dos_error::none;
    for (int reads = 0; reads < 10000 && error == dos_error::none; ++reads) {
      uint8_t buffer[4096];
      uint16_t length = 0;
      error = m.drive->read_file(file, buffer, sizeof buffer, &length);
      if (error == dos_error::none && length == 0) break;
    }
    EXPECT_EQ(error, dos_error::general_failure);
  }
}

TEST(FatDrive, OpenRefusals) {
  Mounted m = mount(fat_test::build(FatType::fat12, sample_root()).bytes);
  struct Case {
    const char* path;
    uint8_t mode;
    DosError error;
  };
  const Case cases[] = {
      {"\\SUB", open_read_deny_write, dos_error::access_denied},
      {"\\FLOPPY", open_read_deny_write, dos_error::access_denied},
      {"\\RO.TXT", open_read_write_deny_write, dos_error::access_denied},
      {"\\RO.TXT", open_read_deny_write, dos_error::none},
      {"\\ZED.TXT", 0x23, dos_error::invalid_access_code},
      {"\\NONE.TXT", open_read_deny_write, dos_error::file_not_found},
      {"\\NONE\\A.TXT", open_read_deny_write, dos_error::path_not_found},
      {"\\*.TXT", open_read_deny_write, dos_error::file_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int file = -1;
    EXPECT_EQ(m.drive->open_file(c.path, c.mode, &file), c.error);
    if (c.error == dos_error::none) m.drive->close_file(file);
  }
  int files[FatDrive::max_open_files];
  for (int& file : files) ASSERT_EQ(m.drive->open_file("\\ZED.TXT", open_read_deny_write, &file), dos_error::none);
  int one_more = -1;
  EXPECT_EQ(m.drive->open_file("\\ZED.TXT", open_read_deny_write, &one_more), dos_error::too_many_open_files);
  EXPECT_EQ(m.drive->close_file(files[3]), dos_error::none);
  EXPECT_EQ(m.drive->close_file(files[3]), dos_error::invalid_handle);
  EXPECT_EQ(m.drive->open_file("\\ZED.TXT", open_read_deny_write, &one_more), dos_error::none);
}

// A full change writes byte 0Bh and bytes 16h-19h of its entry, nothing else.
TEST(FatDrive, AChangeWritesOnlyTheAttributeAndTheWriteStamp) {
  struct Case {
    const char* path;
    bool stamps;
    DosStamp stamp;
    uint8_t attributes;
    uint8_t byte_after;
  };
  const Case cases[] = {
      {"\\ZED.TXT", true, {0x2CC1, 0x6000}, attr_archive, attr_archive},
      {"\\RO.TXT", true, {0x2CC1, 0x6000}, attr_read_only | attr_hidden, attr_read_only | attr_hidden},
      {"\\RO.TXT", false, {}, attr_archive, attr_archive},
      {"\\HID.SYS", true, {0xFFFF, 0xFFFF}, 0, 0},  // /W values stored as given
      {"\\SUB\\DEEP\\D.TXT", true, {0x0021, 0x0000}, attr_system, attr_system},
      {"\\SUB", false, {}, attr_hidden, attr_directory | attr_hidden},
  };
  for (FatType type : {FatType::fat12, FatType::fat16, FatType::fat32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " type " + std::to_string(static_cast<int>(type)));
      fat_test::Image built = fat_test::build(type, sample_root());
      Mounted m = mount(built.bytes);
      ASSERT_EQ(change(*m.drive, c.path, c.stamps, c.stamp, c.attributes), "");
      uint64_t entry = built.entry_offset.at(std::string(c.path).substr(1));
      const std::vector<uint8_t>& after = m.image->bytes();
      for (uint64_t offset : differences(built.bytes, after)) {
        uint64_t field = offset - entry;
        EXPECT_TRUE(offset >= entry && (field == fat_entry::attribute || (field >= 0x16 && field < 0x1A)))
            << "byte " << offset << " changed";
      }
      EXPECT_EQ(after[entry + fat_entry::attribute], c.byte_after);
      if (c.stamps) {
        EXPECT_EQ(fat_le16(&after[entry + fat_entry::date]), c.stamp.date);
        EXPECT_EQ(fat_le16(&after[entry + fat_entry::time]), c.stamp.time);
      }
      EXPECT_GT(m.image->writes, 0u);
      // A search afterwards sees what was written, not what it cached before.
      FindRecord record{};
      ASSERT_EQ(m.drive->find_first(c.path, 0x16, &record), dos_error::none);
      EXPECT_EQ(record.attribute, c.byte_after);
      if (c.stamps) {
        EXPECT_EQ(record.date, c.stamp.date);
      }
    }
  }
}

// A change is one write, made by its last step: "clear" and the close only
// record what it will write, and a change left before its last step leaves
// the entry as it was found.
TEST(FatDrive, AChangeIsOneWriteByItsLastStep) {
  for (bool completed : {true, false}) {
    SCOPED_TRACE(completed ? "completed" : "left before the last step");
    fat_test::Image built = fat_test::build(FatType::fat16, sample_root());
    Mounted m = mount(built.bytes);
    uint64_t entry = built.entry_offset.at("RO.TXT");
    ASSERT_EQ(sequence_set_attributes(*m.drive, "\\RO.TXT", 0), dos_error::none);
    int file = -1;
    ASSERT_EQ(sequence_open_file(*m.drive, "\\RO.TXT", open_read_write_deny_write, &file), dos_error::none);
    ASSERT_EQ(m.drive->set_file_date_time(file, {0x2CC1, 0x6000}), dos_error::none);
    ASSERT_EQ(m.drive->close_file(file), dos_error::none);
    EXPECT_EQ(m.image->writes, 0u);
    if (completed) {
      ASSERT_EQ(sequence_set_attributes(*m.drive, "\\RO.TXT", attr_hidden), dos_error::none);
      EXPECT_EQ(m.image->writes, 1u);
      EXPECT_EQ(fat_le16(&m.image->bytes()[entry + fat_entry::date]), 0x2CC1);
      EXPECT_EQ(fat_le16(&m.image->bytes()[entry + fat_entry::time]), 0x6000);
      // The last step sets every bit of 27h, the close's archive bit among them.
      EXPECT_EQ(m.image->bytes()[entry + fat_entry::attribute], attr_hidden);
      continue;
    }
    // The next call that is no step of the change drops it, and an open for
    // writing is refused again.
    end_left_change();
    FindRecord record{};
    ASSERT_EQ(m.drive->find_first("\\*.*", 0, &record), dos_error::none);
    EXPECT_EQ(m.drive->open_file("\\RO.TXT", open_read_write_deny_write, &file), dos_error::access_denied);
    EXPECT_EQ(m.image->bytes(), built.bytes);
  }
}

TEST(FatDrive, ACloseOutsideAChangeSetsTheArchiveBit) {
  fat_test::Image built = fat_test::build(FatType::fat12, sample_root());
  Mounted m = mount(built.bytes);
  uint64_t entry = built.entry_offset.at("SUB\\NOEXT");
  int file = -1;
  ASSERT_EQ(m.drive->open_file("\\SUB\\NOEXT", open_read_write_deny_write, &file), dos_error::none);
  ASSERT_EQ(m.drive->set_file_date_time(file, {0x2CC1, 0x6000}), dos_error::none);
  ASSERT_EQ(m.drive->close_file(file), dos_error::none);
  EXPECT_EQ(m.image->bytes()[entry + fat_entry::attribute], attr_archive);
  // A close without a new stamp writes nothing.
  uint32_t writes = m.image->writes;
  ASSERT_EQ(m.drive->open_file("\\ZED.TXT", open_read_write_deny_write, &file), dos_error::none);
  ASSERT_EQ(m.drive->close_file(file), dos_error::none);
  EXPECT_EQ(m.image->writes, writes);
}

TEST(FatDrive, SetAttributesRefusals) {
  Mounted m = mount(fat_test::build(FatType::fat16, sample_root()).bytes);
  EXPECT_EQ(sequence_set_attributes(*m.drive, "\\ZED.TXT", 0x40), dos_error::access_denied);
  EXPECT_EQ(sequence_set_attributes(*m.drive, "\\ZED.TXT", attr_directory), dos_error::access_denied);
  EXPECT_EQ(sequence_set_attributes(*m.drive, "\\FLOPPY", attr_archive), dos_error::access_denied);
  EXPECT_EQ(sequence_set_attributes(*m.drive, "\\NONE.TXT", 0), dos_error::file_not_found);
  EXPECT_EQ(sequence_set_attributes(*m.drive, "\\NONE\\A.TXT", 0), dos_error::path_not_found);
  EXPECT_EQ(m.image->writes, 0u);
}

// Write protection, a lock held by another program, an entry that changed
// under the run, and a failed write: each step fails with its error and the
// entry keeps its found bytes.
TEST(FatDrive, ChangesThatCannotBeWritten) {
  struct Case {
    const char* what;
    DosError refusal;
    bool change_entry_after_open;
    bool fail_write;
    std::string failure;
  };
  const Case cases[] = {
      {"write-protected", dos_error::write_protected, false, false, "clear 19"},
      {"locked", dos_error::sharing_violation, false, false, "clear 32"},
      {"renamed under the run", dos_error::none, true, false, "fix_attr 2"},
      {"write fails", dos_error::none, false, true, "fix_attr 29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fat_test::Image built = fat_test::build(FatType::fat12, sample_root());
    Mounted m = mount(built.bytes);
    m.image->refusal = c.refusal;
    uint64_t entry = built.entry_offset.at("RO.TXT");
    if (c.fail_write) m.image->failing_write_offset = entry + fat_entry::time;
    std::string failure;
    if (c.change_entry_after_open) {
      ASSERT_EQ(sequence_set_attributes(*m.drive, "\\RO.TXT", 0), dos_error::none);
      int file = -1;
      ASSERT_EQ(sequence_open_file(*m.drive, "\\RO.TXT", open_read_write_deny_write, &file), dos_error::none);
      m.image->bytes()[entry] = 'Q';  // another program renames the file
      ASSERT_EQ(m.drive->set_file_date_time(file, {0x2CC1, 0x6000}), dos_error::none);
      ASSERT_EQ(m.drive->close_file(file), dos_error::none);
      EXPECT_EQ(sequence_set_attributes(*m.drive, "\\RO.TXT", attr_archive), dos_error::file_not_found);
      m.image->bytes()[entry] = 'R';
      failure = "fix_attr 2";
    } else {
      failure = change(*m.drive, "\\RO.TXT", true, {0x2CC1, 0x6000}, attr_archive);
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(m.image->bytes(), built.bytes);
  }
}

TEST(FatDrive, AnImageThatIsNoVolumeOrCannotBeReadFailsEveryCall) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t failing_read;
    DosError error;
  };
  const Case cases[] = {
      {"no volume", std::vector<uint8_t>(4096, 0), UINT64_MAX, dos_error::unknown_media},
      {"boot sector unreadable", fat_test::build(FatType::fat12, sample_root()).bytes, 11, fat_error::not_ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = std::make_unique<MemoryFatImage>(c.bytes);
    image->failing_read_offset = c.failing_read;
    FatDrive drive(std::move(image));
    FindRecord record{};
    std::string directory;
    int file = -1;
    EXPECT_EQ(drive.current_directory(&directory), c.error);
    EXPECT_EQ(drive.find_first("\\*.*", 0, &record), c.error);
    EXPECT_EQ(drive.open_file("\\A.TXT", open_read_deny_write, &file), c.error);
    EXPECT_EQ(sequence_set_attributes(drive, "\\A.TXT", 0), c.error);
    EXPECT_EQ(drive.find_next(&record), dos_error::no_more_files);
  }
}

TEST(FatDrive, TheCurrentDirectoryIsTheRoot) {
  Mounted m = mount(fat_test::build(FatType::fat32, sample_root()).bytes);
  std::string directory = "x";
  EXPECT_EQ(m.drive->current_directory(&directory), dos_error::none);
  EXPECT_EQ(directory, "");
}

// A name without wildcards finds, in this order, the entry whose 8.3 name
// it is, the entries whose long name it is (upper-cased by the code page),
// then what DOS matching finds; what is found is reported by its 8.3 name.
TEST(FatDrive, LongNamesAreFoundAsWindowsFindsThem) {
  auto with_long_name = [](const std::u16string& long_name, const std::string& name, const std::string& content) {
    std::vector<Entry> entries = fat_test::long_name_entries(long_name, fat_test::stored(name));
    entries.push_back(fat_test::file(name, content));
    return entries;
  };
  std::vector<Entry> root;
  for (auto part : {with_long_name(u"sp ace.txt", "SPACE~1.TXT", "1"), with_long_name(u"a.txt", "B~1.TXT", "2"),
                    std::vector<Entry>{fat_test::file("A.TXT", "3")},
                    with_long_name(u"longfilename.txt", "LONGFI~1.TXT", "4"),
                    std::vector<Entry>{fat_test::file("LONGFILE.TXT", "5")},
                    with_long_name(u"caf\u00E9.txt", "CAF~1.TXT", "6"),
                    with_long_name(u"Twice.Txt", "TWICE~2.TXT", "7"), with_long_name(u"twice.txt", "TWICE~1.TXT", "8")}) {
    root.insert(root.end(), part.begin(), part.end());
  }
  std::vector<Entry> docs = with_long_name(u"My Docs", "MYDOCS~1", "");
  docs.back() = fat_test::directory("MYDOCS~1", {fat_test::file("IN.TXT", "9")});
  root.insert(root.end(), docs.begin(), docs.end());
  fat_test::Image built = fat_test::build(FatType::fat32, root);
  Mounted m = mount(built.bytes);
  struct Case {
    const char* path;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"\\SP ACE.TXT", {"SPACE~1.TXT 20"}},
      {"\\SPACE~1.TXT", {"SPACE~1.TXT 20"}},
      // Its own 8.3 name comes first: the long name of B~1.TXT does not.
      {"\\A.TXT", {"A.TXT 20"}},
      // The long name comes before DOS matching, which cuts the name to its fields.
      {"\\LONGFILENAME.TXT", {"LONGFI~1.TXT 20"}},
      {"\\LONGFILEXYZ.TXT", {"LONGFILE.TXT 20"}},
      // Converted to the code page (E9h is 82h in 437, upper-cased 90h), or
      // in UTF-8 as a file list line stands.
      {"\\CAF\x90.TXT", {"CAF~1.TXT 20"}},
      {"\\CAF\xC3\xA9.TXT", {"CAF~1.TXT 20"}},
      // A search reports every entry a long name finds, in stored order.
      {"\\TWICE.TXT", {"TWICE~2.TXT 20", "TWICE~1.TXT 20"}},
      {"\\MY DOCS\\*.*", {"IN.TXT 20"}},
      {"\\NO SUCH.TXT", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> names;
    EXPECT_EQ(search(*m.drive, c.path, 0, &names), dos_error::no_more_files);
    EXPECT_EQ(names, c.names);
  }
  // A path component takes the first in 8.3 name order; a change by a long
  // name reaches its entry alone.
  ASSERT_EQ(change(*m.drive, "\\TWICE.TXT", true, {0x2CC1, 0x6000}, attr_archive), "");
  ASSERT_EQ(change(*m.drive, "\\MY DOCS\\IN.TXT", true, {0x2CC1, 0x6000}, attr_archive), "");
  std::set<uint64_t> entries;
  for (uint64_t offset : differences(built.bytes, m.image->bytes())) entries.insert(offset & ~uint64_t{31});
  EXPECT_EQ(entries, (std::set<uint64_t>{built.entry_offset.at("TWICE~1.TXT"), built.entry_offset.at("MYDOCS~1\\IN.TXT")}));
}

// A directory whose chain comes back to its first cluster: a search reports
// each entry once and its Find Next fails with 31 at the loop; a name
// searched for or named in a path is found before the loop, and one that
// is not there fails with 31 too.
TEST(FatDrive, ALoopingDirectoryIsSearchedOnceUpToTheLoop) {
  std::vector<Entry> many;
  for (int i = 0; i < 40; ++i) many.push_back(fat_test::file("F" + std::to_string(i) + ".TXT"));
  for (FatType type : {FatType::fat12, FatType::fat16, FatType::fat32}) {
    SCOPED_TRACE(static_cast<int>(type));
    fat_test::Image built = fat_test::build(type, {fat_test::directory("SUB", many)});
    uint32_t first = built.first_cluster.at("SUB");
    // The second cluster points back to the first: 32 slots, the dots among them.
    std::vector<uint8_t> bytes = built.bytes;
    uint8_t* fat = bytes.data() + built.fat_offset;
    if (type == FatType::fat12) {
      uint32_t at = (first + 1) + (first + 1) / 2;
      uint32_t word = fat[at] | fat[at + 1] << 8;
      word = ((first + 1) & 1) != 0 ? (word & 0xF) | first << 4 : (word & 0xF000) | first;
      Builder::put16(fat + at, word);
    } else if (type == FatType::fat16) {
      Builder::put16(fat + (first + 1) * 2, first);
    } else {
      Builder::put32(fat + (first + 1) * 4, first);
    }
    Mounted m = mount(bytes);
    std::vector<std::string> names;
    EXPECT_EQ(search(*m.drive, "\\SUB\\*.*", 0, &names), dos_error::general_failure);
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 30u);
    names.clear();
    EXPECT_EQ(search(*m.drive, "\\SUB\\F29.TXT", 0, &names), dos_error::general_failure);
    EXPECT_EQ(names, std::vector<std::string>{"F29.TXT 20"});
    names.clear();
    EXPECT_EQ(search(*m.drive, "\\SUB\\F39.TXT", 0, &names), dos_error::general_failure);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(change(*m.drive, "\\SUB\\F5.TXT", true, {0x2CC1, 0x6000}, attr_archive), "");
    EXPECT_EQ(change(*m.drive, "\\SUB\\F39.TXT", true, {0x2CC1, 0x6000}, attr_archive), "clear 31");
  }
}

// A change reads nothing but its entry again, and writes once.
TEST(FatDrive, AChangeReadsItsEntryAndWritesOnce) {
  std::vector<Entry> many;
  for (int i = 0; i < 40; ++i) many.push_back(fat_test::file("F" + std::to_string(i) + ".TXT"));
  fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::directory("SUB", many)});
  Mounted m = mount(built.bytes);
  FindRecord record{};
  ASSERT_EQ(m.drive->find_first("\\SUB\\*.*", 0, &record), dos_error::none);
  uint32_t changes = 0;
  for (DosError error = dos_error::none; error == dos_error::none; error = m.drive->find_next(&record)) {
    uint32_t reads = m.image->reads;
    uint32_t writes = m.image->writes;
    ASSERT_EQ(change(*m.drive, std::string("\\SUB\\") + record.name, true, {0x2CC1, 0x6000}, attr_read_only), "");
    EXPECT_EQ(m.image->reads - reads, 1u) << record.name;
    EXPECT_EQ(m.image->writes - writes, 1u) << record.name;
    ++changes;
  }
  EXPECT_EQ(changes, 40u);
}

}  // namespace
