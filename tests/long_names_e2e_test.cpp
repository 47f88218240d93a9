// Host names that are no DOS names, typed as they are: found as Windows
// finds them, and reported under their DOS names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

using e2e::RunResult;
using e2e::TempTree;

// A plain substring search that tells nothing about place or number, so the caller must pass text
// that cannot turn up elsewhere by chance.
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LongNames, ANameWithoutWildcardsFindsItsHostName) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // The blanks belong to the search text: two before the name and one after it keep "  all.htm "
    // from being found in the line of all~1.htm.
    std::vector<std::string> listed;      // name columns that must be there
    std::vector<std::string> not_listed;  // and must not
    const char* totals;
  };
  // A long name is matched against host names, so all.html finds the file shown as all~1.htm and
  // leaves all.htm out. A pattern is matched against DOS names with three places for the
  // extension, so *.html acts as *.htm and finds both files, a total of 2.
  const Case cases[] = {
      {"long extension beside the short one", {"all.html"}, {"  all~1.htm "}, {"  all.htm "}, "Total found: 1;"},
      {"the short one by its own name", {"all.htm"}, {"  all.htm "}, {"  all~1.htm "}, "Total found: 1;"},
      {"a name of two dots", {"cl.old.gz"}, {"  clold~1.gz "}, {}, "Total found: 1;"},
      {"the DOS name first", {"A.TXT"}, {"  a.txt "}, {"  a~1.txt "}, "Total found: 1;"},
      {"a long directory in the path", {"long directory/inner.text"}, {"  inner~1.tex "}, {}, "Total found: 1;"},
      {"wildcards match DOS names, past the field ignored", {"*.html"}, {"  all.htm ", "  all~1.htm "}, {}, "Total found: 2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    // Names that compete for one DOS name stand side by side in each case: all.html with all.htm,
    // and A.TXT with a.txt, which differ in case alone.
    for (const char* name : {"all.html", "all.htm", "cl.old.gz", "A.TXT", "a.txt"}) {
      tree.file(name, "x", "1998-03-15 09:05:00");
    }
    tree.file("long directory/inner.text", "x", "1998-03-15 09:05:00");

    RunResult run = e2e::run_redat(tree.root(), c.args);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& name : c.listed) EXPECT_TRUE(holds(run.out, name)) << name << "\n" << run.out;
    for (const std::string& name : c.not_listed) EXPECT_FALSE(holds(run.out, name)) << name << "\n" << run.out;
    EXPECT_TRUE(holds(run.out, c.totals)) << run.out;
  }
}

// A template by its long name, as a user types it.
TEST(LongNames, TemplateByItsLongName) {
  // The base name configure has nine letters, one more than a DOS name holds, so the switch must
  // find it by its host name.
  TempTree tree("rdXXXXXX");
  tree.file("configure.ac", "t", "1997-05-02 14:31:58");
  tree.file("notes.txt", "n", "1998-03-15 09:05:00");

  RunResult run = e2e::run_redat(tree.root(), {"notes.txt", "/C=configure.ac"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(tree.mtime_utc("notes.txt"), "1997-05-02 14:31:58");
}

}  // namespace
