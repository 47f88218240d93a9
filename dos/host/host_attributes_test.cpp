/*
 * Checks the attribute layer as pure functions: byte strings and mode values go in, and no file or
 * extended attribute is touched. Small builders put together binary values field by field, so the
 * parser is tested against bytes laid out here and not only against the writer's own output.
 * Tables of rows then drive parsing, the visible attribute byte and the planning of a change. Rows
 * share no state, and their label or input is printed on failure. Parsed values feed the later
 * tables, so a parser fault shows up there too.
 */
#include "dos/host/host_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

using namespace std::string_literals;

// Samba's binary form: hex text and NUL, padding to 2, version and level,
// padding to 4, then `fields`.
std::string samba_value(std::string hex_text, uint16_t version, std::string fields) {
  std::string bytes = hex_text + '\0';
  // Empty text gives one NUL, padded to 2 bytes, and "0x21" gives 5, padded to 6. With the two
  // 16-bit numbers that makes 6 and 10, which the loop below pads to 8 and 12, where the fields
  // start.
  if (bytes.size() % 2) bytes += '\0';
  bytes += static_cast<char>(version);
  bytes += '\0';
  bytes += static_cast<char>(version);
  bytes += '\0';
  while (bytes.size() % 4) bytes += '\0';
  return bytes + fields;
}

// Least significant byte first, whatever the host's byte order: 0x11 becomes 11 00 00 00. The
// shift binds tighter than the mask.
std::string le32(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}
// The low half comes first, so the eight bytes are little-endian as a whole.
std::string le64(uint64_t value) { return le32(static_cast<uint32_t>(value)) + le32(static_cast<uint32_t>(value >> 32)); }

// All eight bytes differ and none is zero, so swapped halves, a wrong byte order or a read at the
// wrong offset cannot compare equal.
constexpr uint64_t creation = 0x01D4'5C6A'1234'5678;

TEST(DosAttrib, ReadsEveryStoredForm) {
  struct Case {
    const char* what;
    // Held as std::string because the binary rows contain NULs; a plain C string would end at the
    // first one.
    std::string raw;
    DosAttribForm form;
    uint32_t attribute;
    bool has_creation_time;
  };
  // Fills the time fields that are not checked, so a parser taking the creation time from the
  // wrong slot gets 0 and fails.
  const std::string zeros8 = le64(0);
  // Version 1 has the attribute as its first field, the later ones as their second. The "level
  // differs" row is spelled out by hand because samba_value() writes the same number twice.
  // Unreadable rows expect attribute 0: "0x2g" must not leave a half-parsed 2 behind.
  const Case cases[] = {
      {"hex", "0x22", DosAttribForm::plain_hex, 0x22, false},
      {"hex and NUL", "0x22\0"s, DosAttribForm::plain_hex, 0x22, false},
      {"upper hex", "0X2F", DosAttribForm::plain_hex, 0x2F, false},
      {"high bits", "0x820", DosAttribForm::plain_hex, 0x820, false},
      {"no digits", "0x", DosAttribForm::unreadable, 0, false},
      {"no prefix", "22", DosAttribForm::unreadable, 0, false},
      {"junk", "0x2g", DosAttribForm::unreadable, 0, false},
      {"v1", samba_value("0x21", 1, le32(0x21) + le32(0) + zeros8 + zeros8 + le64(creation) + zeros8),
       DosAttribForm::samba, 0x21, true},
      {"v2", samba_value("", 2, le32(0) + le32(0x02) + le32(0) + zeros8 + zeros8 + le64(creation)),
       DosAttribForm::samba, 0x02, true},
      {"v3", samba_value("0x20", 3, le32(0x11) + le32(0x20) + le32(0) + zeros8 + zeros8 + le64(creation)),
       DosAttribForm::samba, 0x20, true},
      {"v3 without creation time", samba_value("", 3, le32(0x01) + le32(0x20) + le32(0) + zeros8 + zeros8 + zeros8),
       DosAttribForm::samba, 0x20, false},
      {"v4", samba_value("", 4, le32(0x51) + le32(0x04) + zeros8 + le64(creation)), DosAttribForm::samba, 0x04,
       true},
      {"v5", samba_value("", 5, le32(0x11) + le32(0x26) + le64(creation)), DosAttribForm::samba, 0x26, true},
      {"v5 hex text", samba_value("0x26", 5, le32(0x11) + le32(0x26) + le64(creation)), DosAttribForm::samba,
       0x26, true},
      {"version 6", samba_value("", 6, le32(0x11) + le32(0x26) + le64(creation)), DosAttribForm::unreadable, 0,
       false},
      {"level differs", "\0\0\x05\0\x04\0\0\0"s + le32(0x11) + le32(0x26) + le64(creation),
       DosAttribForm::unreadable, 0, false},
      {"cut short", samba_value("", 5, le32(0x11)), DosAttribForm::unreadable, 0, false},
  };
  for (const Case& c : cases) {
    DosAttribValue value = parse_dos_attrib(c.raw);
    EXPECT_EQ(value.form, c.form) << c.what;
    EXPECT_EQ(value.attribute, c.attribute) << c.what;
    EXPECT_EQ(value.has_creation_time, c.has_creation_time) << c.what;
    if (c.has_creation_time) {
      EXPECT_EQ(value.creation_time, creation) << c.what;
    }
  }
}

TEST(DosAttrib, WritesHexWithNulAndSambaVersion5) {
  EXPECT_EQ(plain_dos_attrib(0x22), "0x22\0"s);
  EXPECT_EQ(plain_dos_attrib(0x1), "0x1\0"s);
  // The hex text, its NUL, padding to 2; version and level; padding to 4.
  EXPECT_EQ(samba_dos_attrib(0x22, true, creation),
            "0x22\0\0"s + "\x05\0\x05\0"s + "\0\0"s + le32(0x11) + le32(0x22) + le64(creation));
  // Text and NUL fill 4 bytes and the two numbers 4 more, so no padding appears. An unknown
  // creation time drops 10h from the first field, yet its eight bytes are still written as zeros.
  EXPECT_EQ(samba_dos_attrib(0, false, 0), "0x0\0"s + "\x05\0\x05\0"s + le32(0x01) + le32(0) + le64(0));
  EXPECT_EQ(samba_dos_attrib(0x2027, true, creation),
            "0x2027\0\0"s + "\x05\0\x05\0"s + le32(0x11) + le32(0x2027) + le64(creation));
  // What is written reads back as the binary form it is, its text included.
  for (uint32_t attribute : {0x0u, 0x1u, 0x26u, 0x820u, 0x12345u}) {
    std::string written = samba_dos_attrib(attribute, true, creation);
    DosAttribValue value = parse_dos_attrib(written);
    EXPECT_EQ(value.form, DosAttribForm::samba) << attribute;
    EXPECT_EQ(value.attribute, attribute);
    EXPECT_EQ(value.creation_time, creation) << attribute;
    // The text ends at the first NUL, so a reader that knows only the plain hex form gets the same
    // attribute as one that reads the binary fields.
    EXPECT_EQ(parse_dos_attrib(written.substr(0, written.find('\0'))).attribute, attribute) << "the text alone";
  }
}

TEST(DosAttrib, AttributeByte) {
  struct Case {
    mode_t mode;
    bool directory;
    std::string raw;  // empty: no value
    uint8_t byte;
  };
  // Mode and value are combined: 0444 with "0x20" gives 01h from the mode and 20h from the value,
  // so 21h. A value in no known form adds nothing, and a directory has 10h even without a value.
  const Case cases[] = {
      {0644, false, "", 0x00},          {0444, false, "", 0x01},
      {0464, false, "", 0x00},          {0446, false, "", 0x00},  // any write bit
      {0644, false, "0x21", 0x21},      {0644, false, "0x26\0"s, 0x26},
      {0444, false, "0x20", 0x21},      {0644, false, "0x8a0", 0x20},  // only A, S, H, R shown
      {0755, true, "", 0x10},           {0755, true, "0x12", 0x12},
      {0644, false, "junk", 0x00},
  };
  for (const Case& c : cases) {
    // Default-built means the form `absent`; the parser is not asked about an empty string here.
    DosAttribValue value = c.raw.empty() ? DosAttribValue() : parse_dos_attrib(c.raw);
    EXPECT_EQ(dos_attribute_byte(c.mode, c.directory, value), c.byte) << std::oct << c.mode << " " << c.raw;
  }
}

TEST(DosAttrib, ChangePlans) {
  using Step = AttributePlan::ValueStep;
  // Holds a creation time besides the archive bit, so clearing that bit must still write the value
  // back, while a plain hex value left without visible bits is removed.
  const std::string v5 = samba_dos_attrib(0x20, true, creation);
  struct Case {
    const char* what;
    mode_t mode;
    std::string raw;  // empty: no value
    // `reported` is given apart from `raw` so that the two can disagree. In the last row 01h
    // against 03h changes only 02h, and 21h in the value becomes 23h.
    uint8_t reported, wanted;
    mode_t new_mode;
    Step step;
    std::string new_value;
  };
  // Setting R takes away all write bits (0664 to 0444), but clearing it gives back only the
  // owner's (0444 to 0644), and none where one is already set.
  const Case cases[] = {
      {"nothing asked", 0444, "0x21", 0x21, 0x21, 0444, Step::keep, ""},
      {"set R", 0664, "", 0x00, 0x01, 0444, Step::write, "0x1\0"s},
      {"set R, keep A", 0644, "0x20", 0x20, 0x21, 0444, Step::write, "0x21\0"s},
      {"clear R held by mode", 0444, "", 0x01, 0x00, 0644, Step::keep, ""},
      {"clear R held by both", 0444, "0x21", 0x21, 0x20, 0644, Step::write, "0x20\0"s},
      {"clear R held by value", 0640, "0x1", 0x01, 0x00, 0640, Step::remove, ""},
      {"clear R, a group write bit", 0464, "0x1", 0x01, 0x00, 0464, Step::remove, ""},
      {"set H on read-only", 0444, "", 0x01, 0x03, 0444, Step::write, "0x2\0"s},
      {"high bits kept", 0644, "0x820", 0x20, 0x22, 0644, Step::write, "0x822\0"s},
      {"last bit goes", 0644, "0x20\0"s, 0x20, 0x00, 0644, Step::remove, ""},
      {"high bits alone are no reason to keep", 0644, "0x820", 0x20, 0x00, 0644, Step::remove, ""},
      {"binary kept", 0644, v5, 0x20, 0x00, 0644, Step::write, samba_dos_attrib(0, true, creation)},
      {"binary rewritten as v5", 0644,
       samba_value("", 4, le32(0x51) + le32(0x20) + le64(7) + le64(creation)), 0x20, 0x24, 0644, Step::write,
       samba_dos_attrib(0x24, true, creation)},
      // Only the bits that differ from the reported byte change: the A bit
      // that appeared since the search stays.
      {"change on a newer value", 0644, "0x21", 0x01, 0x03, 0644, Step::write, "0x23\0"s},
  };
  for (const Case& c : cases) {
    DosAttribValue found = c.raw.empty() ? DosAttribValue() : parse_dos_attrib(c.raw);
    // The file type bits go in with the mode, as in a real st_mode, and must come out untouched.
    AttributePlan plan = plan_attribute_change(S_IFREG | c.mode, found, c.reported, c.wanted);
    EXPECT_EQ(plan.mode, S_IFREG | c.new_mode) << c.what;
    EXPECT_EQ(plan.value_step, c.step) << c.what;
    if (c.step == Step::write) {
      EXPECT_EQ(plan.value, c.new_value) << c.what;
    }
    EXPECT_FALSE(plan.refused) << c.what;
  }
}

// Read-only can live in the mode alone, so it still succeeds where no value can be written; hidden
// and archive have no other place and are refused.
TEST(DosAttrib, ValuesThatCannotBeWritten) {
  DosAttribValue unsupported;
  unsupported.form = DosAttribForm::unsupported;
  DosAttribValue unreadable = parse_dos_attrib("junk");
  for (const DosAttribValue& found : {unsupported, unreadable}) {
    AttributePlan read_only = plan_attribute_change(S_IFREG | 0644, found, 0x00, 0x01);
    EXPECT_FALSE(read_only.refused);
    EXPECT_EQ(read_only.mode, S_IFREG | 0444u);
    EXPECT_EQ(read_only.value_step, AttributePlan::ValueStep::keep);
    EXPECT_TRUE(plan_attribute_change(S_IFREG | 0644, found, 0x00, 0x02).refused);
    // Read-only is already set here, so the one changed bit is 20h, and that alone causes the
    // refusal.
    EXPECT_TRUE(plan_attribute_change(S_IFREG | 0444, found, 0x01, 0x21).refused);
  }
}

}  // namespace
