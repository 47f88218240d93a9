// Real temporary directories for the tests of the host file services.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

// The directory that holds this process's temporary directories.  Its name
// is an 8.3 name of its own, so that its DOS name never changes: the alias of
// a long name shifts as siblings with the same start come and go, and the
// tests that run at once make and remove theirs in /tmp all the time; a run
// whose cache lets go of /tmp's listing would read it again and find its own
// directory under another alias.
inline const std::string& temp_parent() {
  static const std::string parent = [] {
    char pattern[] = "/tmp/rdXXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Tests that drop to another user reach their directories through it.
    chmod(pattern, 0755);
    static std::string made = pattern;
    // Removed at the end by the process that made it, not by a forked
    // child that ends between two tests.
    static pid_t maker = getpid();
    std::atexit([] {
      if (getpid() == maker) rmdir(made.c_str());
    });
    return made;
  }();
  return parent;
}

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = temp_parent() + "/redat-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempDirectory() {
    // Entries made read-only or unreadable by a test must still go.
    nftw(root_.c_str(), make_removable, 16, FTW_PHYS);
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view name) const { return root_ + "/" + std::string(name); }

  void file(std::string_view name, std::string_view content = "", mode_t mode = 0644) const {
    unlink(path(name).c_str());
    int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path(name));
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      throw std::runtime_error("cannot write " + path(name));
    }
    close(fd);
    chmod(path(name).c_str(), mode);
  }
  void directory(std::string_view name, mode_t mode = 0755) const {
    if (mkdir(path(name).c_str(), mode) != 0) throw std::runtime_error("cannot mkdir " + path(name));
  }
  void link(std::string_view target, std::string_view name) const {
    if (symlink(std::string(target).c_str(), path(name).c_str()) != 0) throw std::runtime_error("symlink");
  }
  // Sets the value as another program would, whatever the file's mode.
  void set_value(std::string_view name, std::string_view bytes) const {
    mode_t old_mode = mode(name);
    chmod(path(name).c_str(), old_mode | S_IWUSR);
    int result = lsetxattr(path(name).c_str(), "user.DOSATTRIB", bytes.data(), bytes.size(), 0);
    chmod(path(name).c_str(), old_mode);
    if (result != 0) throw std::runtime_error("setxattr " + path(name));
  }
  std::optional<std::string> value(std::string_view name) const {
    char bytes[512];
    ssize_t length = lgetxattr(path(name).c_str(), "user.DOSATTRIB", bytes, sizeof bytes);
    if (length < 0) return std::nullopt;
    return std::string(bytes, static_cast<size_t>(length));
  }
  mode_t mode(std::string_view name) const {
    struct stat status;
    if (lstat(path(name).c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
  }
  struct stat status(std::string_view name) const {
    struct stat result {};
    lstat(path(name).c_str(), &result);
    return result;
  }

 private:
  static int make_removable(const char* path, const struct stat* status, int type, FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    else if (S_ISREG(status->st_mode)) chmod(path, 0600);
    return 0;
  }
  static int remove_entry(const char* path, const struct stat*, int, FTW*) {
    remove(path);
    return 0;
  }
  std::string root_;
};

// A temporary directory that is also the working directory, with the DOS
// path that names it.
class WorkingDirectory : public TempDirectory {
 public:
  WorkingDirectory() {
    char previous[PATH_MAX];
    if (getcwd(previous, sizeof previous) != nullptr) previous_ = previous;
    if (chdir(root().c_str()) != 0) throw std::runtime_error("chdir");
    char dos[200];
    if (dos_get_current_directory(3, dos, sizeof dos) != dos_error::none) {
      throw std::runtime_error("no current directory");
    }
    dos_root_ = std::string("C:\\") + dos;
  }
  ~WorkingDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::abort();
  }
  // The DOS path of `name` below the directory ("" for the directory itself).
  std::string dos(std::string_view name = "") const {
    return name.empty() ? dos_root_ : dos_root_ + "\\" + std::string(name);
  }

 private:
  std::string previous_;
  std::string dos_root_;
};

struct FoundEntry {
  std::string name;
  uint8_t attribute;
  uint32_t size;
  DosDate date;
  DosTime time;
};

// Every match of a search, in the order the searches give them; the error
// that ended it is left in `*end`.
inline std::vector<FoundEntry> search(const std::string& dos_path, uint16_t attributes,
                                      DosError* end = nullptr) {
  FindRecord record{};
  dos_set_disk_transfer_address(&record);
  std::vector<FoundEntry> found;
  DosError error = dos_find_first(dos_path.c_str(), attributes);
  while (error == dos_error::none) {
    found.push_back({record.name, record.attribute, record.size, record.date, record.time});
    error = dos_find_next();
  }
  if (end != nullptr) *end = error;
  return found;
}

inline std::string dos_upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

inline std::vector<std::string> names_of(const std::vector<FoundEntry>& found) {
  std::vector<std::string> names;
  for (const FoundEntry& entry : found) names.push_back(entry.name);
  return names;
}
