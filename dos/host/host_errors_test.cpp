/*
 * Checks the errno table against plain DOS numbers, so a changed dos_error constant fails as well;
 * the last four rows reach the default case and expect 31.
 */
#include "dos/host/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(HostErrors, OneTableForEveryCall) {
  struct Case {
    int host_errno;
    DosError dos;
  };
  const Case cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3},  {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},
      {EBADF, 6},  {ENOMEM, 8},   {EINVAL, 13}, {EROFS, 19},  {EBUSY, 32},  {ETXTBSY, 32},
      {ENOSPC, 39}, {EDQUOT, 39}, {EIO, 31},    {ELOOP, 31},  {EXDEV, 31},  {ENAMETOOLONG, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_error_from_errno(c.host_errno), c.dos) << c.host_errno;
}

}  // namespace
