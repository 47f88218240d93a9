// The image file on the host, mapped into memory or read and written by
// pread and pwrite: both show what the file holds at that moment, put what
// is written into it at once, and meet a file cut short under them with an
// error, never a crash and never a longer file.
#include "dos/fat/fat_image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A written image keeps its descriptor, and its lock, for the sync at the
// end of the run: each image of a test is a file of its own.
class ImageFile : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }

  // A new file of 64 KiB of a pattern; path_ names it.
  void fill() {
    char name[] = "/tmp/fat-image-file-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    paths_.push_back(path_);
    std::vector<uint8_t> bytes(64 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  // The file's bytes read by another descriptor.
  std::vector<uint8_t> file_bytes(uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    int fd = ::open(path_.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, bytes.data(), count, static_cast<off_t>(offset)), static_cast<ssize_t>(count));
    ::close(fd);
    return bytes;
  }
  off_t file_size() {
    struct stat status;
    return ::stat(path_.c_str(), &status) == 0 ? status.st_size : -1;
  }

  std::string path_;
  std::vector<std::string> paths_;
};

TEST_F(ImageFile, ReadsAndWritesWhatTheFileHoldsAtOnce) {
  for (bool map : {true, false}) {
    SCOPED_TRACE(map ? "mapped" : "pread and pwrite");
    fill();
    int host_errno = 0;
    std::unique_ptr<FatImageFile> image = FatImageFile::open(path_, false, &host_errno, map);
    ASSERT_NE(image, nullptr) << host_errno;
    EXPECT_EQ(image->mapped(), map);
    EXPECT_EQ(image->size(), 64u * 1024);
    uint8_t bytes[16];
    ASSERT_EQ(image->read(1000, bytes, sizeof bytes), dos_error::none);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), file_bytes(1000, 16));
    // Another program's write is seen by the next read.
    std::vector<uint8_t> theirs = {1, 2, 3, 4};
    int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 2000), 4);
    ::close(fd);
    ASSERT_EQ(image->read(2000, bytes, 4), dos_error::none);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), theirs);
    // Ours is in the file before the call returns.
    const uint8_t ours[3] = {map ? uint8_t{9} : uint8_t{8}, 8, 7};
    ASSERT_EQ(image->write_refusal(), dos_error::none);
    ASSERT_EQ(image->write(3000, ours, sizeof ours), dos_error::none);
    EXPECT_EQ(file_bytes(3000, 3), std::vector<uint8_t>(ours, ours + 3));
    EXPECT_EQ(image->read(64 * 1024 - 1, bytes, 2), dos_error::sector_not_found);
  }
}

TEST_F(ImageFile, AFileCutShortUnderTheRunGivesErrorsAndStaysShort) {
  for (bool map : {true, false}) {
    SCOPED_TRACE(map ? "mapped" : "pread and pwrite");
    fill();
    int host_errno = 0;
    std::unique_ptr<FatImageFile> image = FatImageFile::open(path_, false, &host_errno, map);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->write_refusal(), dos_error::none);
    ASSERT_EQ(::truncate(path_.c_str(), 8192), 0);
    uint8_t bytes[16];
    EXPECT_EQ(image->read(40000, bytes, sizeof bytes), dos_error::sector_not_found);
    EXPECT_FALSE(image->mapped());
    // What the file still holds is read as before.
    ASSERT_EQ(image->read(100, bytes, sizeof bytes), dos_error::none);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), file_bytes(100, 16));
    const uint8_t byte = 0x21;
    EXPECT_NE(image->write(50000, &byte, 1), dos_error::none);
    EXPECT_EQ(file_size(), 8192);
    ASSERT_EQ(image->write(200, &byte, 1), dos_error::none);
    EXPECT_EQ(file_bytes(200, 1), std::vector<uint8_t>{0x21});
  }
  // A write through the mapping that meets the cut is refused too.
  fill();
  int host_errno = 0;
  std::unique_ptr<FatImageFile> image = FatImageFile::open(path_, false, &host_errno, true);
  ASSERT_TRUE(image->mapped());
  ASSERT_EQ(image->write_refusal(), dos_error::none);
  ASSERT_EQ(::truncate(path_.c_str(), 4096), 0);
  const uint8_t byte = 0x21;
  EXPECT_EQ(image->write(60000, &byte, 1), dos_error::write_fault);
  EXPECT_FALSE(image->mapped());
  EXPECT_EQ(file_size(), 4096);
}

TEST_F(ImageFile, AWriteProtectedImageIsNeitherWrittenNorMappedForWriting) {
  fill();
  int host_errno = 0;
  std::unique_ptr<FatImageFile> image = FatImageFile::open(path_, true, &host_errno);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->mapped());
  EXPECT_EQ(image->write_refusal(), dos_error::write_protected);
  const uint8_t byte = 1;
  EXPECT_EQ(image->write(0, &byte, 1), dos_error::write_protected);
  uint8_t read_back = 0;
  ASSERT_EQ(image->read(1, &read_back, 1), dos_error::none);
  EXPECT_EQ(read_back, 7);
}

}  // namespace
