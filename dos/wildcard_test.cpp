#include "dos/wildcard.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const MatchCase match_cases[] = {
    {"*.*", "NOTES.TXT", true},
    {"*.*", "README", true},
    {"*.*", ".", true},
    {"*.*", "..", true},
    {"*", "README", true},
    {"*", "NOTES.TXT", false},   // '*' alone leaves the extension blank
    {"*", ".", true},            // dot names have no extension
    {"FOO.", "FOO", true},
    {"FOO.", "FOO.TXT", false},
    {"FOO.*", "FOO", true},
    {"FOO.*", "FOO.C", true},
    {"FOO.*", "FOOD.C", false},
    {"*.TXT", "NOTES.TXT", true},
    {"*.TXT", "NOTES.TX", false},
    {"N*S.TXT", "NOTES.TXT", true},  // everything after '*' in a field is ignored
    {"N*S.TXT", "NX.TXT", true},
    {"??.TXT", "AB.TXT", true},
    {"??.TXT", "A.TXT", true},       // '?' matches the padding blank
    {"??.TXT", "ABC.TXT", false},
    {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},  // past the field width: ignored
    {"A.TXTX", "A.TXT", true},
    {"A B.TXT", "A B.TXT", true},
    {"A?B.TXT", "A B.TXT", true},
    {"..", "..", true},
    {".", ".", true},
    {".", "..", false},
    {"NOTES.TXT", "NOTES.TXT", true},
    {"NOTES.TXT", "NOTES.TXU", false},
    {"????????.???", "NOTES.TXT", true},
    {"????????.???", "..", true},
    {"????????", "NOTES.TXT", false},
};

TEST(DosNameMatches, FollowsTheEightPlusThreeFields) {
  for (const MatchCase& c : match_cases) {
    EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
    // Laid out once for a whole search, the pattern matches the same names.
    EXPECT_EQ(DosPattern(c.pattern).matches(c.name), c.matches)
        << "laid-out pattern " << c.pattern << " name " << c.name;
  }
}

}  // namespace
