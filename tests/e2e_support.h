// Support for the end-to-end tests: temporary trees of real files, and runs
// of the built redat with its streams captured, optionally on a real
// pseudo-terminal that is the child's controlling terminal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Path of the redat binary under test.
const char* redat_binary();

// A temporary directory, removed with everything in it (immutable flags
// included) when the object goes.
class TempTree {
 public:
  TempTree();
  // A tree whose directory is made from a mkdtemp template such as
  // "rdXXXXXX" under $TMPDIR or /tmp.  With a template that is a valid DOS
  // name, the directory reads under its own upper-cased name, never under an
  // alias whose number would shift as other temporary directories come and go
  // beside it (which they do while test processes run in parallel).  A name
  // that another entry there already claims in upper case is not used.
  explicit TempTree(const std::string& name_template);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const;

  // Creates a file (and its missing parent directories) with the content,
  // then sets its mode and, when given, its modification time in UTC
  // ("1998-03-15 09:05:00").
  void file(const std::string& relative, const std::string& content = "",
            const char* mtime_utc = nullptr, mode_t mode = 0644);
  void dir(const std::string& relative, mode_t mode = 0755);
  void symlink(const std::string& target, const std::string& relative);
  void fifo(const std::string& relative);
  void set_mtime_utc(const std::string& relative, const char* mtime_utc);
  void set_xattr(const std::string& relative, const std::string& name, const std::string& value);
  void chmod(const std::string& relative, mode_t mode);

  // State read back.
  bool exists(const std::string& relative) const;
  std::string mtime_utc(const std::string& relative) const;  // "YYYY-MM-DD HH:MM:SS"
  time_t mtime(const std::string& relative) const;
  mode_t mode(const std::string& relative) const;  // permission bits only
  std::optional<std::string> xattr(const std::string& relative, const std::string& name) const;
  std::string content(const std::string& relative) const;

 private:
  std::string root_;
};

// The DOS view of a host path ("C:\TMP\RD1A2B3C" for "/tmp/rd1a2B3c"):
// each component of the resolved path by the DOS name that its directory
// gives it (its upper-cased name when that is a valid 8.3 name claimed by no
// earlier entry, else its STEM~N.EXT alias), without a trailing backslash.
std::string dos_path(const std::string& host_path);

// The directory header redat prints for a directory of the tree: its DOS
// path and a backslash.
std::string header_of(const TempTree& tree, const std::string& relative = "");

// Report lines, each ended by CR LF.
std::string crlf(const std::vector<std::string>& lines);

// Seconds since the epoch for a UTC text "YYYY-MM-DD HH:MM:SS".
time_t utc_time(const char* text);

enum class Stream { pipe, file, terminal, null };

// A step of a terminal session: wait until the screen (everything the child
// wrote to the terminal) holds `wait_for` at least `occurrence` times, then
// type `keys`.
struct KeyStep {
  std::string wait_for;
  std::string keys;
  int occurrence = 1;
  // Run once the text is there, right before the keys are typed: lets a test
  // change the files under the program while it waits at a prompt.
  std::function<void()> before_keys = nullptr;
  // Type only once the child also sleeps, waiting for a key: a prompt that
  // discards keys typed ahead is on the screen before it has discarded them,
  // and a key typed at its sight could be discarded with them.
  bool once_waiting = false;
};

struct RunOptions {
  std::vector<std::string> args;
  std::string cwd;
  // The child's whole environment; PATH is added when missing.
  std::vector<std::string> env = {"LC_ALL=C", "TZ=UTC"};
  // Commands put in front of redat, e.g. {"setpriv", "--reuid=65534", ...}.
  std::vector<std::string> wrapper;
  // Where standard output and standard error go.  With terminal, the stream
  // is the pseudo-terminal.  A file stream writes to stdout_file.
  Stream stdout_to = Stream::pipe;
  Stream stderr_to = Stream::pipe;
  std::string stdout_file;
  // Give the child a pseudo-terminal as its controlling terminal (also when
  // neither stream goes to it): the keyboard that redat reads.
  bool with_terminal = false;
  std::vector<KeyStep> keys;
  // Keys typed on the terminal before redat starts, as a user types ahead:
  // they wait in the terminal's input, which echoes them to the screen.
  std::string typed_ahead;
  // Text for the child's standard input (redat must never read it).
  std::string stdin_text;
  unsigned short terminal_rows = 25;
  unsigned short terminal_columns = 80;
  int timeout_ms = 30000;
  // Signal sent to the child once the screen or its output holds this text
  // (empty: none).
  std::string signal_after;
  int signal_number = 0;
  // Send that signal only once the terminal's settings also differ from
  // those before the run, i.e. while redat holds the keyboard in its own
  // mode, so that a test of their restoring cannot pass by timing alone.
  bool signal_when_raw = false;
};

struct RunResult {
  int exit_code = -1;   // -1 when ended by a signal
  int signal = 0;       // the signal that ended the child, or 0
  bool timed_out = false;
  std::string out;      // standard output, when it was a pipe
  std::string err;      // standard error, when it was a pipe
  std::string screen;   // everything written to the terminal
  // The terminal's settings before the run and after it, as raw bytes of
  // struct termios, to check that redat restored them.
  std::string termios_before;
  std::string termios_after;
  // The settings at the moment the signal was sent (with signal_when_raw).
  std::string termios_at_signal;
};

RunResult run_redat(const RunOptions& options);

// Shorthand: run redat in `cwd` with these arguments, C locale and UTC.
RunResult run_redat(const std::string& cwd, std::vector<std::string> args);

// Replaces every CR LF by LF, for tests that compare lines.
std::string without_cr(const std::string& text);

// True when the process may do what only root may (mounts, chattr +i).
bool running_as_root();

// Sets or clears an inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL) as chattr
// does; false where the file system has none.
bool set_inode_flag(const std::string& path, int flag, bool on);

}  // namespace e2e
