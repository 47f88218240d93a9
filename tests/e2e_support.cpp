/*
 * Builds temporary file trees, runs the redat binary in them and works out the DOS names that its
 * output should show. A TempTree owns one directory and deletes it when destroyed. run_redat forks
 * a child on pipes and, if asked, a pseudo-terminal, then loops: it feeds input, collects output,
 * types keys and sends a signal when their texts have appeared, until the child has ended or the
 * time is up. dos_path computes short names independently of redat, so that tests can compare the
 * two. System calls that fail during set-up throw with the text of errno.
 */
#include "tests/e2e_support.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <stdexcept>

#ifndef REDAT_BINARY
#define REDAT_BINARY "redat"
#endif

namespace e2e {

namespace {

// The message uses errno, so this must be called before another library call can overwrite it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Creates each directory that is followed by a slash and leaves out the last component:
// /tmp/a/b.txt gives /tmp and /tmp/a. Directories that exist already are accepted.
void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + parent);
  }
}

size_t count_of(const std::string& haystack, const std::string& needle) {
  // An empty needle is found at every position, so it is given a count of zero here; run_redat
  // treats an empty wait text separately.
  if (needle.empty()) return 0;
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// The flags already set are read first, as F_SETFL replaces them all.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is available; false at end of stream.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    // Nothing more for now, but the stream is still open. This relies on a non-blocking
    // descriptor; on a blocking one the read above would wait here and stop the whole run loop.
    if (errno == EAGAIN) return true;
    return false;  // EIO on a terminal whose other side closed
  }
}

std::string termios_bytes(int fd) {
  struct termios settings;
  // An empty result means that the settings could not be read; callers must not take it for a
  // change of settings.
  if (::tcgetattr(fd, &settings) != 0) return {};
  // Compare only the fields that a program changes; the rest may carry padding.
  std::string bytes;
  bytes.append(reinterpret_cast<const char*>(&settings.c_iflag), sizeof settings.c_iflag);
  bytes.append(reinterpret_cast<const char*>(&settings.c_oflag), sizeof settings.c_oflag);
  bytes.append(reinterpret_cast<const char*>(&settings.c_cflag), sizeof settings.c_cflag);
  bytes.append(reinterpret_cast<const char*>(&settings.c_lflag), sizeof settings.c_lflag);
  bytes.append(reinterpret_cast<const char*>(settings.c_cc), sizeof settings.c_cc);
  return bytes;
}

// True while the process sleeps (state S), as it does while it waits for a
// key; a process that works is running or runnable.
bool sleeping(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The line reads like "123 (redat) S 1 ...". The name in parentheses may itself hold blanks or
  // parentheses, so the state is looked for from the last closing one, two characters on.
  size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
}

void ignore_broken_pipes() {
  // This setting holds for the whole test process and would pass through exec, which is why
  // run_redat puts SIGPIPE back to its default in the child.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  ::sigaction(SIGPIPE, &ignored, nullptr);
}

// Writes what the non-blocking pipe takes of the rest of `text`; false once
// all is written or the reader is gone (EPIPE), when the pipe is to be closed.
bool feed(int fd, const std::string& text, size_t& written) {
  // The count of written bytes belongs to the caller, so a later call resumes where the pipe was
  // full. For an empty text the function returns false at once, and the child then finds the end
  // of its input straight away.
  while (written < text.size()) {
    ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put > 0) {
      written += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) return true;
    return false;
  }
  return false;
}

// Types keys before the child exists and waits until the terminal has taken
// them in (it echoes them), so that they stand in its input when the child
// starts, however fast the child is.
void type_ahead(int master, int slave, const std::string& keys, std::string& screen) {
  if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) fail("type ahead");
  struct termios settings;
  // Without echo there is nothing to show that the keys have arrived, so there is nothing to wait
  // for.
  if (::tcgetattr(slave, &settings) != 0 || (settings.c_lflag & ECHO) == 0) return;
  // drain reads until no more is available, so the master must be non-blocking before it is
  // called.
  set_nonblocking(master);
  pollfd echoed{master, POLLIN, 0};
  // The wait ends after five seconds at the latest. The echo is kept in the screen text, so a test
  // that types ahead finds its own keys there.
  if (::poll(&echoed, 1, 5000) > 0) drain(master, screen);
}

}  // namespace

const char* redat_binary() { return REDAT_BINARY; }

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/redat-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) fail("mkdtemp");
  // mkdtemp makes the directory with mode 0700; the mode set next lets other users enter it too.
  root_ = buffer.data();
  ::chmod(root_.c_str(), 0755);
}

namespace {

// Only a to z change, whatever the locale; the bytes of UTF-8 letters pass through as they are.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<std::string> directory_names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) fail("opendir " + directory);
  while (const dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  // readdir gives no fixed order. Sorting makes the numbering of aliases in dos_name_in
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Makes a directory whose name no other entry of the parent shares when case is ignored. rdAbCdEf
// beside RDABCDEF would be one name to DOS, and one of the two would be shown under an alias. A
// name that collides is removed and another is tried, up to 100 times.
TempTree::TempTree(const std::string& name_template) {
  const char* base = std::getenv("TMPDIR");
  std::string parent = base != nullptr && *base != '\0' ? base : "/tmp";
  for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
    std::string pattern = parent + "/" + name_template;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) fail("mkdtemp");
    std::string made = buffer.data();
    // The comparison needs the bare name, without the parent and its slash.
    std::string own = made.substr(parent.size() + 1);
    bool claimed = false;
    for (const std::string& other : directory_names(parent)) {
      claimed = claimed || (other != own && upper_ascii(other) == upper_ascii(own));
    }
    if (claimed) {
      ::rmdir(made.c_str());
    } else {
      root_ = made;
    }
  }
  if (root_.empty()) throw std::runtime_error("no free temporary name for " + name_template);
  ::chmod(root_.c_str(), 0755);
}

TempTree::~TempTree() {
  // The order matters: files with the immutable flag can be neither changed nor deleted, and
  // directories without write or search permission cannot be emptied. The first two steps may fail
  // harmlessly, as where chattr is not supported, so semicolons let rm run regardless.
  std::string command = "chattr -R -i '" + root_ + "' >/dev/null 2>&1; chmod -R u+rwx '" + root_ +
                        "' >/dev/null 2>&1; rm -rf '" + root_ + "'";
  if (std::system(command.c_str()) != 0) {
    // Nothing more can be done from a destructor; the directory stays behind.
  }
}

std::string TempTree::path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::file(const std::string& relative, const std::string& content, const char* mtime_utc,
                    mode_t mode) {
  std::string full = path(relative);
  make_parents(full);
  {
    // The inner block closes the stream before the time is set; a write flushed afterwards would
    // replace the chosen time with the current one.
    std::ofstream stream(full, std::ios::binary | std::ios::trunc);
    if (!stream) fail("create " + full);
    stream << content;
  }
  if (mtime_utc != nullptr) set_mtime_utc(relative, mtime_utc);
  // Setting the mode explicitly keeps the runner's umask out of the result.
  chmod(relative, mode);
}

void TempTree::dir(const std::string& relative, mode_t mode) {
  std::string full = path(relative);
  // The added slash makes make_parents create the last component as well.
  make_parents(full + "/");
  chmod(relative, mode);
}

void TempTree::symlink(const std::string& target, const std::string& relative) {
  std::string full = path(relative);
  make_parents(full);
  if (::symlink(target.c_str(), full.c_str()) != 0) fail("symlink " + full);
}

void TempTree::fifo(const std::string& relative) {
  std::string full = path(relative);
  make_parents(full);
  if (::mkfifo(full.c_str(), 0644) != 0) fail("mkfifo " + full);
}

void TempTree::set_mtime_utc(const std::string& relative, const char* mtime_utc) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // The access time is left as it is; only the modification time is set, and for a link it is that
  // of the link itself.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = utc_time(mtime_utc);
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    fail("utimensat " + relative);
  }
}

void TempTree::set_xattr(const std::string& relative, const std::string& name, const std::string& value) {
  // The flags value 0 creates the attribute or replaces an existing one. A link is not followed.
  if (::lsetxattr(path(relative).c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
    fail("setxattr " + relative);
  }
}

void TempTree::chmod(const std::string& relative, mode_t mode) {
  if (::chmod(path(relative).c_str(), mode) != 0) fail("chmod " + relative);
}

bool TempTree::exists(const std::string& relative) const {
  struct stat status;
  // lstat looks at the entry itself, so a link whose target is gone still exists.
  return ::lstat(path(relative).c_str(), &status) == 0;
}

time_t TempTree::mtime(const std::string& relative) const {
  struct stat status;
  if (::lstat(path(relative).c_str(), &status) != 0) fail("lstat " + relative);
  return status.st_mtime;
}

std::string TempTree::mtime_utc(const std::string& relative) const {
  time_t seconds = mtime(relative);
  struct tm fields;
  ::gmtime_r(&seconds, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

mode_t TempTree::mode(const std::string& relative) const {
  struct stat status;
  if (::lstat(path(relative).c_str(), &status) != 0) fail("lstat " + relative);
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
  return status.st_mode & 07777;
}

std::optional<std::string> TempTree::xattr(const std::string& relative, const std::string& name) const {
  char value[4096];
  ssize_t size = ::lgetxattr(path(relative).c_str(), name.c_str(), value, sizeof value);
  // Any failure gives no value, be it a missing attribute, a missing file or a value above 4096
  // bytes. An attribute that is present but empty gives an empty string instead.
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(size));
}

std::string TempTree::content(const std::string& relative) const {
  std::ifstream stream(path(relative), std::ios::binary);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

namespace {

bool is_dos_char(char c) {
  auto byte = static_cast<unsigned char>(c);
  // Control characters and DEL are refused. Blanks, dots and bytes from 0x80 up pass, so callers
  // have to deal with dots themselves.
  if (byte < 0x20 || byte == 0x7F) return false;
  return std::string("\"*+,/:;<=>?[\\]|").find(c) == std::string::npos;
}

bool is_valid_8_3(const std::string& name) {
  // The split is at the first dot, so a further dot lands in the extension. In a.b.c the extension
  // b.c passes the length test and is refused only by the search for a dot.
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string::npos && (extension.empty() || extension.size() > 3)) return false;
  if (extension.find('.') != std::string::npos) return false;
  for (char c : base + extension) {
    if (!is_dos_char(c)) return false;
  }
  return true;
}

std::string alias_of(const std::string& host_name, const std::set<std::string>& taken) {
  // Leading dots are dropped; a name made of dots alone becomes empty, since the search result is
  // limited to the length.
  std::string name = host_name.substr(std::min(host_name.find_first_not_of('.'), host_name.size()));
  // Here the last dot begins the extension, unlike in is_valid_8_3. Earlier dots are left out of
  // the stem.
  size_t dot = name.rfind('.');
  std::string stem;
  std::string extension;
  for (char c : name.substr(0, dot)) {
    if (c != '.' && is_dos_char(c) && stem.size() < 6) stem += c;
  }
  if (dot != std::string::npos) {
    for (char c : name.substr(dot + 1)) {
      if (is_dos_char(c) && extension.size() < 3) extension += c;
    }
  }
  stem = upper_ascii(stem);
  extension = upper_ascii(extension);
  for (unsigned number = 1;; ++number) {
    std::string tail = "~" + std::to_string(number);
    // The stem is shortened as the number grows, so that both fit in eight characters:
    // template.html gives TEMPLA~1.HTM, and its tenth alias would be TEMPL~10.HTM.
    std::string alias = stem.substr(0, std::min(stem.size(), 8 - tail.size())) + tail;
    if (!extension.empty()) alias += "." + extension;
    if (taken.count(alias) == 0) return alias;
  }
}

// The DOS name of `name` among the entries of `directory` that the DOS view
// holds (regular files and directories; links and special files take none).
std::string dos_name_in(const std::string& directory, const std::string& name) {
  std::vector<std::string> held;
  for (const std::string& entry : directory_names(directory)) {
    struct stat status;
    std::string full = (directory == "/" ? "" : directory) + "/" + entry;
    // An entry of a shared directory such as /tmp may disappear after it was listed; it then takes
    // no name.
    if (::lstat(full.c_str(), &status) != 0) continue;
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) held.push_back(entry);
  }
  std::set<std::string> taken;
  std::vector<std::string> given(held.size());
  // Names that are valid as they stand are handed out first, so that an alias cannot take one from
  // a file later in the order. Of Foo.txt and foo.txt the first in byte order gets FOO.TXT, and
  // the other gets the alias FOO~1.TXT in the next loop.
  for (size_t i = 0; i < held.size(); ++i) {
    std::string upper = upper_ascii(held[i]);
    if (is_valid_8_3(held[i]) && taken.insert(upper).second) given[i] = upper;
  }
  for (size_t i = 0; i < held.size(); ++i) {
    if (given[i].empty()) {
      given[i] = alias_of(held[i], taken);
      taken.insert(given[i]);
    }
  }
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i] == name) return given[i];
  }
  throw std::runtime_error("no entry " + name + " in " + directory);
}

}  // namespace

std::string dos_path(const std::string& host_path) {
  // Links are resolved first because dos_name_in knows only regular files and directories. The
  // path must exist.
  char* resolved = ::realpath(host_path.c_str(), nullptr);
  if (resolved == nullptr) fail("realpath " + host_path);
  std::string path = resolved;
  std::free(resolved);
  std::string view = "C:";
  std::string directory = "/";
  size_t start = 1;
  // Each component is named among its neighbours in its own directory: /tmp/rdAbCdEf becomes
  // C:\TMP\RDABCDEF if no neighbour claims that name. The host name, not the DOS name, is then
  // used to go one level down.
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    view += "\\" + dos_name_in(directory, component);
    directory = (directory == "/" ? "" : directory) + "/" + component;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return view == "C:" ? "C:\\" : view;
}

time_t utc_time(const char* text) {
  struct tm fields = {};
  if (::strptime(text, "%Y-%m-%d %H:%M:%S", &fields) == nullptr) {
    throw std::runtime_error(std::string("bad time text ") + text);
  }
  // timegm reads the fields as UTC, so the runner's time zone has no influence.
  return ::timegm(&fields);
}

RunResult run_redat(const RunOptions& options) {
  RunResult result;
  int master = -1;
  int parent_slave = -1;
  std::string slave_name;
  bool terminal = options.with_terminal || options.stdout_to == Stream::terminal ||
                  options.stderr_to == Stream::terminal;
  if (terminal) {
    // O_NOCTTY keeps the terminal from becoming the test runner's own controlling terminal.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) fail("posix_openpt");
    slave_name = ::ptsname(master);
    struct winsize size = {};
    size.ws_row = options.terminal_rows;
    size.ws_col = options.terminal_columns;
    ::ioctl(master, TIOCSWINSZ, &size);
    // The parent keeps a descriptor of the terminal open for the whole run:
    // while no one holds it, reading the master fails with EIO, and the
    // screen would stop being read if the child had not opened it yet.
    parent_slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (parent_slave < 0) fail("open " + slave_name);
    // Taken before the child exists, as the state that later readings are compared with.
    result.termios_before = termios_bytes(parent_slave);
    if (!options.typed_ahead.empty()) type_ahead(master, parent_slave, options.typed_ahead, result.screen);
  }
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  if (options.stdout_to == Stream::pipe && ::pipe(out_pipe) != 0) fail("pipe");
  if (options.stderr_to == Stream::pipe && ::pipe(err_pipe) != 0) fail("pipe");
  if (::pipe(in_pipe) != 0) fail("pipe");
  // A child that ends without reading its input must not take the test
  // process with it: a write to a pipe nobody reads then fails with EPIPE.
  ignore_broken_pipes();
  // The text stands in the pipe before the child starts, as typed-ahead
  // input would, so that a child that read its standard input would find it
  // there; what the pipe cannot hold yet is written while the child runs.
  set_nonblocking(in_pipe[1]);
  size_t stdin_written = 0;
  // False means that the whole text is already in the pipe, and the write end is closed right
  // after the fork so that the child sees the end of its input.
  bool in_open = feed(in_pipe[1], options.stdin_text, stdin_written);

  std::vector<std::string> argv_text = options.wrapper;
  argv_text.push_back(redat_binary());
  for (const std::string& arg : options.args) argv_text.push_back(arg);
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not grow or shrink from here until exec. For the
  // same reason PATH is added to env_text before its pointers are taken.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The child gets these entries and, if they name no PATH, a default one; nothing of the runner's
  // environment is passed on.
  std::vector<std::string> env_text = options.env;
  bool has_path = false;
  for (const std::string& entry : env_text) has_path = has_path || entry.rfind("PATH=", 0) == 0;
  if (!has_path) env_text.push_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // A child must not write the runner's buffered output a second time.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    // redat starts as from a shell, whatever the test runner inherited
    // (nohup, for one, ignores SIGHUP).
    for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) ::signal(signal_number, SIG_DFL);
    // A signal mask survives exec, so signals that the runner blocks would stay blocked in redat.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    ::setsid();
    int slave = -1;
    if (terminal) {
      // The child now leads a new session without a terminal, which is what lets TIOCSCTTY make
      // this one its controlling terminal, the one that /dev/tty opens.
      slave = ::open(slave_name.c_str(), O_RDWR);
      if (slave >= 0) ::ioctl(slave, TIOCSCTTY, 0);
      ::close(master);
    }
    ::dup2(in_pipe[0], 0);
    auto route = [&](Stream stream, int pipe_write, int target) {
      switch (stream) {
        case Stream::pipe: ::dup2(pipe_write, target); break;
        case Stream::terminal: ::dup2(slave, target); break;
        case Stream::null: {
          int fd = ::open("/dev/null", O_WRONLY);
          ::dup2(fd, target);
          break;
        }
        case Stream::file: {
          int fd = ::open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          ::dup2(fd, target);
          break;
        }
      }
    };
    route(options.stdout_to, out_pipe[1], 1);
    route(options.stderr_to, err_pipe[1], 2);
    // Descriptors 0 to 2 are in place, so the originals go. If the child kept the write end of its
    // own input pipe, it would never see the end of that input.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    // The codes follow the shell: 126 when the directory cannot be entered, 127 when the program
    // cannot be started. _exit leaves out the runner's exit handlers, which belong to the parent.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  ::close(in_pipe[0]);
  if (!in_open) ::close(in_pipe[1]);
  // The parent must give up its write ends; otherwise reading would never reach the end of the
  // stream and each run would last until its deadline.
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  if (out_pipe[0] >= 0) set_nonblocking(out_pipe[0]);
  if (err_pipe[0] >= 0) set_nonblocking(err_pipe[0]);
  if (master >= 0) set_nonblocking(master);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  size_t next_key = 0;
  bool signalled = false;
  bool out_open = out_pipe[0] >= 0, err_open = err_pipe[0] >= 0, master_open = master >= 0;
  int status = 0;
  bool exited = false;
  for (;;) {
    // Only open streams are polled. The wait is at most 20 milliseconds, so keys, input, the
    // child's end and the deadline are looked at even while no output comes.
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
    if (master_open) fds.push_back({master, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    if (in_open && !feed(in_pipe[1], options.stdin_text, stdin_written)) {
      ::close(in_pipe[1]);
      in_open = false;
    }
    if (out_open) out_open = drain(out_pipe[0], result.out);
    if (err_open) err_open = drain(err_pipe[0], result.err);
    if (master_open) master_open = drain(master, result.screen);

    // The separators keep a wait text from matching across the end of one stream and the start of
    // the next.
    std::string seen = result.screen + '\x01' + result.out + '\x01' + result.err;
    while (next_key < options.keys.size()) {
      const KeyStep& step = options.keys[next_key];
      // Steps are taken strictly in order: one that is not due ends the loop and is tried again in
      // the next round. An empty wait text is due at once.
      if (count_of(seen, step.wait_for) < static_cast<size_t>(step.occurrence) && !step.wait_for.empty()) break;
      // The prompt can be visible before the program reads a key; the step then waits until the
      // process sleeps.
      if (step.once_waiting && !sleeping(child)) break;
      if (step.before_keys) step.before_keys();
      if (master >= 0) {
        ssize_t written = ::write(master, step.keys.data(), step.keys.size());
        (void)written;
      }
      ++next_key;
    }
    if (!signalled && !options.signal_after.empty() && seen.find(options.signal_after) != std::string::npos) {
      std::string settings_now;
      if (options.signal_when_raw && terminal) settings_now = termios_bytes(parent_slave);
      // With signal_when_raw the signal is held back until the settings differ from those before
      // the run, so that a test can see whether they are restored. An unreadable state does not
      // count as a change.
      if (!options.signal_when_raw || (!settings_now.empty() && settings_now != result.termios_before)) {
        result.termios_at_signal = settings_now;
        ::kill(child, options.signal_number);
        signalled = true;
      }
    }
    if (!exited && ::waitpid(child, &status, WNOHANG) == child) exited = true;
    // Output can still be in the pipes after the child has ended, so both must reach their end
    // too. The terminal is not waited for: the parent holds its other side open, so it would not
    // report an end.
    if (exited && !out_open && !err_open) {
      // The terminal may still hold output; take what is there.
      if (master_open) drain(master, result.screen);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
      // Waits for the killed child so that it does not remain a zombie, and fills the status from
      // which the signal is read below.
      if (!exited) ::waitpid(child, &status, 0);
      exited = true;
      break;
    }
  }
  // At most one of the two fields is set; the other keeps its initial value.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (terminal) {
    // Read through the parent's descriptor before it is closed; holding it open has kept the
    // terminal and its settings alive after the child ended.
    result.termios_after = termios_bytes(parent_slave);
    ::close(parent_slave);
    ::close(master);
  }
  if (out_pipe[0] >= 0) ::close(out_pipe[0]);
  if (err_pipe[0] >= 0) ::close(err_pipe[0]);
  if (in_open) ::close(in_pipe[1]);
  return result;
}

RunResult run_redat(const std::string& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.cwd = cwd;
  options.args = std::move(args);
  return run_redat(options);
}

std::string without_cr(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; one that stands alone stays
    // visible to the tests.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

std::string header_of(const TempTree& tree, const std::string& relative) {
  // A directory's header in a listing ends in a backslash, which dos_path leaves out except for
  // the root.
  return dos_path(tree.path(relative)) + "\\";
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

bool running_as_root() { return ::geteuid() == 0; }

bool set_inode_flag(const std::string& path, int flag, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The flags are read first and one is changed, because the call below writes the whole set
    // back.
    flags = on ? (flags | flag) : (flags & ~flag);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // close may change errno, so the reason for a failure is carried past it for the caller.
  int error = errno;
  ::close(fd);
  errno = error;
  return done;
}

}  // namespace e2e
