/*
 * Answers DOS file calls from a host directory tree, using cached listings that pair host names
 * with DOS names. A path is split into directory part and last name; the first is resolved
 * component by component through cache_, the second looked up in the listing found. One search
 * runs at a time, and it leaves behind what it learned of each file, which later opens, date
 * changes and attribute changes use or update. Remembered lookups count only while the cache's
 * generation is unchanged. find_entry also leaves the host path in found_host_path_, which its
 * callers must use before the next lookup.
 */
#include "dos/host/host_drive_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <cstring>

#include "dos/host/host_attributes_change.h"
#include "dos/host/host_errors.h"
#include "dos/host/host_stamps.h"
#include "dos/dos_names.h"
#include "dos/host/host_waits.h"
#include "dos/wildcard.h"

// 26 levels, 51 characters: a relative name gets "C:\", these and a backslash
// in front, which leaves 24 characters, too few for the 27 dots that would
// climb above them all.
const char* const HostDirectoryDrive::unknown_directory =
    "?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?\\?";

namespace {

// Only the low three bits of the mode choose the access; the bits above them are ignored.
constexpr uint8_t access_code_mask = 0x07;
// The search's serial number sits in the record's reserved bytes from offset 1, an odd address, so
// it is copied with memcpy in both directions.
constexpr size_t search_serial_byte = 1;

// A directory that is missing or is no directory is a path not found.
DosError directory_error(int host_errno) {
  if (host_errno == ENOENT || host_errno == ENOTDIR || host_errno == ELOOP) {
    return dos_error::path_not_found;
  }
  return dos_error_from_errno(host_errno);
}

bool has_wildcard(std::string_view name) { return name.find_first_of("?*") != std::string_view::npos; }

// Works on the text alone: "/a/b" gives "/a", and "/a" gives "/" rather than an empty string. The
// path must be absolute.
std::string_view parent_host_path(std::string_view host_path) {
  size_t slash = host_path.rfind('/');
  return slash == 0 ? std::string_view("/") : host_path.substr(0, slash);
}

uint32_t record_size(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return 0;
  // The record has 32 bits for the size, so a file of 5 GB reads as 4294967295 instead of wrapping
  // to a small number.
  return status.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(status.st_size);
}

void fill_record(FindRecord* record, std::string_view name, uint8_t attribute, DosStamp stamp, uint32_t size) {
  record->attribute = attribute;
  record->time = stamp.time;
  record->date = stamp.date;
  record->size = size;
  std::memset(record->name, 0, sizeof record->name);
  // The cleared field supplies the terminating zero; a name that would fill it is cut to leave one
  // byte for that.
  std::memcpy(record->name, name.data(), name.size() < sizeof record->name ? name.size() : sizeof record->name - 1);
}

void fill_record(FindRecord* record, std::string_view name, uint8_t attribute, const struct stat& status) {
  fill_record(record, name, attribute, dos_stamp_from_time(status.st_mtim.tv_sec), record_size(status));
}

}  // namespace

// Trailing slashes go, so "/srv/dos//" is kept as "/srv/dos" while "/" stays. Later tests compare
// host paths with root_ as plain text and rely on this form.
HostDirectoryDrive::HostDirectoryDrive(std::string root, bool follows_working_directory)
    : root_(std::move(root)), follows_working_directory_(follows_working_directory) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// A search that was not run to its end still holds a directory descriptor.
HostDirectoryDrive::~HostDirectoryDrive() { end_search(); }

// Returns 0 or an errno value, and sets the path only on 0. A working directory outside the root
// reads as the root.
int HostDirectoryDrive::working_directory(std::string* host_path) const {
  if (!follows_working_directory_) {
    *host_path = root_;
    return 0;
  }
  // The working directory may be longer than PATH_MAX; glibc then finds it
  // by walking up, but only into a buffer of its own.
  std::unique_ptr<char, decltype(&std::free)> buffer(getcwd(nullptr, 0), &std::free);
  if (buffer == nullptr) return errno;
  std::string_view cwd = buffer.get();
  if (cwd.empty() || cwd[0] != '/') return ENOENT;  // outside this process's root
  // The slash test keeps siblings out: with the root "/srv/dos", "/srv/dos/x" lies below it but
  // "/srv/dos2" does not, though both begin with the same text.
  bool below_root = root_ == "/" || cwd == root_ ||
                    (cwd.size() > root_.size() && cwd.substr(0, root_.size()) == root_ && cwd[root_.size()] == '/');
  *host_path = below_root ? std::string(cwd) : root_;
  return 0;
}

// Translates the working directory by walking down from the root and taking each component's DOS
// name from its parent's listing. It reports success even when that fails, and the text then is
// unknown_directory. The root itself gives an empty text, and there is no leading backslash.
DosError HostDirectoryDrive::current_directory(std::string* dos_path) {
  std::string host_path;
  if (working_directory(&host_path) != 0) {
    *dos_path = unknown_directory;
    return dos_error::none;
  }
  if (host_path.size() >= PATH_MAX) {
    // Such a path cannot be opened component by component, but its DOS view
    // is known to be too long: a component of 8 bytes or more reads as at
    // least 8 characters and a shorter one keeps its length, so 79 DOS
    // characters cover at most 8 components of 255 bytes and 79 more bytes,
    // far below PATH_MAX.  A text as long fills the caller's buffer, and the
    // program's own length check refuses it.
    *dos_path = std::string(host_path.size(), '?');
    return dos_error::none;
  }
  // The DOS text is reused for as long as the host path is the same, which saves the walk through
  // the listings.
  if (!working_host_path_.empty() && host_path == working_host_path_) {
    *dos_path = working_dos_path_;
    return dos_error::none;
  }
  std::string dos;
  std::string walked = root_;
  // Drops the root's text. With the root "/" the path "/home/me" leaves "home/me"; with "/home" it
  // leaves "/me", whose slash the loop removes.
  std::string_view rest = std::string_view(host_path).substr(root_ == "/" ? 1 : root_.size());
  while (!rest.empty()) {
    if (rest[0] == '/') rest.remove_prefix(1);
    size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::shared_ptr<ViewDirectory> parent;
    const ViewEntry* entry = nullptr;
    if (cache_.get(walked, &parent) == 0) entry = parent->find_host_name(component);
    // A directory made after the listing was read is missing from it, so one fresh read comes
    // before giving up.
    if (entry == nullptr && cache_.reread(walked, &parent) == 0) entry = parent->find_host_name(component);
    if (entry == nullptr || !entry->is_directory) {
      *dos_path = unknown_directory;
      return dos_error::none;
    }
    if (!dos.empty()) dos += '\\';
    dos += entry->dos_name;
    walked = join_host_path(walked, component);
  }
  working_host_path_ = host_path;
  working_dos_path_ = dos;
  *dos_path = std::move(dos);
  return dos_error::none;
}

// Walks the directory part from the root or the working directory, keeping `current` as the
// listing of `host_path` at every step. An empty part gives the working directory's listing and
// "\" the root's.
DosError HostDirectoryDrive::resolve_directory(std::string_view directory_part,
                                               std::shared_ptr<ViewDirectory>* directory) {
  bool absolute = !directory_part.empty() && directory_part[0] == '\\';
  const std::string_view whole_part = directory_part;
  // Only absolute parts are remembered: a relative one means something else as soon as the working
  // directory moves.
  if (absolute && last_directory_ && last_generation_ == cache_.generation() &&
      whole_part == last_directory_part_) {
    *directory = last_directory_;
    return dos_error::none;
  }
  std::string host_path;
  if (absolute) {
    host_path = root_;
    directory_part.remove_prefix(1);
  } else if (working_directory(&host_path) != 0) {
    return dos_error::path_not_found;
  }
  std::shared_ptr<ViewDirectory> current;
  if (int error = cache_.get(host_path, &current)) return directory_error(error);
  while (!directory_part.empty()) {
    size_t separator = directory_part.find('\\');
    std::string_view component = directory_part.substr(0, separator);
    directory_part = separator == std::string_view::npos ? std::string_view() : directory_part.substr(separator + 1);
    // An empty component comes from a doubled backslash, as in "\A\\B". A single trailing one does
    // no harm, since the loop ends when nothing is left.
    if (component.empty() || has_wildcard(component)) return dos_error::path_not_found;
    if (component == ".") continue;
    if (component == "..") {
      // Climbing above the drive's root is an error and does not stay at the root; otherwise the
      // path would reach host directories outside the drive.
      if (host_path == root_) return dos_error::path_not_found;
      // The step up is made on the text, so after a link it leads back to the directory that holds
      // the link, not to the parent of the link's target.
      host_path = std::string(parent_host_path(host_path));
    } else {
      const ViewEntry* entry = current->find(component);
      // Links are not entries of the view but may be passed through on the way; an entry with the
      // same name goes first.
      const ViewLink* link = entry == nullptr ? current->find_link(component) : nullptr;
      if (entry == nullptr && link == nullptr) {
        // Not there when the directory was read: it may have come since.
        if (int error = cache_.reread(host_path, &current)) return directory_error(error);
        entry = current->find(component);
        link = entry == nullptr ? current->find_link(component) : nullptr;
      }
      // A plain file in the middle of a path is reported as a missing path, not as a missing file.
      if (entry != nullptr && !entry->is_directory) return dos_error::path_not_found;
      if (entry == nullptr && link == nullptr) return dos_error::path_not_found;
      host_path = join_host_path(host_path, entry != nullptr ? entry->host_name : link->host_name);
    }
    if (int error = cache_.get(host_path, &current)) return directory_error(error);
  }
  if (absolute) {
    last_directory_part_ = std::string(whole_part);
    last_directory_ = current;
    // Taken after the walk, because the lookups above may themselves have read directories.
    last_generation_ = cache_.generation();
  }
  *directory = current;
  return dos_error::none;
}

namespace {

struct SplitPath {
  std::string_view directory_part;  // "\" for the root, "" for the current directory
  std::string_view name;
};

// "\A\B.TXT" gives "\A" and "B.TXT", "\B.TXT" gives "\" and "B.TXT", and "B.TXT" gives "" and
// "B.TXT". The root keeps its backslash, which is what tells it from the current directory. Both
// parts point into `path`.
SplitPath split_path(std::string_view path) {
  size_t last = path.rfind('\\');
  if (last == std::string_view::npos) return {std::string_view(), path};
  if (last == 0) return {path.substr(0, 1), path.substr(1)};
  return {path.substr(0, last), path.substr(last + 1)};
}

}  // namespace

// Finds the entry an exact path names, with one fresh read of the directory on a miss. The entry
// points into the listing, so the caller must hold `directory` for as long as it uses `entry`.
DosError HostDirectoryDrive::find_entry(std::string_view path, std::shared_ptr<ViewDirectory>* directory,
                                        ViewEntry** entry) {
  bool absolute = !path.empty() && path[0] == '\\';
  if (absolute && last_entry_ != nullptr && last_entry_generation_ == cache_.generation() &&
      path == last_entry_path_) {
    *directory = last_entry_directory_;
    *entry = last_entry_;
    // Has to be set on this short way too, or the caller would act on the file of an earlier
    // lookup.
    found_host_path_ = last_entry_host_path_;
    return dos_error::none;
  }
  SplitPath split = split_path(path);
  if (DosError error = resolve_directory(split.directory_part, directory)) return error;
  if (split.name.empty() || split.name == "." || split.name == ".." || has_wildcard(split.name)) {
    return dos_error::file_not_found;
  }
  *entry = (*directory)->find(split.name);
  if (*entry == nullptr) {
    // A copy, because the reread replaces the listing that owns this string.
    std::string host_path = (*directory)->host_path;
    if (int error = cache_.reread(host_path, directory)) return directory_error(error);
    *entry = (*directory)->find(split.name);
  }
  if (*entry == nullptr) return dos_error::file_not_found;
  found_host_path_ = (*directory)->host_path;
  // Only the root "/" ends in a slash already.
  if (found_host_path_.back() != '/') found_host_path_ += '/';
  found_host_path_ += (*entry)->host_name;
  if (absolute) {
    last_entry_path_ = path;
    last_entry_directory_ = *directory;
    last_entry_ = *entry;
    last_entry_generation_ = cache_.generation();
    last_entry_host_path_ = found_host_path_;
  }
  return dos_error::none;
}

// seen_ runs parallel to the entries of seen_directory_, so the entry's position in its listing is
// the index. For any other listing, even a newer one of the same directory, the index would mean
// nothing and the answer is null.
HostDirectoryDrive::SeenFile* HostDirectoryDrive::seen_file(const std::shared_ptr<ViewDirectory>& directory,
                                                            const ViewEntry* entry) {
  if (directory != seen_directory_) return nullptr;
  return &seen_[static_cast<size_t>(entry - directory->entries.data())];
}

// Gives what the last search result learned if it was this very entry, else a blank state. The
// blank one is a shared member, so the reference holds only until the next call.
FoundState& HostDirectoryDrive::found_state_for(const ViewDirectory* directory, const ViewEntry* entry) {
  if (last_found_.entry == entry && last_found_.directory.get() == directory) return last_found_.state;
  unknown_found_ = FoundState();
  return unknown_found_;
}

// May be called with no search open: a fresh Search has the descriptor -1, so nothing is closed
// twice.
void HostDirectoryDrive::end_search() {
  if (search_.fd >= 0) close(search_.fd);
  search_ = Search();
}

DosError HostDirectoryDrive::find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) {
  end_search();
  SplitPath split = split_path(path);
  std::shared_ptr<ViewDirectory> directory;
  // Taken before the directory is resolved: a listing with a higher read number was read during
  // this call, and reading it again on a miss would gain nothing.
  uint64_t reads_before = cache_.reads();
  if (DosError error = resolve_directory(split.directory_part, &directory)) return error;
  if (split.name.empty()) return dos_error::path_not_found;
  // A name without wildcards that a listing read earlier does not hold is a
  // miss like any other: the directory is read again once.
  if (!has_wildcard(split.name) && directory->read_number <= reads_before && directory->find(split.name) == nullptr &&
      split.name != "." && split.name != "..") {
    std::string host_path = directory->host_path;
    if (int error = cache_.reread(host_path, &directory)) return directory_error(error);
  }
  // Entries are later examined relative to this descriptor, so the search stays with this
  // directory even if its path is renamed meanwhile.
  int fd = open(directory->host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return directory_error(errno);
  search_.serial = ++last_serial_;
  search_.directory = std::move(directory);
  search_.fd = fd;
  search_.pattern = std::string(split.name);
  search_.attributes = search_attributes;
  search_.root = search_.directory->host_path == root_;
  // Starts at -2 to offer "." and ".." first, but only if directories are asked for and this is
  // not the root, which has no dot entries in DOS.
  search_.next = (search_attributes & attr_directory) != 0 && !search_.root ? -2 : 0;
  // A new search over the same listing keeps what is known of its files; another listing needs a
  // fresh table of its own length.
  if (seen_directory_ != search_.directory) {
    seen_directory_ = search_.directory;
    seen_.assign(search_.directory->entries.size(), SeenFile());
  }
  std::memcpy(record->reserved + search_serial_byte, &search_.serial, sizeof search_.serial);
  return next_match(record);
}

// Only the latest search can go on. A record from an earlier one carries another serial and gets
// "no more files", as does one whose search has ended.
DosError HostDirectoryDrive::find_next(FindRecord* record) {
  uint32_t serial;
  std::memcpy(&serial, record->reserved + search_serial_byte, sizeof serial);
  if (search_.fd < 0 || serial != search_.serial) return dos_error::no_more_files;
  return next_match(record);
}

DosError HostDirectoryDrive::next_match(FindRecord* record) {
  constexpr uint8_t selective_bits = attr_hidden | attr_system | attr_directory;
  ViewDirectory& directory = *search_.directory;
  // The dot entries carry the directory bit alone, as in a FAT directory,
  // whatever the directory they name holds.
  while (search_.next < 0) {
    const char* dot_name = search_.next == -2 ? "." : "..";
    // Moved on before any return, so that the next call starts after this name: -2, then -1, then
    // 0 for the first real entry.
    ++search_.next;
    struct stat status;
    if (dos_name_matches(search_.pattern, dot_name) &&
        fstatat(search_.fd, dot_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      fill_record(record, dot_name, attr_directory, status);
      return dos_error::none;
    }
  }
  while (static_cast<size_t>(search_.next) < directory.entries.size()) {
    ViewEntry& entry = directory.entries[static_cast<size_t>(search_.next++)];
    if (!dos_name_matches(search_.pattern, entry.dos_name)) continue;
    if (entry.is_directory && (search_.attributes & attr_directory) == 0) continue;
    SeenFile& seen = seen_[static_cast<size_t>(search_.next - 1)];
    // A file seen before is answered without asking the host, as long as host_waits() still gives
    // the value stored with it.
    if (seen.known && seen.waits == host_waits()) {
      // Hidden, system and directory entries show up only if the search asks for them. A hidden
      // file, 0x02, is skipped by a search for 0 and found by one for 0x02; read-only and archive
      // bits exclude nothing.
      if ((seen.byte & selective_bits & ~search_.attributes) != 0) continue;
      // A change of this file starts from what the program was shown, but
      // takes the file's state from the host again: no identity is known.
      last_found_.directory = search_.directory;
      last_found_.entry = &entry;
      last_found_.state = FoundState();
      last_found_.state.known = true;
      last_found_.state.mode = seen.mode;
      last_found_.state.byte = seen.byte;
      last_found_.state.waits = seen.waits;
      fill_record(record, entry.dos_name, seen.byte, seen.stamp, seen.size);
      return dos_error::none;
    }
    // Cleared first, so that an entry that fails one of the checks below does not keep its
    // outdated data.
    seen.known = false;
    struct stat status;
    if (fstatat(search_.fd, entry.host_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Something else may have taken the name since the directory was read.
    if (entry.is_directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) continue;
    DosAttribValue value;
    // One "unsupported" answer is noted on the listing and spares the attribute read for its other
    // entries.
    if (directory.extended_attributes_unsupported) {
      value.form = DosAttribForm::unsupported;
    } else {
      search_host_path_ = directory.host_path;
      if (search_host_path_.back() != '/') search_host_path_ += '/';
      search_host_path_ += entry.host_name;
      value = read_dos_attrib(search_host_path_.c_str());
      if (value.form == DosAttribForm::unsupported) directory.extended_attributes_unsupported = true;
    }
    FoundState found = found_state_of(status, std::move(value));
    // Stored before the attribute filter, so a file this search leaves out is still known to the
    // next one. Directories are not stored and are examined each time.
    if (!entry.is_directory) {
      seen = {true, found.byte, found.waits, dos_stamp_from_time(status.st_mtim.tv_sec), record_size(status),
              status.st_mode};
    }
    if ((found.byte & selective_bits & ~search_.attributes) != 0) continue;
    last_found_.directory = search_.directory;
    last_found_.entry = &entry;
    last_found_.state = std::move(found);
    // The state was moved into last_found_, so the byte must be read from there and no longer from
    // `found`.
    fill_record(record, entry.dos_name, last_found_.state.byte, status);
    return dos_error::none;
  }
  // Closes the descriptor at once; further find_next calls then fail the descriptor test.
  end_search();
  return dos_error::no_more_files;
}

// Opens by the entry's host path after the view has accepted the name. The handle given to the
// program is the host descriptor itself.
DosError HostDirectoryDrive::open_file(std::string_view path, uint8_t mode, int* file) {
  int access;
  switch (mode & access_code_mask) {
    case 0:
      access = O_RDONLY;
      break;
    case 1:
      access = O_WRONLY;
      break;
    case 2:
      access = O_RDWR;
      break;
    default:
      return dos_error::invalid_access_code;
  }
  std::shared_ptr<ViewDirectory> directory;
  ViewEntry* entry = nullptr;
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  if (entry->is_directory) return dos_error::access_denied;
  const std::string& host_path = found_host_path_;
  // Never through a link, and never waiting on a FIFO or device that took
  // the file's place.
  int fd = open(host_path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return dos_error_from_errno(errno);
  if (attribute_change_found_state_is_current(host_path)) {
    // The search saw a regular file there, and the run has not stood still
    // since.
    *file = fd;
    // Ties the descriptor to its listing entry, so that set_file_date_time can correct what
    // searches show.
    opened_.push_back({fd, directory, entry});
    return dos_error::none;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // Saved because close may overwrite errno.
    int error = errno;
    close(fd);
    return dos_error_from_errno(error);
  }
  // Checked on the open descriptor, which no later rename can exchange for another file.
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return dos_error::access_denied;
  }
  note_opened_file(host_path, fd, status);
  *file = fd;
  opened_.push_back({fd, directory, entry});
  return dos_error::none;
}

DosError HostDirectoryDrive::close_file(int file) {
  for (size_t i = 0; i < opened_.size(); ++i) {
    if (opened_[i].fd == file) {
      opened_.erase(opened_.begin() + static_cast<long>(i));
      break;
    }
  }
  // After EINTR Linux has already released the descriptor; a second close could hit one that was
  // opened since.
  return close(file) == 0 || errno == EINTR ? dos_error::none : dos_error_from_errno(errno);
}

DosError HostDirectoryDrive::read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) {
  ssize_t length;
  // A signal may interrupt the read before any data comes, and then it is repeated. `count` is at
  // most 65535, so the length fits 16 bits; 0 means the end of the file.
  do {
    length = read(file, buffer, count);
  } while (length < 0 && errno == EINTR);
  if (length < 0) return dos_error_from_errno(errno);
  *bytes_read = static_cast<uint16_t>(length);
  return dos_error::none;
}

DosError HostDirectoryDrive::set_file_date_time(int file, DosStamp stamp) {
  time_t seconds;
  if (!time_from_dos_stamp(stamp, &seconds)) return dos_error::invalid_data;
  // UTIME_OMIT leaves the access time alone; only the modification time is set.
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  if (futimens(file, times) != 0) return dos_error_from_errno(errno);
  for (const OpenedFile& opened : opened_) {
    if (opened.fd != file) continue;
    if (SeenFile* seen = seen_file(opened.directory, opened.entry)) {
      // As a search reads it back: a local time that the zone skips moves.
      seen->stamp = dos_stamp_from_time(seconds);
    }
  }
  return dos_error::none;
}

// Handles a change made in one call or in two. Setting 0 on a file with no change pending only
// begins one; the next call for that path finishes it with whatever it passes, even 0. Any other
// value begins and finishes at once.
DosError HostDirectoryDrive::set_attributes(std::string_view path, uint8_t attributes) {
  if ((attributes & (attr_volume | attr_directory)) != 0) return dos_error::access_denied;
  std::shared_ptr<ViewDirectory> directory;
  ViewEntry* entry = nullptr;
  if (DosError error = find_entry(path, &directory, &entry)) return error;
  const std::string& host_path = found_host_path_;
  DosError result;
  // Must be asked first, or a second call with 0 would begin another change instead of finishing
  // the pending one.
  if (attribute_change_is_for(host_path)) {
    result = finish_attribute_change(attributes);
  } else if (attributes == 0) {
    // "clear": the file only becomes writable; the call that follows says
    // what the change is.
    return begin_attribute_change(host_path, found_state_for(directory.get(), entry), entry->is_directory, true);
  } else {
    result = begin_attribute_change(host_path, found_state_for(directory.get(), entry), entry->is_directory, false);
    if (result == dos_error::none) result = finish_attribute_change(attributes);
  }
  // Only the found byte set again leaves the file as a search saw it.
  SeenFile* seen = seen_file(directory, entry);
  // A file seen with archive alone stays known when archive is set again; adding read-only, or a
  // failure, makes the next search ask the host.
  if (seen != nullptr &&
      (result != dos_error::none || (attributes & attr_changeable) != (seen->byte & attr_changeable))) {
    seen->known = false;
  }
  return result;
}

// A path that cannot be found holds no change. The lookup replaces found_host_path_, like any
// other.
bool HostDirectoryDrive::holds_change_for(std::string_view path) {
  std::shared_ptr<ViewDirectory> directory;
  ViewEntry* entry = nullptr;
  if (find_entry(path, &directory, &entry) != dos_error::none) return false;
  return attribute_change_is_for(found_host_path_);
}
