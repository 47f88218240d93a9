// The host directory drive's paths: the working directory, held by a
// handle, and DOS paths resolved to the views of their directories one name
// at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "dos/host/host_directory_drive.h"
#include "dos/host/host_view_lookup.h"

using namespace host_view_lookup;

std::shared_ptr<ViewDirectory> HostDirectoryDrive::working_directory() {
  refresh_working_directory();
  return working_view();
}

std::shared_ptr<ViewDirectory> HostDirectoryDrive::refresh_working_directory() {
  std::shared_ptr<ViewDirectory> root;
  if (root_fd_ < 0 || cache_.root(root_fd_, root_path_, &root) != 0) return nullptr;
  if (!follows_working_directory_) {
    working_dos_path_.clear();
    working_view_ = root;
    return root;
  }
  struct stat here;
  if (stat(".", &here) != 0) {
    working_known_ = false;
    working_view_ = nullptr;
    working_dos_path_ = unknown_directory;
    return nullptr;
  }
  // The program never moves, so this is the directory it started in, held
  // by a handle: a relative name reaches it whatever is renamed above it.
  // Only a directory held open keeps its inode number: one that could not be
  // viewed is looked at again, since a new directory may take its number.
  bool held = working_fd_ >= 0 || working_view_ != nullptr;
  if (working_known_ && held && here.st_dev == working_device_ && here.st_ino == working_inode_) {
    return working_view_;
  }
  working_known_ = true;
  working_device_ = here.st_dev;
  working_inode_ = here.st_ino;
  working_view_ = nullptr;
  working_parent_ = nullptr;
  if (working_fd_ >= 0) close(working_fd_);
  working_fd_ = -1;
  working_dos_path_ = unknown_directory;
  // The working directory may be longer than PATH_MAX; glibc then finds it
  // by walking up, but only into a buffer of its own.
  std::unique_ptr<char, decltype(&std::free)> buffer(getcwd(nullptr, 0), &std::free);
  if (buffer == nullptr) return nullptr;
  std::string_view cwd = buffer.get();
  if (cwd.empty() || cwd[0] != '/') return nullptr;  // outside this process's root
  if (cwd.size() >= PATH_MAX) {
    // Such a path cannot be opened component by component, but its DOS view
    // is known to be too long: a component of 8 bytes or more reads as at
    // least 8 characters and a shorter one keeps its length, so 79 DOS
    // characters cover at most 8 components of 255 bytes and 79 more bytes,
    // far below PATH_MAX.  A text as long fills the caller's buffer, and the
    // program's own length check refuses it.
    working_dos_path_ = std::string(cwd.size(), '?');
    return nullptr;
  }
  bool below_root = root_path_ == "/" || cwd == root_path_ ||
                    (cwd.size() > root_path_.size() && cwd.substr(0, root_path_.size()) == root_path_ &&
                     cwd[root_path_.size()] == '/');
  if (!below_root) return nullptr;
  std::string dos;
  std::shared_ptr<ViewDirectory> current = root;
  std::string_view rest = cwd.substr(root_path_ == "/" ? 1 : root_path_.size());
  while (!rest.empty()) {
    if (rest[0] == '/') rest.remove_prefix(1);
    size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (component.empty()) continue;
    const ViewEntry* entry = current->find_host_name(component);
    if (entry == nullptr && cache_.reread(&current) == 0) entry = current->find_host_name(component);
    if (entry == nullptr || !entry->is_directory) return nullptr;
    if (!dos.empty()) dos += '\\';
    dos += entry->dos_name();
    if (rest.empty()) {
      // Its own listing is read only when a search needs it.
      int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return nullptr;
      struct stat opened;
      if (fstat(fd, &opened) != 0 || opened.st_dev != here.st_dev || opened.st_ino != here.st_ino) {
        close(fd);
        return nullptr;
      }
      working_fd_ = fd;
      working_parent_ = current;
      working_name_ = std::string(component);
      working_host_path_ = std::string(cwd);
      working_dos_path_ = dos;
      return nullptr;
    }
    std::shared_ptr<ViewDirectory> next;
    if (cache_.child(current, component, false, &next) != 0) return nullptr;
    current = std::move(next);
  }
  working_view_ = current;
  working_dos_path_ = dos;
  return working_view_;
}

std::shared_ptr<ViewDirectory> HostDirectoryDrive::working_view() {
  if (working_view_ != nullptr) return working_view_;
  if (working_fd_ < 0) return nullptr;
  // The view takes the handle over, never read before.
  int fd = working_fd_;
  working_fd_ = -1;
  if (cache_.adopt(fd, working_host_path_, working_parent_, working_name_, &working_view_) != 0) {
    working_view_ = nullptr;
    working_known_ = false;  // learnt again, from a new handle
  }
  return working_view_;
}

DosError HostDirectoryDrive::current_directory(std::string* dos_path) {
  refresh_working_directory();
  *dos_path = working_dos_path_;
  return dos_error::none;
}

bool HostDirectoryDrive::start_from_last_directory(std::string_view part, std::shared_ptr<ViewDirectory>* start,
                                                   std::string_view* rest) {
  // Only a path that named each directory below the root once, by name, has
  // its directories as the parents of the last one.
  if (last_resolved_.directory == nullptr || !last_resolved_.plain || last_resolved_.generation != cache_.generation()) return false;
  std::string_view wanted = part.substr(1);
  std::string_view last = std::string_view(last_resolved_.part).substr(1);
  // The text both begin with, cut back to where a component ends in both.
  size_t shared = static_cast<size_t>(
      std::mismatch(wanted.begin(), wanted.begin() + static_cast<long>(std::min(wanted.size(), last.size())),
                    last.begin())
          .first -
      wanted.begin());
  bool wanted_ends = shared == wanted.size() || wanted[shared] == '\\';
  bool last_ends = shared == last.size() || last[shared] == '\\';
  if (!wanted_ends || !last_ends) {
    size_t separator = wanted.substr(0, shared).rfind('\\');
    shared = separator == std::string_view::npos ? 0 : separator;
  }
  // The components of the last path below that point are gone up from.
  std::string_view below = last.substr(shared);
  size_t ups = static_cast<size_t>(std::count(below.begin(), below.end(), '\\'));
  if (shared == 0 && !below.empty()) ++ups;
  std::shared_ptr<ViewDirectory> current = last_resolved_.directory;
  for (; ups > 0; --ups) {
    if (current->parent == nullptr) return false;
    current = current->parent;
  }
  std::string_view left = wanted.substr(shared);
  if (!left.empty() && left[0] == '\\') left.remove_prefix(1);
  *start = std::move(current);
  *rest = left;
  return true;
}

DosError HostDirectoryDrive::resolve_directory(std::string_view directory_part,
                                               std::shared_ptr<ViewDirectory>* directory) {
  bool absolute = !directory_part.empty() && directory_part[0] == '\\';
  const std::string_view whole_part = directory_part;
  if (absolute && last_resolved_.directory && last_resolved_.generation == cache_.generation() &&
      whole_part == last_resolved_.part) {
    *directory = last_resolved_.directory;
    return dos_error::none;
  }
  if (root_fd_ < 0) return directory_error(root_error_);
  std::shared_ptr<ViewDirectory> current;
  if (absolute && start_from_last_directory(whole_part, &current, &directory_part)) {
    // The rest of the path from the directory it shares with the last one.
  } else if (absolute) {
    directory_part.remove_prefix(1);
    if (int error = cache_.root(root_fd_, root_path_, &current)) return directory_error(error);
    // A path into the working directory goes through its handle.  The
    // program never moves, so the directory learnt last is the one.
    std::shared_ptr<ViewDirectory> working = follows_working_directory_ && working_known_ ? working_view() : nullptr;
    const std::string& prefix = working_dos_path_;
    if (working != nullptr && !prefix.empty() && directory_part.substr(0, prefix.size()) == prefix &&
        (directory_part.size() == prefix.size() || directory_part[prefix.size()] == '\\')) {
      current = working;
      directory_part.remove_prefix(prefix.size());
      if (!directory_part.empty()) directory_part.remove_prefix(1);
    }
  } else {
    current = working_directory();
    if (current == nullptr) return dos_error::path_not_found;
  }
  while (!directory_part.empty()) {
    std::string_view component = next_path_component(&directory_part);
    if (!is_path_component(component)) return dos_error::path_not_found;
    if (component == ".") continue;
    if (component == "..") {
      if (current->parent == nullptr) return dos_error::path_not_found;
      current = current->parent;
      continue;
    }
    // A name that a search reported is that directory or nothing: opened by
    // the host name it had, never through a link, and checked to be it.
    if (const ReportedDirectories::Reported* reported = reported_.find(*current, component)) {
      std::shared_ptr<ViewDirectory> next;
      if (int error = cache_.child(current, reported_.host_name(*reported), false, &next, &reported->identity)) {
        return directory_error(error);
      }
      current = std::move(next);
      continue;
    }
    // The rest is what the user typed.
    auto is_directory = [](const ViewEntry& candidate) { return candidate.is_directory; };
    const ViewEntry* entry = look_up_name(*current, component, is_directory);
    const ViewLink* link = entry == nullptr && follows_working_directory_ ? current->find_link(component) : nullptr;
    if (entry == nullptr && link == nullptr) {
      // A file of that name is no miss: the name was there when read.
      if (current->find(component) != nullptr) return dos_error::path_not_found;
      // Not there when the directory was read: it may have come since.
      if (int error = cache_.reread(&current)) return directory_error(error);
      entry = look_up_name(*current, component, is_directory);
      link = entry == nullptr && follows_working_directory_ ? current->find_link(component) : nullptr;
    }
    if (entry == nullptr && link == nullptr) return dos_error::path_not_found;
    std::shared_ptr<ViewDirectory> next;
    if (int error = cache_.child(current, entry != nullptr ? current->host_name_view(*entry) : std::string_view(link->host_name), link != nullptr,
                                 &next)) {
      return directory_error(error);
    }
    current = std::move(next);
  }
  if (absolute) {
    last_resolved_.part = std::string(whole_part);
    last_resolved_.directory = current;
    last_resolved_.generation = cache_.generation();
    // No component begins with a dot: none is "." or "..".
    last_resolved_.plain = whole_part.find("\\.") == std::string_view::npos;
  }
  *directory = current;
  return dos_error::none;
}

DosError HostDirectoryDrive::find_entry(std::string_view path, std::shared_ptr<ViewDirectory>* directory,
                                        ViewEntry** entry) {
  // The steps on one file name it again and again, right after the search
  // that found it.
  if (last_named_.entry != nullptr && last_named_.generation == cache_.generation() && path == last_named_.path) {
    *directory = last_named_.directory;
    *entry = last_named_.entry;
    return dos_error::none;
  }
  // The first step on the file a search reported last, in the directory
  // resolved last: the path is that directory's and the name the one reported.
  if (last_found_.entry != nullptr && last_resolved_.directory != nullptr && last_found_.directory == last_resolved_.directory &&
      last_resolved_.generation == cache_.generation()) {
    std::string_view name = last_found_.entry->dos_name();
    size_t separator = last_resolved_.part == "\\" ? 0 : 1;
    size_t directory_length = last_resolved_.part.size();
    if (path.size() == directory_length + separator + name.size() && path.starts_with(last_resolved_.part) &&
        (separator == 0 || path[directory_length] == '\\') && path.ends_with(name)) {
      *directory = last_resolved_.directory;
      *entry = last_found_.entry;
      last_named_.path.assign(path);
      last_named_.directory = *directory;
      last_named_.entry = *entry;
      last_named_.generation = cache_.generation();
      return dos_error::none;
    }
  }
  DrivePathParts split = split_drive_path(path);
  if (DosError error = resolve_directory(split.directory_part, directory)) return error;
  if (split.name.empty() || split.name == "." || split.name == ".." || has_wildcard(split.name)) {
    return dos_error::file_not_found;
  }
  auto any = [](const ViewEntry&) { return true; };
  // Most often the name is the DOS name the search just reported, which is
  // unique in its directory: no lookup.
  if (last_found_.entry != nullptr && last_found_.directory == *directory &&
      last_found_.entry->dos_name() == split.name) {
    *entry = last_found_.entry;
  } else {
    *entry = look_up_name(**directory, split.name, any);
  }
  if (*entry == nullptr) {
    if (int error = cache_.reread(directory)) return directory_error(error);
    *entry = look_up_name(**directory, split.name, any);
  }
  if (*entry == nullptr) return dos_error::file_not_found;
  if (!split.directory_part.empty() && split.directory_part[0] == '\\') {
    last_named_.path.assign(path);
    last_named_.directory = *directory;
    last_named_.entry = *entry;
    last_named_.generation = cache_.generation();
  }
  return dos_error::none;
}

