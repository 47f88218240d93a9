// Long names: which runs of long-name entries belong to an 8.3 entry, and
// the forms in which a long name is compared.
#include "dos/fat/fat_long_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/fat/fat_test_images.h"

namespace {

const std::string short_name = "SPACE~1 TXT";

// The long name that the run `entries`, then the 8.3 entry, leave.
std::u16string run_of(const std::vector<fat_test::Entry>& entries, const std::string& stored = short_name) {
  FatLongNameRun run;
  for (const fat_test::Entry& entry : entries) run.add(entry.raw.data());
  uint8_t bytes[32] = {};
  std::memcpy(bytes, stored.data(), 11);
  FatLongName name;
  name.length = 99;
  run.finish(bytes, &name);
  return std::u16string(name.units.begin(), name.units.begin() + name.length);
}

TEST(FatLongNameRun, BelongsToTheEntryAfterItOnlyWhenWholeAndInOrder) {
  const std::u16string long_text = u"a long name of thirty-one units";  // three entries
  std::vector<fat_test::Entry> whole = fat_test::long_name_entries(long_text, short_name);
  ASSERT_EQ(whole.size(), 3u);
  auto changed = [&](size_t index, size_t at, uint8_t value) {
    std::vector<fat_test::Entry> entries = whole;
    entries[index].raw[at] = value;
    return entries;
  };
  auto without = [&](size_t index) {
    std::vector<fat_test::Entry> entries = whole;
    entries.erase(entries.begin() + static_cast<long>(index));
    return entries;
  };
  struct Case {
    const char* what;
    std::vector<fat_test::Entry> entries;
    std::u16string name;
  };
  const std::vector<Case> cases = {
      {"whole", whole, long_text},
      {"one entry", fat_test::long_name_entries(u"sp ace.txt", short_name), u"sp ace.txt"},
      {"13 units: no NUL after them", fat_test::long_name_entries(u"thirteen.unit", short_name), u"thirteen.unit"},
      {"the first entry missing", without(0), u""},
      {"a middle entry missing", without(1), u""},
      {"the last entry missing", without(2), u""},
      {"an entry of another checksum", changed(1, 13, 0x55), u""},
      {"ordinals out of order", changed(1, 0, 3), u""},
      {"no last-entry mark", changed(0, 0, 3), u""},
      {"ordinal past 20", changed(0, 0, 0x40 | 21), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_of(c.entries), c.name);
  }
  // Another 8.3 name than the run was made for.
  EXPECT_EQ(run_of(whole, "OTHER   TXT"), u"");
  // A run begun again takes the place of the one before.
  std::vector<fat_test::Entry> twice = fat_test::long_name_entries(u"first", short_name);
  for (const fat_test::Entry& entry : whole) twice.push_back(entry);
  EXPECT_EQ(run_of(twice), long_text);
}

TEST(FatLongName, FormsOfTheName) {
  auto name_of = [](const std::u16string& units) {
    FatLongName name;
    std::copy(units.begin(), units.end(), name.units.begin());
    name.length = static_cast<uint16_t>(units.size());
    return name;
  };
  const CodePage& cp437 = *find_code_page(437);
  const CodePage& cp866 = *find_code_page(866);
  struct Case {
    std::u16string units;
    std::string in_437;
    std::string in_866;
    std::string utf8;
  };
  const Case cases[] = {
      {u"caf\u00E9.txt", "caf\x82.txt", std::string("caf\0.txt", 8), "caf\xC3\xA9.txt"},
      {u"\u0444\u0430\u0439\u043B", std::string(4, '\0'), "\xE4\xA0\xA9\xAB", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB"},
      // A character past the first 64K (a surrogate pair), and a lone surrogate.
      {u"a\U0001F600", std::string("a\0", 2), std::string("a\0", 2), "a\xF0\x9F\x98\x80"},
      {u"b\xD800" "c", std::string("b\0c", 3), std::string("b\0c", 3), "b\xEF\xBF\xBD" "c"},
  };
  for (const Case& c : cases) {
    FatLongName name = name_of(c.units);
    EXPECT_EQ(fat_long_name_in_code_page(name, cp437, '\0'), c.in_437);
    EXPECT_EQ(fat_long_name_in_code_page(name, cp866, '\0'), c.in_866);
    EXPECT_EQ(fat_long_name_utf8(name), c.utf8);
  }
  // A name is this long name upper-cased by the code page, converted or in
  // UTF-8; a character the code page lacks matches nothing.
  FatLongName cafe = name_of(u"caf\u00E9.txt");
  EXPECT_TRUE(fat_long_name_is(cafe, "CAF\x90.TXT", cp437));
  EXPECT_TRUE(fat_long_name_is(cafe, "CAF\xC3\xA9.TXT", cp437));
  EXPECT_FALSE(fat_long_name_is(cafe, "CAFE.TXT", cp437));
  EXPECT_FALSE(fat_long_name_is(cafe, "CAF.TXT", cp866));
  EXPECT_TRUE(fat_long_name_is(cafe, "CAF\xC3\x89.TXT", cp866));  // A9h upper-cased as 866 does, on both sides
  EXPECT_FALSE(fat_long_name_is(FatLongName(), "", cp437));
}

}  // namespace
