// What the end-to-end tests of hostile input share: runs that must end by
// themselves, runs answered at the prompt, and the whole state of a file as
// a run could damage it.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace hostile {

using e2e::KeyStep;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;

// Far below the test's own time limit, so a hang shows as a failed check.
inline constexpr int run_timeout_ms = 20000;

inline const std::string prompt = " [Yes No All Quit] ";
inline const std::string spammed = "\r\nError:  Spammed working buffer!\r\n";
inline const std::string old_stamp = "1997-05-02 14:31:58";
inline const std::string dos_error_line = R"re(  DOS error [0-9]+ dec on "(clear|open|redat|close|fix_attr)")re";

inline ::testing::AssertionResult ended_by_itself(const RunResult& run) {
  if (run.timed_out) {
    return ::testing::AssertionFailure() << "redat did not end; output so far:\n" << run.out << run.err << run.screen;
  }
  if (run.signal != 0) {
    return ::testing::AssertionFailure() << "redat was ended by signal " << run.signal << "\n" << run.out << run.err;
  }
  return ::testing::AssertionSuccess();
}

inline size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

inline bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline bool holds_match(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

// The line that names a file: two blanks, the name in lower case, blanks up
// to 14 positions.
inline std::string name_column(const std::string& dos_name) {
  std::string lower;
  for (char c : dos_name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return "  " + lower + std::string(14 - lower.size(), ' ');
}

inline RunOptions piped_run(const std::string& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.cwd = cwd;
  options.args = std::move(args);
  options.timeout_ms = run_timeout_ms;
  return options;
}

// A run with a keyboard: the prompt reaches standard error, where the key
// steps see it.  Any prompt after the expected ones is answered with Quit, so
// that a run going wrong shows in its counts rather than as a hang.
inline RunOptions prompted_run(const std::string& cwd, std::vector<std::string> args, std::vector<KeyStep> steps) {
  RunOptions options = piped_run(cwd, std::move(args));
  options.with_terminal = true;
  int expected = static_cast<int>(steps.size());
  options.keys = std::move(steps);
  options.keys.push_back({prompt, "q", expected + 1});
  return options;
}

// Everything of a file that a run could damage.
struct FileState {
  bool present = false;
  char kind = '?';  // 'f' file, 'd' directory, 'l' link, 'p' FIFO
  time_t mtime = 0;
  mode_t mode = 0;
  std::optional<std::string> dos_attrib;
  std::string content;  // of a file; the target of a link
  bool operator==(const FileState&) const = default;
};

inline void PrintTo(const FileState& state, std::ostream* out) {
  if (!state.present) {
    *out << "(missing)";
    return;
  }
  char when[32];
  struct tm fields;
  ::gmtime_r(&state.mtime, &fields);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &fields);
  *out << state.kind << " mtime " << when << " mode " << std::oct << state.mode << std::dec << " DOSATTRIB ";
  if (state.dos_attrib) {
    for (char c : *state.dos_attrib) *out << (c == '\0' ? std::string("\\0") : std::string(1, c));
  } else {
    *out << "(none)";
  }
  *out << " content \"" << state.content << "\"";
}

inline FileState state_of(const std::string& host_path) {
  FileState state;
  struct stat status;
  if (::lstat(host_path.c_str(), &status) != 0) return state;
  state.present = true;
  state.mtime = status.st_mtime;
  state.mode = status.st_mode & 07777;
  char value[4096];
  ssize_t size = ::lgetxattr(host_path.c_str(), "user.DOSATTRIB", value, sizeof value);
  if (size >= 0) state.dos_attrib = std::string(value, static_cast<size_t>(size));
  if (S_ISLNK(status.st_mode)) {
    state.kind = 'l';
    char target[4096];
    ssize_t length = ::readlink(host_path.c_str(), target, sizeof target);
    if (length > 0) state.content.assign(target, static_cast<size_t>(length));
  } else if (S_ISDIR(status.st_mode)) {
    state.kind = 'd';
  } else if (S_ISFIFO(status.st_mode)) {
    state.kind = 'p';
  } else if (S_ISREG(status.st_mode)) {
    state.kind = 'f';
    std::ifstream stream(host_path, std::ios::binary);
    state.content.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  return state;
}

inline FileState state_of(const TempTree& tree, const std::string& relative) { return state_of(tree.path(relative)); }

inline void remove_tree(const std::string& path) { std::filesystem::remove_all(path); }

}  // namespace hostile
