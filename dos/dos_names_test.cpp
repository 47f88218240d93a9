#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::literals;

TEST(DosNames, ValidEightPlusThree) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"NOTES.TXT", true},   {"README", true},      {"ABCDEFGH.IJK", true}, {"A", true},
      {"MY FILE.TXT", true}, {"CAF\xC3\xA9.TXT", true}, {"A~1.TXT", true},
      {"ABCDEFGHI", false},  {"A.TXTX", false},     {"A.", false},          {".A", false},
      {"A.B.C", false},      {"", false},           {".", false},           {"A+B", false},
      {"A,B", false},        {"A[1]", false},       {"A\x7F", false},       {"A\tB", false},
      {"A*", false},         {"A?", false},         {"A|B", false},         {"A=B", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_dos_name(c.name), c.valid) << c.name;
}

// Every byte, against the characters a name may not hold.
TEST(DosNames, NameCharactersAreAllButControlsAndTheSeparators) {
  const std::string_view refused = "\"*+,/:;<=>?[\\]|.";
  for (int byte = 0; byte < 256; ++byte) {
    auto c = static_cast<char>(byte);
    bool expected = byte >= 0x20 && byte != 0x7F && refused.find(c) == std::string_view::npos;
    EXPECT_EQ(is_dos_name_char(c), expected) << byte;
  }
}

struct NamingCase {
  std::vector<std::string_view> host_names;  // in any order
  std::vector<std::string> dos_names;        // for the host names in ascending byte order
};

const CodePage& cp437 = *find_code_page(437);
const CodePage& cp850 = *find_code_page(850);

std::vector<std::string> names_for(std::vector<std::string_view> host_names, const CodePage& code_page = cp437) {
  std::sort(host_names.begin(), host_names.end());
  return assign_dos_names(host_names, code_page);
}

TEST(DosNames, AliasesAndCollisions) {
  const NamingCase cases[] = {
      {{"notes.txt"}, {"NOTES.TXT"}},
      {{"longfilename.txt"}, {"LONGFI~1.TXT"}},
      {{"x.tar.gz"}, {"XTAR~1.GZ"}},
      {{".bashrc"}, {"BASHRC~1"}},
      {{"index.html"}, {"INDEX~1.HTM"}},
      {{"a+b,c.txt"}, {"ABC~1.TXT"}},
      {{"a."}, {"A~1"}},
      {{"..."}, {"~1"}},
      {{"my file.txt"}, {"MY FILE.TXT"}},
      // Code page characters count one each and are upper-cased by the page.
      {{"caf\x82.txt"}, {"CAF\x90.TXT"}},
      {{"na\x8Bve name.txt"}, {"NA\x8BVE ~1.TXT"}},
      {{"\x81" "ber.txt"}, {"\x9A" "BER.TXT"}},
      {{"gr\x94\xE1" "e.txt"}, {"GR\x99\xE1" "E.TXT"}},
      // A character that the code page lacks makes the name no 8.3 name and
      // stands as '_' in the alias, one for each.
      {{"ab\0\0\0.txt"sv}, {"AB___~1.TXT"}},
      {{"\0\0.\0"sv}, {"__~1._"}},
      {{"a\0b.t\0t"sv}, {"A_B~1.T_T"}},
      // Beside a real "AB_.TXT", the name with a lacking character gets an alias.
      {{"ab_.txt", "ab\0.txt"sv}, {"AB_~1.TXT", "AB_.TXT"}},
      // A.TXT comes first in byte order and keeps its name.
      {{"a.txt", "A.TXT"}, {"A.TXT", "A~1.TXT"}},
      {{"longfilename1.txt", "longfilename2.txt"}, {"LONGFI~1.TXT", "LONGFI~2.TXT"}},
      // A real name is never displaced, though its host name sorts later.
      {{"longfilename.txt", "longfi~1.txt"}, {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
      {{"LONGFI~1.TXT", "longfilename.txt"}, {"LONGFI~1.TXT", "LONGFI~2.TXT"}},
      // Aliases of different stems do not meet.
      {{"longfilename.txt", "longfilename.doc"}, {"LONGFI~1.DOC", "LONGFI~1.TXT"}},
  };
  for (const NamingCase& c : cases) {
    EXPECT_EQ(names_for(c.host_names), c.dos_names) << c.host_names.front();
  }
}

TEST(DosNames, UpperCaseFollowsTheCodePage) {
  // 85h is a-grave in both; only 850 holds its capital (B7h).
  EXPECT_EQ(names_for({"\x85.txt"}, cp437), std::vector<std::string>{"\x85.TXT"});
  EXPECT_EQ(names_for({"\x85.txt"}, cp850), std::vector<std::string>{"\xB7.TXT"});
  // The alias's characters are upper-cased by the page too.
  EXPECT_EQ(names_for({"\x85\x85\x85\x85\x85\x85\x85\x85\x85.txt"}, cp850),
            std::vector<std::string>{"\xB7\xB7\xB7\xB7\xB7\xB7~1.TXT"});
}

TEST(DosNames, LongNameOfAnEntry) {
  struct Case {
    const char* what;
    std::string_view wanted;
    std::string_view converted;
    std::string_view host;
    bool found;
  };
  const Case cases[] = {
      {"upper-cased on both sides", "ALL.HTML", "all.html", "all.html", true},
      {"mixed case", "All.Html", "ALL.html", "ALL.html", true},
      {"converted name, letters above ASCII", "\x9A" "BER.TXT", "\x81" "ber.txt", "\xC3\xBC" "ber.txt", true},
      {"host bytes as they stand (UTF-8 list line)", "CAF\xC3\xA9.TXT", "caf\x82.txt", "caf\xC3\xA9.txt", true},
      {"another name", "ALL.HTM", "all.html", "all.html", false},
      {"a prefix is not the name", "ALL", "all.html", "all.html", false},
      // The command text holds 7Fh for a character the code page lacks.
      {"a lacking character matches nothing", "AB\x7F.TXT", "ab\0.txt"sv, "ab\xE6\x97\xA5.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_long_name_of(c.wanted, c.converted, c.host, cp437), c.found) << c.what;
}

TEST(DosNames, StemShortensForLongerNumbers) {
  std::vector<std::string> storage;
  for (int i = 0; i < 120; ++i) storage.push_back("longfilename" + std::to_string(1000 + i) + ".txt");
  std::vector<std::string_view> host_names(storage.begin(), storage.end());
  std::vector<std::string> names = names_for(host_names);
  EXPECT_EQ(names[0], "LONGFI~1.TXT");
  EXPECT_EQ(names[8], "LONGFI~9.TXT");
  EXPECT_EQ(names[9], "LONGF~10.TXT");
  EXPECT_EQ(names[98], "LONGF~99.TXT");
  EXPECT_EQ(names[99], "LONG~100.TXT");
  EXPECT_EQ(names[119], "LONG~120.TXT");
}

TEST(DosNames, ShortenedAliasSkipsARealNameOfThatForm) {
  std::vector<std::string> storage = {"LONGF~10.TXT"};
  for (int i = 0; i < 10; ++i) storage.push_back("longfilename" + std::to_string(i) + ".txt");
  std::vector<std::string_view> host_names(storage.begin(), storage.end());
  std::vector<std::string> names = names_for(host_names);
  EXPECT_EQ(names[0], "LONGF~10.TXT");
  EXPECT_EQ(names[10], "LONGF~11.TXT");
}

}  // namespace
