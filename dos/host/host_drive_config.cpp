/*
 * Turns environment settings into the drives of the letters other than C and keeps them in one
 * table. At start-up each value is examined with stat and becomes either a directory drive,
 * wrapped when write-protected, or a FAT drive over an image file. Later lookups only read the
 * table, so they answer null until it has been filled.
 */
#include "dos/host/host_drive_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dos/fat/fat_drive.h"
#include "dos/fat/fat_image_file.h"
#include "dos/host/host_codepage.h"
#include "dos/host/host_directory_drive.h"

namespace {

// Indexed by letter minus 'A', so D is slot 3. The table owns the drives, and slot 2, for C, stays
// null.
std::unique_ptr<Drive> configured[26];

// A directory drive behind a write-protect tab: nothing on it changes.
class WriteProtectedDrive final : public Drive {
 public:
  explicit WriteProtectedDrive(std::unique_ptr<Drive> drive) : drive_(std::move(drive)) {}
  DosError current_directory(std::string* dos_path) override { return drive_->current_directory(dos_path); }
  DosError find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) override {
    return drive_->find_first(path, search_attributes, record);
  }
  DosError find_next(FindRecord* record) override { return drive_->find_next(record); }
  DosError open_file(std::string_view path, uint8_t mode, int* file) override {
    return drive_->open_file(path, mode, file);
  }
  DosError close_file(int file) override { return drive_->close_file(file); }
  DosError read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) override {
    return drive_->read_file(file, buffer, count, bytes_read);
  }
  DosError set_file_date_time(int, DosStamp) override { return dos_error::write_protected; }
  // Refusing here means no change ever starts, which is why put_back_change has nothing to undo.
  DosError begin_change(std::string_view, bool) override { return dos_error::write_protected; }
  DosError open_change_file(std::string_view, uint8_t, int*) override { return dos_error::write_protected; }
  DosError finish_change(std::string_view, uint8_t) override { return dos_error::write_protected; }
  void put_back_change() override {}

 private:
  std::unique_ptr<Drive> drive_;
};

// The host's own text for an error, in English whatever the locale.
const char* english_error_text(int host_errno) {
  // Null comes back for a number the C library does not know; appending that to a string would be
  // undefined.
  const char* text = strerrordesc_np(host_errno);
  return text != nullptr ? text : "Unknown error";
}

void report(char letter, const char* value, int host_errno) {
  std::string subject = "Drive ";
  subject += letter;
  subject += ": ";
  std::string reason = ": ";
  reason += english_error_text(host_errno);
  host_report_at_start_up(subject, value, reason);
}

bool is_write_protected(const char* letters, char letter) {
  if (letters == nullptr) return false;
  for (const char* p = letters; *p != '\0'; ++p) {
    // The second test accepts the small letter: for 'D', 68 - 65 + 97 is 100, 'd'. Characters that
    // are no letters, such as commas, match nothing and are passed over.
    if (*p == letter || *p == letter - 'A' + 'a') return true;
  }
  return false;
}

// The drive a value names, or null with the host's error.
std::unique_ptr<Drive> drive_named_by(const char* value, bool write_protected, int* host_errno) {
  struct stat status;
  if (stat(value, &status) != 0) {
    *host_errno = errno;
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    char resolved[PATH_MAX];
    // Made absolute now, so that a relative value keeps its meaning when the working directory
    // changes later.
    if (realpath(value, resolved) == nullptr) {
      *host_errno = errno;
      return nullptr;
    }
    std::unique_ptr<Drive> drive = std::make_unique<HostDirectoryDrive>(resolved, /*follows_working_directory=*/false);
    if (write_protected) drive = std::make_unique<WriteProtectedDrive>(std::move(drive));
    return drive;
  }
  // stat follows links, so what is refused here is a device, FIFO or socket itself or a link to
  // one.
  if (!S_ISREG(status.st_mode)) {
    *host_errno = ENODEV;
    return nullptr;
  }
  // An image is told of the write protection when it is opened; only directory drives need the
  // wrapper.
  std::unique_ptr<FatImageFile> image = FatImageFile::open(value, write_protected, host_errno);
  if (image == nullptr) return nullptr;
  return std::make_unique<FatDrive>(std::move(image));
}

}  // namespace

void host_configure_drives() {
  const char* protected_letters = std::getenv("REDAT_WRITE_PROTECT");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'C') continue;
    std::string name = "REDAT_DRIVE_";
    name += letter;
    const char* value = std::getenv(name.c_str());
    // An unset or empty variable leaves the drive empty without a report.
    if (value == nullptr || *value == '\0') continue;
    int host_errno = 0;
    configured[letter - 'A'] = drive_named_by(value, is_write_protected(protected_letters, letter), &host_errno);
    if (configured[letter - 'A'] == nullptr) report(letter, value, host_errno);
  }
}

Drive* host_configured_drive(char letter) {
  if (letter < 'A' || letter > 'Z') return nullptr;
  // The table keeps ownership; the caller only borrows the pointer.
  return configured[letter - 'A'].get();
}

void host_sync_drive_images() { fat_sync_written_images(); }
