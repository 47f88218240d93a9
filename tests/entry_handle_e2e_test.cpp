// Every step of a change goes through one handle on the entry: a file its
// owner may not read is stamped as touch would, no bit of the mode is lost
// to a mode change the kernel would answer by dropping it, and the file's
// name is looked up once for the whole change.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/hostile_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using namespace hostile;

constexpr uid_t nobody = 65534;
const char* const found_utc = "1998-03-15 09:05:00";
const char* const new_utc = "1999-01-02 09:05:00";
const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

struct ModeCase {
  const char* name;
  mode_t mode;
  gid_t group;  // 0: a group the owner is not in
  std::vector<std::string> switches;
  const char* failed_step;  // nullptr: the change succeeds
  mode_t mode_after;
  std::optional<std::string> value_after;
  bool stamped;
};

std::ostream& operator<<(std::ostream& stream, const ModeCase& row) { return stream << row.name; }

const std::string hidden = std::string("0x2") + '\0';

const ModeCase mode_cases[] = {
    // A set-group-ID bit the owner could not set back: no step of a stamp
    // needs the write bit, so the mode stays whole.
    {"date_keeps_set_group_id", 02555, 0, {"/D:1-2-99"}, nullptr, 02555, std::nullopt, true},
    {"date_keeps_set_user_and_group_id", 06555, 0, {"/D:1-2-99"}, nullptr, 06555, std::nullopt, true},
    // The value needs the write bit first: the change is refused, the file
    // left as found.
    {"hidden_refused_where_set_group_id_would_go", 02555, 0, {"/A:+H"}, "fix_attr", 02555, std::nullopt, false},
    {"read_only_cleared_refused", 02555, 0, {"/A:-R"}, "fix_attr", 02555, std::nullopt, false},
    {"read_only_set_refused", 02775, 0, {"/A:+R"}, "fix_attr", 02775, std::nullopt, false},
    // The owner's own unreadable files.
    {"date_on_no_permissions", 0000, nobody, {"/D:1-2-99"}, nullptr, 0000, std::nullopt, true},
    {"date_on_write_only", 0200, nobody, {"/D:1-2-99"}, nullptr, 0200, std::nullopt, true},
    {"hidden_on_write_only", 0200, nobody, {"/A:+H"}, nullptr, 0200, hidden, false},
    {"date_and_hidden_on_write_only", 0200, nobody, {"/D:1-2-99", "/A:+H"}, nullptr, 0200, hidden, true},
    {"read_only_on_write_only", 0200, nobody, {"/A:+R"}, nullptr, 0000, std::nullopt, false},
    // No handle of this kernel carries a value of a file its owner may
    // neither read nor write, as setfattr cannot write it either.
    {"hidden_on_no_permissions_refused", 0000, nobody, {"/A:+H"}, "fix_attr", 0000, std::nullopt, false},
};

class OwnersFile : public testing::TestWithParam<ModeCase> {};

TEST_P(OwnersFile, ChangesAsTheRowSays) {
  const ModeCase& row = GetParam();
  if (!e2e::running_as_root()) GTEST_SKIP() << "needs root to give the file to another user";
  if (std::system("setpriv --reuid=65534 true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv here";
  TempTree tree("rhXXXXXX");
  tree.file("d/x.txt", "x", found_utc, 0644);
  ASSERT_EQ(::chown(tree.path("d").c_str(), nobody, nobody), 0);
  std::string file = tree.path("d/x.txt");
  ASSERT_EQ(::chown(file.c_str(), nobody, row.group), 0) << std::strerror(errno);
  tree.chmod("d/x.txt", row.mode);
  ASSERT_EQ(tree.mode("d/x.txt"), row.mode);

  RunOptions options;
  options.cwd = tree.path("d");
  options.args = {"X.TXT"};
  options.args.insert(options.args.end(), row.switches.begin(), row.switches.end());
  options.wrapper = as_nobody;
  options.timeout_ms = run_timeout_ms;
  RunResult run = e2e::run_redat(options);

  ASSERT_TRUE(ended_by_itself(run));
  EXPECT_EQ(run.exit_code, 0);
  std::string report = run.out + run.err;
  if (row.failed_step == nullptr) {
    EXPECT_TRUE(holds(report, "Total found: 1; redated: 1")) << report;
  } else {
    EXPECT_TRUE(holds(report, "  DOS error 5 dec on \"" + std::string(row.failed_step) + "\"")) << report;
    EXPECT_TRUE(holds(report, "Total found: 1; redated: 0")) << report;
  }
  EXPECT_EQ(tree.mode("d/x.txt"), row.mode_after);
  EXPECT_EQ(tree.xattr("d/x.txt", "user.DOSATTRIB"), row.value_after);
  EXPECT_EQ(tree.mtime_utc("d/x.txt"), row.stamped ? new_utc : found_utc);
}

INSTANTIATE_TEST_SUITE_P(EntryHandle, OwnersFile, testing::ValuesIn(mode_cases),
                         [](const testing::TestParamInfo<ModeCase>& row) { return std::string(row.param.name); });

// touch, the peer, on the same files: it keeps the set-group-ID bit and
// stamps what its owner may not read.
TEST(EntryHandle, TouchAgreesOnTheOwnersFiles) {
  if (!e2e::running_as_root()) GTEST_SKIP() << "needs root to give the file to another user";
  if (std::system("setpriv --reuid=65534 true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv here";
  for (mode_t mode : {02555, 0000, 0200}) {
    SCOPED_TRACE(mode);
    TempTree tree("rhXXXXXX");
    tree.file("x.txt", "x", found_utc, 0644);
    std::string file = tree.path("x.txt");
    ASSERT_EQ(::chown(file.c_str(), nobody, mode == 02555 ? 0 : nobody), 0);
    tree.chmod("x.txt", mode);
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups env TZ=UTC touch -d '" +
                          std::string(new_utc) + "' '" + file + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(tree.mode("x.txt"), mode);
    EXPECT_EQ(tree.mtime_utc("x.txt"), new_utc);
  }
}

// The file's name, looked up by strace's count of the calls that open it:
// once for the whole change, whatever the steps.
TEST(EntryHandle, OneLookupOfTheNameServesTheWholeChange) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  struct Case {
    mode_t mode;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {0644, {"/D:1-2-99"}},          {0444, {"/D:1-2-99"}},           {0644, {"/D:1-2-99", "/A:+H"}},
      {0444, {"/D:1-2-99", "/A:+H"}}, {0644, {"/A:+R"}},               {0444, {"/A:-R", "/T:10:00"}},
  };
  for (const Case& c : cases) {
    std::string what = std::to_string(c.mode) + " " + c.switches.front() + (c.switches.size() > 1 ? " +" : "");
    SCOPED_TRACE(what);
    TempTree tree("rhXXXXXX");
    tree.file("x.txt", "x", found_utc, c.mode);
    std::string trace = tree.path("trace.txt");
    RunOptions options = piped_run(tree.root(), {"X.TXT"});
    options.args.insert(options.args.end(), c.switches.begin(), c.switches.end());
    options.wrapper = {"strace", "-f", "-qq", "-e", "trace=openat,open,openat2", "-o", trace};
    RunResult run = e2e::run_redat(options);
    ASSERT_TRUE(ended_by_itself(run));
    EXPECT_TRUE(holds(run.out, "Total found: 1; redated: 1")) << run.out << run.err;
    std::ifstream stream(trace);
    std::stringstream calls;
    calls << stream.rdbuf();
    EXPECT_EQ(count_of(calls.str(), "\"x.txt\""), 1u) << calls.str();
  }
}

}  // namespace
