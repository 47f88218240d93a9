// End-to-end tests of the DOS attributes that redat reads and writes on the
// host: user.DOSATTRIB in the plain and the Samba forms, the mode as the
// read-only bit for root and for an ordinary user, read-only files whose
// stamps change, a file system without extended attributes, and a run cut
// short by Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"
#include "tests/host_view_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using host_view::change_line;
using host_view::file_lines;
using host_view::le_bytes;
using host_view::lines_of;
using host_view::listing_line;
using host_view::samba_blob;
using host_view::samba_v5_blob;
using host_view::shown;
using host_view::written_plain_value;
using host_view::kFoundStamp;
using host_view::kFoundTime;

constexpr const char* kDosAttrib = "user.DOSATTRIB";
// An arbitrary time for the Samba fixtures. The blobs expected after a change carry it too, so a
// rewrite that dropped or altered it fails the byte comparison.
constexpr uint64_t kCreationTime = 0x01D9A1B2C3D4E5F6ULL;
// Must stay the same number as the ids in the setpriv call of run_as: give_to hands the files to
// this user and redat then runs as it.
constexpr uid_t kNobody = 65534;

// The stored text without a terminator, four bytes for "0x22"; with_nul adds one NUL and gives
// five. The difference matters in same_state, which picks its comparison by the last byte.
std::string plain(const char* text) { return std::string(text); }
std::string with_nul(const char* text) { return std::string(text) + '\0'; }

// Who runs redat: the test's own user, or the unprivileged "nobody" that owns
// the fixtures.
struct Runner {
  const char* label;
  bool unprivileged;
};

// An ordinary user gets one pass. Root gets two, because root bypasses permission bits and would
// not show what an owner without privileges may do. The second pass needs root itself, for lchown
// and setpriv.
std::vector<Runner> runners() {
  std::vector<Runner> list = {{"own user", false}};
  if (e2e::running_as_root()) list.push_back({"uid 65534", true});
  return list;
}

RunResult run_as(const Runner& runner, const std::string& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.cwd = cwd;
  options.args = std::move(args);
  options.timeout_ms = 15000;
  if (runner.unprivileged) {
    // Going from uid 0 to another uid also drops the capabilities, so mode bits and ownership
    // count again. Clearing the supplementary groups keeps root's groups from granting access.
    options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  return e2e::run_redat(options);
}

void give_to(const Runner& runner, const TempTree& tree, const std::string& relative) {
  if (runner.unprivileged) {
    // A failed assertion leaves only this helper, not the calling test, which carries on with the
    // file still owned by its creator.
    ASSERT_EQ(::lchown(tree.path(relative).c_str(), kNobody, kNobody), 0) << relative;
  }
}

// Searches both streams, standard output first, and returns the whole first match, so callers can
// compare both counts at once. The fallback text equals no expected line and appears in the
// failure message.
std::string totals_line(const RunResult& result) {
  for (const std::string& line : lines_of(result.out + result.err)) {
    if (line.rfind("Total found: ", 0) == 0) return line;
  }
  return "(no totals line)";
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Moves on by one character after each match, so overlapping matches would count separately:
  // "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every user.* extended attribute of an entry, by name.
std::map<std::string, std::string> user_xattrs(const std::string& path) {
  std::map<std::string, std::string> found;
  char names[8192];
  // The call fills the buffer with names that each end in a NUL. For "user.a" and "user.b" size is
  // 14 and at takes the values 0, 7 and 14. A failure returns -1, which skips the loop and gives
  // an empty map.
  ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; size > 0 && at < size;) {
    std::string name = names + at;
    at += static_cast<ssize_t>(name.size()) + 1;
    // The system may add attributes of its own in other namespaces, such as security labels. They
    // would upset the comparison with a fixture's exact map.
    if (name.rfind("user.", 0) != 0) continue;
    char value[4096];
    ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    // Built from the length and not as a C string, because Samba values contain NUL bytes.
    if (length >= 0) found[name] = std::string(value, static_cast<size_t>(length));
  }
  return found;
}

struct DosattribCase {
  const char* name;
  std::string stored;
  // The four columns are A, S, H and R, for the bits 20h, 04h, 02h and 01h. A stored 0x22
  // therefore shows as "A.H.", and 0x26 as "ASH.".
  const char* shown_before;
  const char* attribute_switch;  // nullptr: a listing only
  const char* shown_after;
  // After the change: the plain value written, or the exact bytes, or neither
  // (the value is removed).
  std::optional<unsigned> plain_after;
  // Checked before plain_after, so a row should fill at most one of the two. With both empty and a
  // switch given, the test demands that the attribute is gone.
  std::optional<std::string> bytes_after;
};

TEST(HostViewAttributes, DosattribFormsAreReadAndWrittenBack) {
  // Version 1 holds the attribute first; versions 2 to 5 second.
  std::string version1 = samba_blob(1, le_bytes(0x04, 4) + std::string(36, '\0'));
  // The two leading fields differ on purpose: 06h in second place shows ".SH.", while a reader
  // that took the first field, 01h, would show "...R".
  std::string version3 = samba_blob(3, le_bytes(0x01, 4) + le_bytes(0x06, 4) + std::string(28, '\0'));
  // The expected numbers follow from the bits: /A+S turns 0x22 into 0x26 and 0x1020 into 0x1024,
  // /A-R turns 0x21 into 0x20, and /A-A-H takes 0x22 down to 0.
  const std::vector<DosattribCase> cases = {
      {"plain.txt", plain("0x22"), "A.H.", "/A+S", "ASH.", 0x26u, std::nullopt},
      {"plainnul.txt", with_nul("0x22"), "A.H.", "/A+S", "ASH.", 0x26u, std::nullopt},
      // Written back with the hex text filled in, for the readers of the text
      // (Wine); its padding moves the fields.
      {"samba.txt", samba_v5_blob(0x20, kCreationTime), "A...", "/A+S", "AS..", std::nullopt,
       samba_v5_blob(0x24, kCreationTime, "0x24")},
      {"sambatxt.txt", samba_v5_blob(0x20, kCreationTime, "0x20"), "A...", "/A+S", "AS..", std::nullopt,
       samba_v5_blob(0x24, kCreationTime, "0x24")},
      // Kept with attribute 0: it still holds the creation time.
      {"sambaoff.txt", samba_v5_blob(0x02, kCreationTime), "..H.", "/A-H", "....", std::nullopt,
       samba_v5_blob(0x00, kCreationTime, "0x0")},
      // Read-only from the value although the mode has write bits.
      {"rdonly.txt", plain("0x21"), "A..R", "/A-R", "A...", 0x20u, std::nullopt},
      // Nothing left of A, S, H and R: the value goes.
      {"cleared.txt", plain("0x22"), "A.H.", "/A-A-H", "....", std::nullopt, std::nullopt},
      // Bits above 27h are kept as read.
      {"highbits.txt", plain("0x1020"), "A...", "/A+S", "AS..", 0x1024u, std::nullopt},
      {"version1.txt", version1, ".S..", nullptr, nullptr, std::nullopt, std::nullopt},
      {"version3.txt", version3, ".SH.", nullptr, nullptr, std::nullopt, std::nullopt},
  };
  TempTree tree;
  for (const DosattribCase& dosattrib_case : cases) {
    SCOPED_TRACE(dosattrib_case.name);
    tree.file(dosattrib_case.name, "", kFoundTime, 0644);
    tree.set_xattr(dosattrib_case.name, kDosAttrib, dosattrib_case.stored);

    RunResult before = e2e::run_redat(tree.root(), {dosattrib_case.name});
    EXPECT_EQ(file_lines(before.out),
              std::vector<std::string>{listing_line(dosattrib_case.name, kFoundStamp, dosattrib_case.shown_before, "0")})
        << before.out << before.err;
    if (dosattrib_case.attribute_switch == nullptr) continue;

    RunResult change = e2e::run_redat(tree.root(), {dosattrib_case.name, dosattrib_case.attribute_switch});
    // Both stamps are the found one, since an attribute switch alone must not move the
    // modification time.
    EXPECT_EQ(file_lines(change.out),
              std::vector<std::string>{change_line(dosattrib_case.name, kFoundStamp, kFoundStamp)})
        << change.out << change.err;
    // Read straight from the host and not through redat, so an error that redat made alike in
    // writing and reading would still show.
    std::optional<std::string> stored = tree.xattr(dosattrib_case.name, kDosAttrib);
    if (dosattrib_case.bytes_after) {
      EXPECT_EQ(shown(stored), shown(dosattrib_case.bytes_after));
    } else if (dosattrib_case.plain_after) {
      EXPECT_EQ(written_plain_value(stored), dosattrib_case.plain_after)
          << "stored " << shown(stored) << ", wanted 0x" << std::hex << *dosattrib_case.plain_after
          << " as hex text and one NUL";
    } else {
      EXPECT_FALSE(stored.has_value()) << "stored " << shown(stored);
    }
    EXPECT_EQ(tree.mode(dosattrib_case.name), 0644u);

    // A second process has only what is on disk to go by, so this checks that redat understands
    // the form it has just written.
    RunResult after = e2e::run_redat(tree.root(), {dosattrib_case.name});
    EXPECT_EQ(file_lines(after.out),
              std::vector<std::string>{listing_line(dosattrib_case.name, kFoundStamp, dosattrib_case.shown_after, "0")})
        << after.out;
  }
}

struct ReadOnlyFixture {
  const char* name;
  mode_t mode;
  std::map<std::string, std::string> xattrs;
};

TEST(HostViewAttributes, StampsOfReadOnlyFilesChangeAndModeAndXattrsStay) {
  // No mode here has a write bit, not even for the owner. The empty map of ro555.txt is a demand
  // as well: stamping must not create an attribute.
  const std::vector<ReadOnlyFixture> fixtures = {
      {"ro444.txt", 0444, {{kDosAttrib, plain("0x21")}, {"user.comment", "kept as it was"}}},
      {"ro400.txt", 0400, {{kDosAttrib, samba_v5_blob(0x21, kCreationTime)}}},
      {"ro555.txt", 0555, {}},
  };
  for (const Runner& runner : runners()) {
    SCOPED_TRACE(runner.label);
    TempTree tree;
    for (const ReadOnlyFixture& fixture : fixtures) {
      // Created writable and made read-only only after the attributes are set, since an owner
      // without privileges cannot set user attributes on a file that lacks write permission.
      // Ownership goes last, while the test still owns the file.
      tree.file(fixture.name, "content", kFoundTime, 0644);
      for (const auto& [name, value] : fixture.xattrs) tree.set_xattr(fixture.name, name, value);
      tree.chmod(fixture.name, fixture.mode);
      give_to(runner, tree, fixture.name);
    }
    auto expect_kept = [&](const char* after) {
      for (const ReadOnlyFixture& fixture : fixtures) {
        SCOPED_TRACE(std::string(fixture.name) + " after " + after);
        EXPECT_EQ(tree.mode(fixture.name), fixture.mode);
        EXPECT_EQ(user_xattrs(tree.path(fixture.name)), fixture.xattrs);
      }
    };

    // Linux lets a file's owner set explicit times without write permission, so this must work for
    // both runners. The pattern is upper case and the host names are lower case, so the match must
    // ignore case.
    RunResult stamped = run_as(runner, tree.root(), {"RO*.*", "/D:6-1-98", "/T:12:00"});
    EXPECT_EQ(stamped.exit_code, 0);
    const char* new_stamp = "Mon  6-01-1998  12:00:00 pm";
    // The lines come in name order, not in the order of creation. The extra parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(file_lines(stamped.out), (std::vector<std::string>{
                                           change_line("ro400.txt", kFoundStamp, new_stamp),
                                           change_line("ro444.txt", kFoundStamp, new_stamp),
                                           change_line("ro555.txt", kFoundStamp, new_stamp),
                                       }))
        << stamped.out << stamped.err;
    for (const ReadOnlyFixture& fixture : fixtures) {
      EXPECT_EQ(tree.mtime_utc(fixture.name), "1998-06-01 12:00:00") << fixture.name;
    }
    expect_kept("/D /T");

    // 30 February fits the packed date (/W) but is no date the host can
    // store: every file's change fails at "redat" and is put back as found.
    RunResult refused = run_as(runner, tree.root(), {"RO*.*", "/W", "/D:2-30-98"});
    // Failures of single files do not show in the exit code, so the messages on standard error are
    // counted instead, one for each of the three fixtures.
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_EQ(occurrences(refused.err, "  DOS error 13 dec on \"redat\""), 3u) << refused.out << refused.err;
    // "As found" here means the stamp set by the first run, not kFoundTime.
    for (const ReadOnlyFixture& fixture : fixtures) {
      EXPECT_EQ(tree.mtime_utc(fixture.name), "1998-06-01 12:00:00") << fixture.name;
    }
    expect_kept("a failed /D");
  }
}

struct ReadOnlyCase {
  mode_t mode;
  std::optional<std::string> stored;
  const char* attribute_switch;
  mode_t mode_after;
  std::optional<unsigned> plain_after;  // nothing: no user.DOSATTRIB afterwards
};

TEST(HostViewAttributes, ReadOnlyBitIsTheModeAsRootAndAsOrdinaryUser) {
  // Setting R clears every write bit, 0666 to 0444, and clearing it gives back only the owner's,
  // 0444 to 0644. Without a stored value, /A+R on a writable file also creates 0x01, but on a file
  // that is already read-only it writes none.
  const ReadOnlyCase cases[] = {
      {0644, std::nullopt, "/A+R", 0444, 0x01u},
      {0666, std::nullopt, "/A+R", 0444, 0x01u},
      {0644, std::nullopt, "/A-R", 0644, std::nullopt},
      {0444, std::nullopt, "/A+R", 0444, std::nullopt},
      {0444, std::nullopt, "/A-R", 0644, std::nullopt},
      // With a value to write, the file must be writable while it is
      // written: an ordinary user can write no xattr to a read-only file.
      {0644, plain("0x20"), "/A+R", 0444, 0x21u},
      {0444, plain("0x21"), "/A-R", 0644, 0x20u},
  };
  for (const Runner& runner : runners()) {
    SCOPED_TRACE(runner.label);
    TempTree tree;
    int number = 0;
    for (const ReadOnlyCase& read_only_case : cases) {
      std::string name = "case" + std::to_string(++number) + ".txt";
      SCOPED_TRACE(name + " " + read_only_case.attribute_switch);
      tree.file(name, "", kFoundTime, 0644);
      if (read_only_case.stored) tree.set_xattr(name, kDosAttrib, *read_only_case.stored);
      tree.chmod(name, read_only_case.mode);
      give_to(runner, tree, name);

      RunResult result = run_as(runner, tree.root(), {name, read_only_case.attribute_switch});
      EXPECT_EQ(file_lines(result.out), std::vector<std::string>{change_line(name, kFoundStamp, kFoundStamp)})
          << result.out << result.err;
      // The file counts as redated even in the rows where the switch asks for what is already
      // there, such as /A-R on mode 0644.
      EXPECT_EQ(totals_line(result), "Total found: 1; redated: 1");
      EXPECT_EQ(tree.mode(name), read_only_case.mode_after) << std::oct << tree.mode(name);
      std::optional<std::string> stored = tree.xattr(name, kDosAttrib);
      if (read_only_case.plain_after) {
        EXPECT_EQ(written_plain_value(stored), read_only_case.plain_after) << "stored " << shown(stored);
      } else {
        EXPECT_FALSE(stored.has_value()) << "stored " << shown(stored);
      }
    }
    // Only for the unprivileged runner, as root may change anyone's file. give_to is not called
    // for theirs.txt, so it still belongs to root.
    if (runner.unprivileged) {
      // Another user's file cannot be changed: reported, and left as found.
      tree.file("theirs.txt", "", kFoundTime, 0644);
      RunResult refused = run_as(runner, tree.root(), {"theirs.txt", "/A+R"});
      EXPECT_NE(refused.err.find("  DOS error 5 dec on \"fix_attr\""), std::string::npos) << refused.out << refused.err;
      EXPECT_EQ(totals_line(refused), "Total found: 1; redated: 0");
      EXPECT_EQ(tree.mode("theirs.txt"), 0644u);
      EXPECT_FALSE(tree.xattr("theirs.txt", kDosAttrib).has_value());
    }
  }
}

// A ramfs mounted in a temporary tree, unmounted when the object goes.
class RamfsMount {
 public:
  // The directory must already exist. A failed mount is only recorded, and the test then skips
  // itself instead of failing.
  explicit RamfsMount(std::string path) : path_(std::move(path)) {
    mounted_ = ::mount("ramfs", path_.c_str(), "ramfs", 0, "mode=0755") == 0;
  }
  ~RamfsMount() {
    // In the test this object is declared after the tree and so destroyed first, which unmounts
    // before the tree goes. MNT_DETACH detaches the mount even while something still uses it.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same path a second time.
  RamfsMount(const RamfsMount&) = delete;
  RamfsMount& operator=(const RamfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(HostViewAttributes, WithoutXattrsOnlyModeChangesSucceed) {
  if (!e2e::running_as_root()) GTEST_SKIP() << "mounting a ramfs needs root";
  TempTree tree;
  tree.dir("ram");
  RamfsMount ramfs(tree.path("ram"));
  if (!ramfs.mounted()) GTEST_SKIP() << "cannot mount a ramfs here";
  tree.file("ram/probe", "");
  // Tries a real write, because whether a ramfs keeps user attributes depends on the kernel. Where
  // it does, the failure expected below would not happen.
  if (::lsetxattr(tree.path("ram/probe").c_str(), "user.probe", "1", 1, 0) == 0) {
    GTEST_SKIP() << "this ramfs keeps user extended attributes";
  }
  ::unlink(tree.path("ram/probe").c_str());
  std::string ram = tree.path("ram");
  tree.file("ram/hide.txt", "", kFoundTime, 0644);
  tree.file("ram/ro.txt", "", kFoundTime, 0644);
  tree.file("ram/wr.txt", "", kFoundTime, 0444);

  // Hidden has no counterpart in the mode, so with nowhere to store it the change must fail and
  // leave the file alone. Root passes permission checks, so the error does not come from access
  // rights.
  RunResult hidden = e2e::run_redat(ram, {"hide.txt", "/A+H"});
  EXPECT_NE(hidden.err.find("  DOS error 5 dec on \"fix_attr\""), std::string::npos) << hidden.out << hidden.err;
  EXPECT_EQ(totals_line(hidden), "Total found: 1; redated: 0");
  EXPECT_EQ(tree.mode("ram/hide.txt"), 0644u);

  // On other file systems this change also stores the value 0x01. Here the mode alone carries R,
  // and that has to count as success.
  RunResult read_only = e2e::run_redat(ram, {"ro.txt", "/A+R"});
  EXPECT_EQ(file_lines(read_only.out), std::vector<std::string>{change_line("ro.txt", kFoundStamp, kFoundStamp)})
      << read_only.out << read_only.err;
  EXPECT_EQ(tree.mode("ram/ro.txt"), 0444u);

  RunResult writable = e2e::run_redat(ram, {"wr.txt", "/A-R"});
  EXPECT_EQ(totals_line(writable), "Total found: 1; redated: 1") << writable.out << writable.err;
  EXPECT_EQ(tree.mode("ram/wr.txt"), 0644u);

  // Relies on the /A+R run above having left ro.txt at 0444. Only the date is given, so the time
  // of day stays 09:05:00.
  RunResult stamped = e2e::run_redat(ram, {"ro.txt", "/D:6-1-98"});
  EXPECT_EQ(totals_line(stamped), "Total found: 1; redated: 1") << stamped.out << stamped.err;
  EXPECT_EQ(tree.mtime_utc("ram/ro.txt"), "1998-06-01 09:05:00");
  EXPECT_EQ(tree.mode("ram/ro.txt"), 0444u);
}

// The state of one file as the interrupted-run test sees it.
struct FileState {
  mode_t mode;
  std::optional<std::string> stored;
};

struct InterruptCase {
  const char* attribute_switch;
  // Found and complete new states of the files without and with a value.
  FileState plain_found;
  FileState plain_new;
  FileState valued_found;
  FileState valued_new;
};

// A wanted value that ends in a NUL is one redat writes, and is compared by its number. Any other
// is a fixture and must match byte for byte, so "0x22" rewritten with a NUL does not pass as
// untouched. The call of back() needs a wanted value that is not empty.
bool same_state(const FileState& have, const FileState& want) {
  if (have.mode != want.mode) return false;
  if (!want.stored) return !have.stored;
  if (want.stored->back() == '\0') return written_plain_value(have.stored) == written_plain_value(want.stored);
  return have.stored == want.stored;
}

TEST(HostViewSignals, CtrlCEndsTheRunAndLeavesNoFileHalfChanged) {
  // In each row the found and the new mode differ, so no file can match both states. The
  // half-changed mixtures, such as mode 0444 with 0x22 still stored, match neither.
  const InterruptCase cases[] = {
      {"/A+R", {0644, std::nullopt}, {0444, with_nul("0x1")}, {0644, plain("0x22")}, {0444, with_nul("0x23")}},
      {"/A-R", {0444, std::nullopt}, {0644, std::nullopt}, {0444, plain("0x23")}, {0644, with_nul("0x22")}},
  };
  // Gives 15,000 files in all, enough for the run to be still at work when the signal arrives.
  constexpr int kDirectories = 10;
  constexpr int kFilesPerDirectory = 1500;
  // Where the signal falls differs from run to run; several runs make it
  // likely that one lands in the middle of a change.
  constexpr int kRounds = 3;
  for (const InterruptCase& interrupt_case : cases) {
    SCOPED_TRACE(interrupt_case.attribute_switch);
    TempTree tree;
    std::vector<std::string> names;
    for (int directory = 0; directory < kDirectories; ++directory) {
      std::string prefix = "d" + std::to_string(directory) + "/";
      tree.dir(prefix);
      for (int file = 0; file < kFilesPerDirectory; ++file) {
        std::string name = prefix + "f" + std::to_string(file) + ".txt";
        int fd = ::open(tree.path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
        names.push_back(name);
      }
    }
    // Every other file carries a value.
    auto found_state = [&](size_t index) -> const FileState& {
      // Even positions have no value and odd ones have one, so both kinds of change alternate
      // along the walk and either may be the one cut short.
      return index % 2 == 0 ? interrupt_case.plain_found : interrupt_case.valued_found;
    };
    auto new_state = [&](size_t index) -> const FileState& {
      return index % 2 == 0 ? interrupt_case.plain_new : interrupt_case.valued_new;
    };

    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // The round before left some files changed, so each is put back to its found state. It is
      // made writable first, because an ordinary user could not touch the attribute otherwise, and
      // gets its found mode last.
      for (size_t index = 0; index < names.size(); ++index) {
        const FileState& found = found_state(index);
        tree.chmod(names[index], 0644);
        ::lremovexattr(tree.path(names[index]).c_str(), kDosAttrib);
        if (found.stored) tree.set_xattr(names[index], kDosAttrib, *found.stored);
        tree.chmod(names[index], found.mode);
      }

      RunOptions options;
      options.cwd = tree.root();
      options.args = {"*.*", "/S", interrupt_case.attribute_switch};
      options.signal_after = "  -->  ";
      options.signal_number = SIGINT;
      options.timeout_ms = 60000;
      RunResult result = e2e::run_redat(options);
      ASSERT_FALSE(result.timed_out);
      // Both usual endings count: killed by the signal itself, or a handler that cleans up and
      // exits with 128 + 2 = 130.
      EXPECT_TRUE(result.signal == SIGINT || result.exit_code == 128 + SIGINT)
          << "exit code " << result.exit_code << ", signal " << result.signal;

      size_t unchanged = 0;
      size_t changed = 0;
      for (size_t index = 0; index < names.size(); ++index) {
        FileState have = {tree.mode(names[index]), tree.xattr(names[index], kDosAttrib)};
        if (same_state(have, found_state(index))) {
          ++unchanged;
        } else if (same_state(have, new_state(index))) {
          ++changed;
        } else {
          // Does not stop the loop, so one round names every half-changed file. Such a file enters
          // neither count.
          ADD_FAILURE() << names[index] << " is half changed: mode " << std::oct << have.mode << std::dec << ", "
                        << kDosAttrib << " " << shown(have.stored);
        }
      }
      // With no file changed, the signal would have come before any work was done and the round
      // would prove nothing.
      EXPECT_GT(changed, 0u);
      // Ctrl-C came with the first output, long before the last file.
      EXPECT_GT(unchanged, 0u) << "Ctrl-C did not end the run: all " << names.size() << " files were changed, "
                               << result.out.size() << " bytes of output";
    }
  }
}

}  // namespace
