#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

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

struct NamingCase {
  std::vector<std::string_view> host_names;  // in any order
  std::vector<std::string> dos_names;        // for the host names in ascending byte order
};

std::vector<std::string> names_for(std::vector<std::string_view> host_names) {
  std::sort(host_names.begin(), host_names.end());
  return assign_dos_names(host_names);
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
      // UTF-8 bytes pass unchanged; the stem counts bytes.
      {{"caf\xC3\xA9.txt"}, {"CAF\xC3\xA9.TXT"}},
      {{"na\xC3\xAFve name.txt"}, {"NA\xC3\xAFVE~1.TXT"}},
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
