/*
 * Checks how host names become DOS names and how a name given to a DOS call finds its directory
 * entry. The first group hands dos_names_for pairs of host name and short name and compares the
 * whole list, since the name of one entry depends on those the others hold. The second searches a
 * WinDirectory filled by hand. Both fixtures set code page 437 before each test, because the
 * expected bytes hold only there, and set 0 afterwards.
 */
#include "dos/win/win_directory.h"

#include <gtest/gtest.h>

#include "dos/test_names.h"
#include "dos/win/win_codepage.h"

namespace {

class DosNamesForWindows : public testing::Test {
 protected:
  void SetUp() override { set_dos_code_page(437); }
  void TearDown() override { set_dos_code_page(0); }
};

TEST_F(DosNamesForWindows, ShortNameWhereTheVolumeHasOne) {
  // The short name stays as given, ~2 included, although no ~1 is in the list. An empty second
  // string stands for no short name: notes.txt fits 8.3, so upper-casing is enough.
  EXPECT_EQ(dos_names_for({{L"Long File Name.txt", L"LONGFI~2.TXT"}, {L"notes.txt", L""}}),
            (std::vector<std::string>{"LONGFI~2.TXT", "NOTES.TXT"}));
}

// LONGFI~1.TXT is a host name that is valid in DOS as it stands, so longfilename.txt has to move
// on to ~2. In x.tar.gz only the last dot starts the extension; the earlier one is dropped, which
// gives XTAR~1.GZ.
TEST_F(DosNamesForWindows, WithoutShortNamesLongNamesGetAliasesThatAvoidNamesTaken) {
  // Sorted host names, as a directory gives them out.
  EXPECT_EQ(dos_names_for({{L"LONGFI~1.TXT", L""}, {L"longfilename.txt", L""}, {L"x.tar.gz", L""}}),
            (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT", "XTAR~1.GZ"}));
}

TEST_F(DosNamesForWindows, AliasesAvoidTheShortNamesOfOthers) {
  EXPECT_EQ(dos_names_for({{L"longfilename.doc", L"LONGFI~1.DOC"}, {L"longfilenames.doc", L""}}),
            (std::vector<std::string>{"LONGFI~1.DOC", "LONGFI~2.DOC"}));
}

TEST_F(DosNamesForWindows, LettersOfTheCodePageAreUpperCased) {
  // The literal is split after \x9A because a hex escape takes every hex digit that follows, and
  // the B and E of BER would be read into it.
  EXPECT_EQ(dos_names_for({{L"\u00fcber.txt", L""}}), (std::vector<std::string>{"\x9A" "BER.TXT"}));
}

TEST_F(DosNamesForWindows, ACharacterTheCodePageLacksMakesAnAliasWithUnderscore) {
  // The euro sign has no byte in 437: no valid 8.3 name, and '_' in its alias.
  EXPECT_EQ(dos_names_for({{L"a\u20acb.txt", L""}, {L"\u20ac", L""}}),
            (std::vector<std::string>{"A_B~1.TXT", "_~1"}));
}

// A directory built by hand, in DOS-name order, as read_win_directory makes it.
WinEntry entry(const char* dos_name, const wchar_t* host_name, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
  WinEntry e;
  e.dos_name = dos_name;
  e.host_name = host_name;
  e.attributes = attributes;
  e.upper_code_page_name = to_code_page(upper_wide(host_name), '\x7F');
  e.upper_utf8_name = to_utf8(upper_wide(host_name));
  return e;
}

class LongNameLookup : public testing::Test {
 protected:
  void SetUp() override {
    set_dos_code_page(437);
    // The pairs are chosen to collide: a.txt upper-cased equals the DOS name A.TXT of another
    // entry, and all.html cut to three extension characters equals ALL.HTM.
    directory.entries = {entry("A.TXT", L"A.TXT"),
                         entry("A~1.TXT", L"a.txt"),
                         entry("ALL.HTM", L"all.htm"),
                         entry("ALL~1.HTM", L"all.html"),
                         entry("CAF\x82.TXT", L"caf\u00e9.txt"),
                         entry("HIDDEN.TXT", L"hidden.txt", FILE_ATTRIBUTE_HIDDEN),
                         entry("SUB", L"sub", FILE_ATTRIBUTE_DIRECTORY)};
  }
  void TearDown() override { set_dos_code_page(0); }

  // With `admitted` left at 0, hidden entries and directories are not found.
  std::vector<std::string> found(std::string_view name, uint16_t admitted = 0) const {
    std::vector<std::string> names;
    for (const WinEntry* e : directory.find(name, admitted)) names.push_back(e->dos_name);
    return names;
  }

  WinDirectory directory;
};

TEST_F(LongNameLookup, TheExactDosNameComesFirst) {
  // The host name a.txt matches when upper-cased too, yet only the entry with that very DOS name
  // may come back.
  EXPECT_EQ(found("A.TXT"), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(found("ALL.HTM"), std::vector<std::string>{"ALL.HTM"});
}

TEST_F(LongNameLookup, ThenTheHostNameUpperCased) {
  // Cutting the extension first would give ALL.HTM, the wrong file, so host names have to be tried
  // before that.
  EXPECT_EQ(found("ALL.HTML"), std::vector<std::string>{"ALL~1.HTM"});
  // As the code page has it, and as the UTF-8 bytes of a file list stand.
  EXPECT_EQ(found("CAF\x82.TXT"), std::vector<std::string>{"CAF\x82.TXT"});
  // C3h A9h is the small letter and C3h 89h the capital; both must lead to the same entry.
  EXPECT_EQ(found("CAF\xC3\xA9.TXT"), std::vector<std::string>{"CAF\x82.TXT"});
  EXPECT_EQ(found("CAF\xC3\x89.TXT"), std::vector<std::string>{"CAF\x82.TXT"});
  EXPECT_EQ(found("CAF\x90.TXT"), std::vector<std::string>{"CAF\x82.TXT"});  // E acute upper-cased
}

TEST_F(LongNameLookup, ThenDosMatchingWithCharactersPastTheFieldIgnored) {
  // No host name is ALL.HTMX, so the fourth extension character is dropped and ALL.HTM matches.
  EXPECT_EQ(found("ALL.HTMX"), std::vector<std::string>{"ALL.HTM"});
  EXPECT_EQ(found("HIDDEN.TXTS", attr_hidden), std::vector<std::string>{"HIDDEN.TXT"});
  EXPECT_TRUE(found("NONE.TXT").empty());
}

TEST_F(LongNameLookup, OnlyAmongTheEntriesTheAttributesAdmit) {
  EXPECT_TRUE(found("HIDDEN.TXT").empty());
  EXPECT_EQ(found("HIDDEN.TXT", attr_hidden), std::vector<std::string>{"HIDDEN.TXT"});
  EXPECT_TRUE(found("SUB").empty());
  EXPECT_EQ(found("SUB", attr_directory), std::vector<std::string>{"SUB"});
}

TEST_F(LongNameLookup, HostNamesCompareAsWindowsComparesThem) {
  // ASSERT ends the test here on null, before the next line would dereference it.
  ASSERT_NE(directory.find_host_name(L"ALL.html"), nullptr);
  EXPECT_EQ(directory.find_host_name(L"ALL.html")->dos_name, "ALL~1.HTM");
  EXPECT_EQ(directory.find_host_name(L"all.ht"), nullptr);
}

}  // namespace
