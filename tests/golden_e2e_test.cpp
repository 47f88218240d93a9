// Golden end-to-end runs of the built redat, as a user meets it: a real
// pseudo-terminal as the screen and keyboard, standard output on the terminal,
// in a pipe or in a file, and real faults of the host (immutable files, a user
// without rights, a read-only mount, a full file system).  Each case is one
// row: the tree, the command line, the keys, where the streams go, the bytes
// expected on each stream or on the screen, the exit code and the state of
// every file afterwards.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"

namespace {

using e2e::KeyStep;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::Stream;
using e2e::TempTree;

// --- Texts of the report, as the user sees them -------------------------------

const std::string crlf = "\r\n";
const std::string more_prompt = " -- MORE --  <space> page, <enter> line, </> half page, <C> continuous ";
// The MORE prompt's line blanked and the cursor back at its start.
const std::string more_erased = "\r" + std::string(79, ' ') + "\r";
const std::string file_prompt = " [Yes No All Quit] ";
const std::string prompt_erased = std::string(19, '\b') + std::string(19, ' ') + std::string(19, '\b');

// Every file of a tree carries this stamp unless its row says otherwise; with
// TZ=UTC and the C locale it shows as below.
const char* const found_utc = "1998-03-15 09:05:00";
const std::string found_stamp = "Sun  3-15-1998   9:05:00 am";
// The stamp that /D:6-1-98 /T:12:00 puts on files.
const char* const new_utc = "1998-06-01 12:00:00";
const std::string new_stamp = "Mon  6-01-1998  12:00:00 pm";
const std::vector<std::string> change_to_new = {"/D:6-1-98", "/T:12:00"};

// The name column: two blanks, the name in lower case, blanks to 14.
std::string name_column(const std::string& name) {
  return "  " + name + std::string(14 - name.size(), ' ');
}

std::string listed(const std::string& name, const std::string& attributes, const std::string& size) {
  return name_column(name) + found_stamp + "    [" + attributes + "]  " + std::string(12 - size.size(), ' ') +
         size + " bytes";
}

std::string changed(const std::string& name) { return name_column(name) + found_stamp + "  -->  " + new_stamp; }

std::string dos_error(int code, const std::string& step) {
  return "  DOS error " + std::to_string(code) + " dec on \"" + step + "\"";
}

std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + crlf;
  return text;
}

// "{ROOT}" in an expected text stands for the DOS path of the tree's root.
std::string expand(std::string text, const std::string& root) {
  const std::string mark = "{ROOT}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + root.size())) {
    text.replace(at, mark.size(), root);
  }
  return text;
}

// The terminal turns every LF that redat writes into CR LF; undone here, so
// that the screen compares with the bytes redat wrote.
std::string as_written(const std::string& screen) {
  std::string text;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\r' && i + 1 < screen.size() && screen[i + 1] == '\n') continue;
    text += screen[i];
  }
  return text;
}

// --- Trees -----------------------------------------------------------------------

// user.DOSATTRIB values as Samba, Wine and redat store them.
const std::string archive = std::string("0x20") + '\0';
const std::string archive_hidden = std::string("0x22") + '\0';
const std::string archive_read_only = std::string("0x21") + '\0';
const std::string archive_hidden_read_only = std::string("0x23") + '\0';

constexpr uid_t nobody = 65534;

struct TreeFile {
  std::string path;  // relative to the tree's root
  mode_t mode = 0644;
  std::optional<std::string> dos_attrib = std::nullopt;
  bool immutable = false;
  bool owned_by_nobody = false;
  std::string content = "";
};

struct FileState {
  std::string path;
  const char* mtime_utc;
  mode_t mode;
  std::optional<std::string> dos_attrib;
};

FileState unchanged(const TreeFile& file) { return {file.path, found_utc, file.mode, file.dos_attrib}; }

std::vector<FileState> unchanged(const std::vector<TreeFile>& files) {
  std::vector<FileState> states;
  for (const TreeFile& file : files) states.push_back(unchanged(file));
  return states;
}

// f01.txt to fNN.txt, empty, no attributes: enough lines for several pages.
std::vector<TreeFile> numbered_files(int count) {
  std::vector<TreeFile> files;
  for (int number = 1; number <= count; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.txt", number);
    files.push_back({.path = name});
  }
  return files;
}

// The report of a listing of numbered_files(count), line by line: the empty
// line and the header, one line per file, the summary and the totals.
std::vector<std::string> numbered_report(int count) {
  std::vector<std::string> lines = {"", "{ROOT}\\"};
  for (const TreeFile& file : numbered_files(count)) lines.push_back(listed(file.path, "....", "0"));
  lines.push_back("");
  lines.push_back("Files found: " + std::to_string(count) + "; redated: 0 in {ROOT}\\");
  lines.push_back("");
  lines.push_back("Total found: " + std::to_string(count) + "; redated: 0   (Type REDAT /? if you need syntax info)");
  return lines;
}

// The report as the screen shows it with the MORE prompt after the given
// line ends (counted from 1), each prompt blanked again after its key.
std::string paged(const std::vector<std::string>& lines, const std::vector<size_t>& prompt_after) {
  std::set<size_t> prompts(prompt_after.begin(), prompt_after.end());
  std::string text;
  for (size_t number = 1; number <= lines.size(); ++number) {
    text += lines[number - 1] + crlf;
    if (prompts.count(number) != 0) text += more_prompt + more_erased;
  }
  return text;
}

// One key typed at each MORE prompt, in order.
std::vector<KeyStep> at_more_prompts(const std::vector<std::string>& keys) {
  std::vector<KeyStep> steps;
  for (size_t i = 0; i < keys.size(); ++i) steps.push_back({more_prompt, keys[i], static_cast<int>(i + 1)});
  return steps;
}

// One answer typed at each per-file prompt, in order.  Each waits until redat
// waits: the prompt is on the screen before redat has discarded the keys
// typed ahead of it.
std::vector<KeyStep> at_file_prompts(const std::vector<std::string>& keys) {
  std::vector<KeyStep> steps;
  for (size_t i = 0; i < keys.size(); ++i) {
    KeyStep step{file_prompt, keys[i], static_cast<int>(i + 1)};
    step.once_waiting = true;
    steps.push_back(step);
  }
  return steps;
}

// --- Rows --------------------------------------------------------------------------

enum class Fault { none, immutable, unprivileged, read_only_mount, full_file_system };

struct GoldenCase {
  const char* name;
  std::vector<TreeFile> tree;
  std::vector<std::string> args;
  Stream stdout_to = Stream::pipe;
  Stream stderr_to = Stream::pipe;
  bool with_terminal = false;
  std::string typed_ahead = "";
  std::vector<KeyStep> keys = {};
  // Expected bytes, "{ROOT}" standing for the tree's DOS path; each is
  // checked where its stream went (a pipe, the terminal, the file).
  std::string out = "";
  std::string err = "";
  std::string screen = "";
  std::string file = "";
  int exit_code = 0;
  std::vector<FileState> after = {};
  Fault fault = Fault::none;
};

std::ostream& operator<<(std::ostream& stream, const GoldenCase& row) { return stream << row.name; }

template <typename Row>
std::string row_name(const testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

std::vector<std::string> args(std::vector<std::string> first, const std::vector<std::string>& rest = {}) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// --- Running a row ---------------------------------------------------------------

bool needs_root(const GoldenCase& row) {
  if (row.fault != Fault::none) return true;
  for (const TreeFile& file : row.tree) {
    if (file.immutable || file.owned_by_nobody) return true;
  }
  return false;
}

void fail_setup(const std::string& what) { FAIL() << what << ": " << std::strerror(errno); }

// A mount made for one row, taken away before the tree is removed.
class MountGuard {
 public:
  MountGuard() = default;
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;
  ~MountGuard() {
    if (!point_.empty()) ::umount2(point_.c_str(), MNT_DETACH);
  }
  void mounted(const std::string& point) { point_ = point; }

 private:
  std::string point_;
};

// Fills the file system that holds `directory` until it refuses more: first
// its blocks, then its inodes, then the room for extended attributes that a
// tmpfs keeps beside its inodes (values no larger than a user.DOSATTRIB).
void fill_file_system(const std::string& directory) {
  std::string filler = directory + "/filler";
  {
    std::ofstream stream(filler, std::ios::binary);
    std::string block(4096, 'x');
    for (int i = 0; i < 100000 && stream; ++i) stream.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  for (int i = 0; i < 100000; ++i) {
    std::string name = directory + "/inode" + std::to_string(i);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
  int number = 0;
  for (size_t size : {1024, 256, 64, 16, 4, 1}) {
    std::string value(size, 'x');
    for (int i = 0; i < 100000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "user.F%08d", number++);
      if (::setxattr(filler.c_str(), name, value.data(), value.size(), XATTR_CREATE) != 0) break;
    }
  }
}

bool tool_present(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class GoldenRun : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRun, MatchesItsRow) {
  const GoldenCase& row = GetParam();
  if (needs_root(row) && !e2e::running_as_root()) {
    GTEST_SKIP() << "needs root (immutable files, other owners or mounts)";
  }
  const std::vector<std::string> unprivileged = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  if (row.fault == Fault::unprivileged) {
    if (!tool_present("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" +
                          std::string(e2e::redat_binary()) + "'";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "the unprivileged user cannot run " << e2e::redat_binary();
  }

  TempTree tree("rgXXXXXX");
  MountGuard mount;
  if (row.fault == Fault::full_file_system) {
    tree.dir("full");
    if (::mount("tmpfs", tree.path("full").c_str(), "tmpfs", 0, "size=64k,nr_inodes=16,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mount.mounted(tree.path("full"));
  }
  for (const TreeFile& file : row.tree) {
    tree.file(file.path, file.content, found_utc, file.mode);
    if (file.dos_attrib) tree.set_xattr(file.path, "user.DOSATTRIB", *file.dos_attrib);
    if (file.owned_by_nobody && ::chown(tree.path(file.path).c_str(), nobody, nobody) != 0) {
      return fail_setup("chown " + file.path);
    }
  }
  for (const TreeFile& file : row.tree) {
    if (file.immutable && !e2e::set_inode_flag(tree.path(file.path), FS_IMMUTABLE_FL, true)) {
      GTEST_SKIP() << "cannot make " << file.path << " immutable: " << std::strerror(errno);
    }
  }
  if (row.fault == Fault::read_only_mount) {
    std::string point = tree.path("ro");
    if (::mount(point.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "cannot bind-mount a directory: " << std::strerror(errno);
    }
    mount.mounted(point);
    if (::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      GTEST_SKIP() << "cannot remount a bind read-only: " << std::strerror(errno);
    }
  }
  if (row.fault == Fault::full_file_system) fill_file_system(tree.path("full"));

  TempTree output_place;
  RunOptions options;
  options.cwd = tree.root();
  options.args = row.args;
  options.stdout_to = row.stdout_to;
  options.stderr_to = row.stderr_to;
  options.stdout_file = output_place.path("stdout");
  options.with_terminal = row.with_terminal;
  options.typed_ahead = row.typed_ahead;
  options.keys = row.keys;
  options.terminal_rows = 25;
  if (row.fault == Fault::unprivileged) options.wrapper = unprivileged;
  RunResult result = e2e::run_redat(options);

  std::string root = e2e::dos_path(tree.root());
  ASSERT_FALSE(result.timed_out) << "screen so far:\n" << result.screen << "\nout:\n" << result.out << "\nerr:\n"
                                 << result.err;
  EXPECT_EQ(result.exit_code, row.exit_code);
  bool terminal = row.with_terminal || row.stdout_to == Stream::terminal || row.stderr_to == Stream::terminal;
  if (row.stdout_to == Stream::pipe) {
    EXPECT_EQ(result.out, expand(row.out, root)) << "standard output";
  }
  if (row.stderr_to == Stream::pipe) {
    EXPECT_EQ(result.err, expand(row.err, root)) << "standard error";
  }
  if (row.stdout_to == Stream::file) {
    EXPECT_EQ(output_place.content("stdout"), expand(row.file, root)) << "output file";
  }
  if (terminal) {
    EXPECT_EQ(as_written(result.screen), expand(row.screen, root)) << "screen";
    EXPECT_EQ(result.termios_after, result.termios_before) << "terminal settings not restored";
  }

  // Read back before any mount goes away: a tmpfs takes its files with it.
  ASSERT_EQ(row.after.size(), row.tree.size()) << "the row must give the state of every file";
  for (const FileState& state : row.after) {
    SCOPED_TRACE(state.path);
    EXPECT_EQ(tree.mtime_utc(state.path), state.mtime_utc);
    EXPECT_EQ(tree.mode(state.path), state.mode);
    std::optional<std::string> stored = tree.xattr(state.path, "user.DOSATTRIB");
    if (state.dos_attrib) {
      EXPECT_EQ(stored, state.dos_attrib);
    } else {
      EXPECT_FALSE(stored.has_value()) << "unexpected user.DOSATTRIB " << stored.value_or("");
    }
  }
  for (const TreeFile& file : row.tree) {
    if (file.immutable) e2e::set_inode_flag(tree.path(file.path), FS_IMMUTABLE_FL, false);
  }
}

// --- Paging on a terminal ----------------------------------------------------------

const std::vector<TreeFile> sixty = numbered_files(60);
// 66 line ends: the empty line, the header, 60 files (lines 3 to 62), the
// empty line, the summary, the empty line, the totals.
const std::vector<std::string> sixty_report = numbered_report(60);

GoldenCase paging(const char* name, std::vector<std::string> switches, std::string typed_ahead,
                  std::vector<std::string> keys, std::vector<size_t> prompt_after, std::string echo = "") {
  return {.name = name,
          .tree = sixty,
          .args = args({"*.txt"}, switches),
          .stdout_to = Stream::terminal,
          .stderr_to = Stream::terminal,
          .with_terminal = true,
          .typed_ahead = typed_ahead,
          .keys = at_more_prompts(keys),
          .screen = echo + paged(sixty_report, prompt_after),
          .after = unchanged(sixty)};
}

// A terminal of 25 rows gives pages of 23 lines.  The terminal echoes keys
// typed before redat takes the keyboard (ESC as ^[), as it would for a user.
INSTANTIATE_TEST_SUITE_P(
    GoldenPaging, GoldenRun,
    testing::Values(
        paging("space_gives_a_full_page", {"/M"}, "", {" ", " "}, {23, 46}),
        paging("enter_gives_one_line_and_c_runs_on", {"/M"}, "", {"\r", "c"}, {23, 24}),
        paging("slash_gives_half_a_page_and_esc_runs_on", {"/M"}, "", {"/", "\x1b"}, {23, 35}),
        paging("capital_c_runs_on", {"/M"}, "", {"C"}, {23}),
        paging("any_other_key_gives_a_full_page", {"/M"}, "", {"x", "C"}, {23, 46}),
        paging("half_of_a_page_of_five_is_three", {"/M:5"}, "", {"/", "C"}, {5, 8}),
        // check_escape looks once per file: an Esc typed ahead is seen after
        // the first file and the prompt comes at the next line end.
        paging("esc_typed_ahead_starts_the_default_page", {}, "\x1b", {" ", "C"}, {4, 27}, "^["),
        paging("esc_with_paging_off_takes_the_default_page", {"/M:0"}, "\x1b", {" ", "C"}, {4, 27}, "^["),
        // C ends pausing; the Esc typed with it is seen after that same file.
        paging("esc_after_c_pauses_again_with_the_set_page", {"/M:5"}, "", {"C\x1b", " ", "C"}, {5, 6, 11}),
        // Another key is read and lost; the Esc behind it is seen a file later.
        paging("other_key_is_consumed_before_esc", {}, "x\x1b", {" ", "C"}, {5, 28}, "x^["),
        GoldenCase{.name = "no_more_prompt_into_a_pipe",
                   .tree = sixty,
                   .args = {"*.txt", "/M"},
                   .with_terminal = true,
                   .typed_ahead = "\x1b",
                   .out = text_of(sixty_report),
                   .screen = "^[",
                   .after = unchanged(sixty)},
        GoldenCase{.name = "no_more_prompt_into_a_file",
                   .tree = sixty,
                   .args = {"*.txt", "/M:5"},
                   .stdout_to = Stream::file,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .typed_ahead = "\x1b",
                   .screen = "^[",
                   .file = text_of(sixty_report),
                   .after = unchanged(sixty)}),
    row_name<GoldenCase>);

// --- The per-file prompt --------------------------------------------------------

const std::vector<TreeFile> two_directories = {
    {.path = "a.txt"}, {.path = "b.txt"}, {.path = "c.txt"}, {.path = "sub/d.txt"}, {.path = "sub/e.txt"}};
const std::vector<std::string> two_filespecs_changed = args({"*.txt", "sub/*.txt", "/P"}, change_to_new);

std::string asked(const std::string& name) { return name_column(name) + found_stamp + file_prompt + prompt_erased; }
std::string asked_yes(const std::string& name) { return asked(name) + "  -->  " + new_stamp; }

FileState changed_state(const std::string& path) { return {path, new_utc, 0644, std::nullopt}; }
FileState found_state(const std::string& path) { return {path, found_utc, 0644, std::nullopt}; }

INSTANTIATE_TEST_SUITE_P(
    GoldenPrompt, GoldenRun,
    testing::Values(
        // All answers the third file and every later one, in the next
        // directory of the next filespec too.
        GoldenCase{.name = "yes_no_all_across_two_directories",
                   .tree = two_directories,
                   .args = two_filespecs_changed,
                   .stdout_to = Stream::terminal,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .keys = at_file_prompts({"y", "n", "a"}),
                   .screen = text_of({"", "{ROOT}\\", asked_yes("a.txt"), asked("b.txt"), asked_yes("c.txt"), "",
                                      "Files found: 3; redated: 2 in {ROOT}\\", "", "{ROOT}\\SUB\\",
                                      changed("d.txt"), changed("e.txt"), "",
                                      "Files found: 2; redated: 2 in {ROOT}\\SUB\\", "",
                                      "Total found: 5; redated: 4"}),
                   .after = {changed_state("a.txt"), found_state("b.txt"), changed_state("c.txt"),
                             changed_state("sub/d.txt"), changed_state("sub/e.txt")}},
        GoldenCase{.name = "quit_prints_the_summary_and_the_totals",
                   .tree = two_directories,
                   .args = two_filespecs_changed,
                   .stdout_to = Stream::terminal,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .keys = at_file_prompts({"Y", "Q"}),
                   .screen = text_of({"", "{ROOT}\\", asked_yes("a.txt"), asked("b.txt"), "",
                                      "Files found: 2; redated: 1 in {ROOT}\\", "", "Total found: 2; redated: 1"}),
                   .after = {changed_state("a.txt"), found_state("b.txt"), found_state("c.txt"),
                             found_state("sub/d.txt"), found_state("sub/e.txt")}},
        // The y typed before the run would answer the first prompt; the
        // three typed at the second answer it, one is lost to the Esc check
        // after the file, and the last would answer the third prompt.
        GoldenCase{.name = "keys_typed_ahead_are_discarded",
                   .tree = two_directories,
                   .args = two_filespecs_changed,
                   .stdout_to = Stream::terminal,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .typed_ahead = "y",
                   .keys = at_file_prompts({"n", "yyy", "n", "q"}),
                   .screen = "y" + text_of({"", "{ROOT}\\", asked("a.txt"), asked_yes("b.txt"), asked("c.txt"), "",
                                            "Files found: 3; redated: 1 in {ROOT}\\", "", "{ROOT}\\SUB\\",
                                            asked("d.txt"), "", "Files found: 1; redated: 0 in {ROOT}\\SUB\\", "",
                                            "Total found: 4; redated: 1"}),
                   .after = {found_state("a.txt"), changed_state("b.txt"), found_state("c.txt"),
                             found_state("sub/d.txt"), found_state("sub/e.txt")}},
        GoldenCase{.name = "prompting_with_stdout_in_a_file",
                   .tree = {{.path = "a.txt"}, {.path = "b.txt"}},
                   .args = args({"*.txt", "/P"}, change_to_new),
                   .stdout_to = Stream::file,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .keys = at_file_prompts({"y", "n"}),
                   .screen = text_of({"", "{ROOT}\\", asked_yes("a.txt"), asked("b.txt"), "",
                                      "Files found: 2; redated: 1 in {ROOT}\\", "", "Total found: 2; redated: 1"}),
                   .file = "",
                   .after = {changed_state("a.txt"), found_state("b.txt")}},
        GoldenCase{.name = "prompt_without_a_change_never_asks",
                   .tree = {{.path = "a.txt", .dos_attrib = archive, .content = "hello"},
                            {.path = "b.txt", .mode = 0444}},
                   .args = {"*.txt", "/P"},
                   .stdout_to = Stream::terminal,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .screen = text_of({"", "{ROOT}\\", listed("a.txt", "A...", "5"), listed("b.txt", "...R", "0"), "",
                                      "Files found: 2; redated: 0 in {ROOT}\\", "",
                                      "Total found: 2; redated: 0   (Type REDAT /? if you need syntax info)"}),
                   .after = {{"a.txt", found_utc, 0644, archive}, {"b.txt", found_utc, 0444, std::nullopt}}}),
    row_name<GoldenCase>);

// --- Routing to standard error ---------------------------------------------------

const std::vector<TreeFile> three_files = {{.path = "a.txt"}, {.path = "b.txt"}, {.path = "c.txt"}};

INSTANTIATE_TEST_SUITE_P(
    GoldenRouting, GoldenRun,
    testing::Values(
        // The failing file's line stays in the file without its line end; the
        // error text and everything after it go to standard error.
        GoldenCase{.name = "dos_error_sends_the_rest_to_standard_error",
                   .tree = {{.path = "a.txt"}, {.path = "b.txt", .immutable = true}, {.path = "c.txt"}},
                   .args = args({"*.txt"}, change_to_new),
                   .stdout_to = Stream::file,
                   .err = text_of({dos_error(5, "open"), changed("c.txt"), "", "Files found: 3; redated: 2 in {ROOT}\\",
                                   "", "Total found: 3; redated: 2"}),
                   .file = text_of({"", "{ROOT}\\", changed("a.txt")}) + name_column("b.txt") + found_stamp,
                   .after = {changed_state("a.txt"), found_state("b.txt"), changed_state("c.txt")}},
        GoldenCase{.name = "bad_switch_value_reaches_the_terminal",
                   .tree = three_files,
                   .args = {"*.txt", "/M:300"},
                   .stdout_to = Stream::file,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .screen = "\r\nREDAT /M:x  -- select lines per page (More)\r\n\n"
                             "Sets the number of lines to print to the screen before pausing.\r\n"
                             "Use 0 to disable screen pausing.  The value (x) is optional.  Screen\r\n"
                             "pausing will always be disabled if /P is specified, or if output\r\n"
                             "is redirected.\r\n",
                   .file = "",
                   .exit_code = 16,
                   .after = unchanged(three_files)},
        GoldenCase{.name = "refused_date_reaches_the_terminal",
                   .tree = three_files,
                   .args = {"*.txt", "/D:13-1-98"},
                   .stdout_to = Stream::file,
                   .stderr_to = Stream::terminal,
                   .with_terminal = true,
                   .screen = "\r\nError:  Illegal value in user date!  Month = 13\r\n",
                   .file = "",
                   .exit_code = 16,
                   .after = unchanged(three_files)}),
    row_name<GoldenCase>);

// --- Real faults -----------------------------------------------------------------

const std::vector<std::string> change_and_hide = args({"*.txt"}, args(change_to_new, {"/A+H"}));

INSTANTIATE_TEST_SUITE_P(
    GoldenFaults, GoldenRun,
    testing::Values(
        // An immutable file with a write bit fails when opened; one without
        // fails already when it is made writable.
        GoldenCase{.name = "immutable_files",
                   .tree = {{.path = "a.txt", .dos_attrib = archive},
                            {.path = "b.txt", .dos_attrib = archive, .immutable = true},
                            {.path = "c.txt", .mode = 0444, .immutable = true},
                            {.path = "d.txt", .dos_attrib = archive}},
                   .args = change_and_hide,
                   .out = text_of({"", "{ROOT}\\", changed("a.txt")}) + name_column("b.txt") + found_stamp,
                   .err = text_of({dos_error(5, "open"), name_column("c.txt") + found_stamp + dos_error(5, "clear"),
                                   changed("d.txt"), "", "Files found: 4; redated: 2 in {ROOT}\\", "",
                                   "Total found: 4; redated: 2"}),
                   .after = {{"a.txt", new_utc, 0644, archive_hidden},
                             {"b.txt", found_utc, 0644, archive},
                             {"c.txt", found_utc, 0444, std::nullopt},
                             {"d.txt", new_utc, 0644, archive_hidden}},
                   .fault = Fault::immutable},
        // The user owns a.txt and d.txt in a directory that only root may
        // write to; the files that root owns cannot be changed.
        GoldenCase{.name = "unprivileged_user",
                   .tree = {{.path = "a.txt", .dos_attrib = archive, .owned_by_nobody = true},
                            {.path = "b.txt", .dos_attrib = archive},
                            {.path = "c.txt", .mode = 0444},
                            {.path = "d.txt", .mode = 0444, .dos_attrib = archive_read_only, .owned_by_nobody = true}},
                   .args = change_and_hide,
                   .out = text_of({"", "{ROOT}\\", changed("a.txt")}) + name_column("b.txt") + found_stamp,
                   .err = text_of({dos_error(5, "open"), name_column("c.txt") + found_stamp + dos_error(5, "clear"),
                                   changed("d.txt"), "", "Files found: 4; redated: 2 in {ROOT}\\", "",
                                   "Total found: 4; redated: 2"}),
                   .after = {{"a.txt", new_utc, 0644, archive_hidden},
                             {"b.txt", found_utc, 0644, archive},
                             {"c.txt", found_utc, 0444, std::nullopt},
                             {"d.txt", new_utc, 0444, archive_hidden_read_only}},
                   .fault = Fault::unprivileged},
        GoldenCase{.name = "read_only_bind_mount",
                   .tree = {{.path = "a.txt", .dos_attrib = archive},
                            {.path = "ro/b.txt", .dos_attrib = archive},
                            {.path = "ro/c.txt", .mode = 0444}},
                   .args = args({"a.txt", "ro/*.txt"}, args(change_to_new, {"/A+H"})),
                   .out = text_of({"", "{ROOT}\\", changed("a.txt"), "", "Files found: 1; redated: 1 in {ROOT}\\",
                                   "", "{ROOT}\\RO\\"}) +
                          name_column("b.txt") + found_stamp,
                   .err = text_of({dos_error(19, "open"), name_column("c.txt") + found_stamp + dos_error(19, "clear"),
                                   "", "Files found: 2; redated: 0 in {ROOT}\\RO\\", "",
                                   "Total found: 3; redated: 1"}),
                   .after = {{"a.txt", new_utc, 0644, archive_hidden},
                             {"ro/b.txt", found_utc, 0644, archive},
                             {"ro/c.txt", found_utc, 0444, std::nullopt}},
                   .fault = Fault::read_only_mount},
        // On the full tmpfs a new user.DOSATTRIB finds no room: the stamp of
        // b.txt is set, its attributes stay.  c.txt is hidden already, so
        // nothing needs room.
        GoldenCase{.name = "full_file_system",
                   .tree = {{.path = "a.txt", .dos_attrib = archive},
                            {.path = "full/b.txt"},
                            {.path = "full/c.txt", .dos_attrib = archive_hidden}},
                   .args = args({"a.txt", "full/*.txt"}, args(change_to_new, {"/A+H"})),
                   .out = text_of({"", "{ROOT}\\", changed("a.txt"), "", "Files found: 1; redated: 1 in {ROOT}\\",
                                   "", "{ROOT}\\FULL\\"}) +
                          name_column("b.txt") + found_stamp,
                   .err = text_of({dos_error(39, "fix_attr"), changed("c.txt"), "",
                                   "Files found: 2; redated: 1 in {ROOT}\\FULL\\", "", "Total found: 3; redated: 2"}),
                   .after = {{"a.txt", new_utc, 0644, archive_hidden},
                             {"full/b.txt", new_utc, 0644, std::nullopt},
                             {"full/c.txt", new_utc, 0644, archive_hidden}},
                   .fault = Fault::full_file_system}),
    row_name<GoldenCase>);

// --- Agreement with touch --------------------------------------------------------

// Runs touch with the given arguments under the zone; true on success.
bool touch(const std::string& zone, const std::string& arguments) {
  std::string command = "TZ='" + zone + "' touch " + arguments;
  return std::system(command.c_str()) == 0;
}

RunOptions in_zone(const TempTree& tree, const std::string& zone, std::vector<std::string> arguments) {
  RunOptions options;
  options.cwd = tree.root();
  options.args = std::move(arguments);
  options.env = {"LC_ALL=C", "TZ=" + zone};
  return options;
}

// A stamp as DOS keeps it: the seconds rounded down to even.  Zone offsets
// are whole minutes, so the local seconds are even when the count is.
time_t dos_grain(time_t seconds) { return seconds - seconds % 2; }

std::string changed_report(const std::string& found, const std::string& made) {
  return text_of({"", "{ROOT}\\", name_column("x.txt") + found + "  -->  " + made, "",
                  "Files found: 1; redated: 1 in {ROOT}\\", "", "Total found: 1; redated: 1"});
}

struct TouchCase {
  const char* name;
  const char* zone;
  std::vector<std::string> switches;
  const char* touch_date;  // the same local time for touch -d
  std::string out;
};

std::ostream& operator<<(std::ostream& stream, const TouchCase& row) { return stream << row.name; }

class GoldenTouch : public testing::TestWithParam<TouchCase> {};

// x.txt is stamped 1998-03-15 09:05:00 UTC before each run.
TEST_P(GoldenTouch, SetStampEqualsTouchDate) {
  const TouchCase& row = GetParam();
  TempTree tree("rgXXXXXX");
  tree.file("x.txt", "", found_utc);
  tree.file("reference", "", found_utc);
  ASSERT_TRUE(touch(row.zone, "-d '" + std::string(row.touch_date) + "' '" + tree.path("reference") + "'"));
  RunResult result = e2e::run_redat(in_zone(tree, row.zone, args({"x.txt"}, row.switches)));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, expand(row.out, e2e::dos_path(tree.root())));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tree.mtime("x.txt"), tree.mtime("reference"))
      << "redat " << tree.mtime_utc("x.txt") << " UTC" << ", touch " << row.touch_date;
}

INSTANTIATE_TEST_SUITE_P(
    GoldenTouch, GoldenTouch,
    testing::Values(
        TouchCase{"utc", "UTC", change_to_new, "1998-06-01 12:00:00", changed_report(found_stamp, new_stamp)},
        TouchCase{"berlin_summer", "Europe/Berlin", change_to_new, "1998-06-01 12:00:00",
                  changed_report("Sun  3-15-1998  10:05:00 am", new_stamp)},
        TouchCase{"berlin_winter", "Europe/Berlin", {"/D:1-15-98", "/T:12:00"}, "1998-01-15 12:00:00",
                  changed_report("Sun  3-15-1998  10:05:00 am", "Thu  1-15-1998  12:00:00 pm")},
        TouchCase{"new_york_summer", "America/New_York", {"/D:7-4-2024", "/T:23:59:59"}, "2024-07-04 23:59:58",
                  changed_report("Sun  3-15-1998   4:05:00 am", "Thu  7-04-2024  11:59:58 pm")}),
    row_name<TouchCase>);

struct TemplateCase {
  const char* name;
  const char* zone;
  const char* template_utc;  // an odd second, which DOS cannot hold
  std::string out;
};

std::ostream& operator<<(std::ostream& stream, const TemplateCase& row) { return stream << row.name; }

class GoldenTemplate : public testing::TestWithParam<TemplateCase> {};

TEST_P(GoldenTemplate, CopyEqualsTouchReferenceToTheTwoSecondGrain) {
  const TemplateCase& row = GetParam();
  TempTree tree("rgXXXXXX");
  tree.file("x.txt", "", found_utc);
  tree.file("t.dat", "", row.template_utc);
  tree.file("reference", "", found_utc);
  ASSERT_TRUE(touch(row.zone, "-r '" + tree.path("t.dat") + "' '" + tree.path("reference") + "'"));
  RunResult result = e2e::run_redat(in_zone(tree, row.zone, {"x.txt", "/C=t.dat"}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, expand(row.out, e2e::dos_path(tree.root())));
  EXPECT_EQ(tree.mtime("x.txt"), dos_grain(tree.mtime("reference")))
      << "redat " << tree.mtime_utc("x.txt") << " UTC" << ", touch -r "
      << tree.mtime_utc("reference") << " UTC";
  EXPECT_EQ(tree.mtime_utc("t.dat"), row.template_utc) << "the template itself is not changed";
}

INSTANTIATE_TEST_SUITE_P(
    GoldenTemplate, GoldenTemplate,
    testing::Values(TemplateCase{"utc", "UTC", "2001-07-04 13:45:37",
                                 changed_report(found_stamp, "Wed  7-04-2001   1:45:36 pm")},
                    TemplateCase{"berlin", "Europe/Berlin", "2001-07-04 13:45:37",
                                 changed_report("Sun  3-15-1998  10:05:00 am", "Wed  7-04-2001   3:45:36 pm")}),
    row_name<TemplateCase>);

// --- /D and /T without a value: the clock, through faketime ----------------------

struct ClockCase {
  const char* name;
  const char* zone;
  const char* faked_local;  // the clock as faketime gives it, in the zone
  std::string out;
};

std::ostream& operator<<(std::ostream& stream, const ClockCase& row) { return stream << row.name; }

class GoldenClock : public testing::TestWithParam<ClockCase> {};

TEST_P(GoldenClock, TodayAndNowComeFromTheClock) {
  const ClockCase& row = GetParam();
  if (!tool_present("faketime")) GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  TempTree tree("rgXXXXXX");
  tree.file("x.txt", "", found_utc);
  tree.file("reference", "", found_utc);
  ASSERT_TRUE(touch(row.zone, "-d '" + std::string(row.faked_local) + "' '" + tree.path("reference") + "'"));
  RunOptions options = in_zone(tree, row.zone, {"x.txt", "/D", "/T"});
  // -f stops the clock at that time: a running one starts up to a second late.
  options.wrapper = {"faketime", "-f", row.faked_local};
  RunResult result = e2e::run_redat(options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, expand(row.out, e2e::dos_path(tree.root())));
  EXPECT_EQ(tree.mtime("x.txt"), dos_grain(tree.mtime("reference")))
      << "redat " << tree.mtime_utc("x.txt") << " UTC" << ", clock " << row.faked_local;
}

INSTANTIATE_TEST_SUITE_P(
    GoldenClock, GoldenClock,
    testing::Values(ClockCase{"utc_even_second", "UTC", "2024-03-05 14:07:08",
                              changed_report(found_stamp, "Tue  3-05-2024   2:07:08 pm")},
                    ClockCase{"utc_odd_second", "UTC", "2024-03-05 14:07:09",
                              changed_report(found_stamp, "Tue  3-05-2024   2:07:08 pm")},
                    ClockCase{"berlin_summer", "Europe/Berlin", "2024-07-05 14:07:08",
                              changed_report("Sun  3-15-1998  10:05:00 am", "Fri  7-05-2024   2:07:08 pm")}),
    row_name<ClockCase>);

}  // namespace
