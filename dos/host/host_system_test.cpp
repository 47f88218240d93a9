#include "dos/host/host_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/dos.h"
#include "dos/flat_block.h"
#include "dos/host/host_system_test_support.h"

namespace {

TEST(CommandTail, IsWhatTheProgramReads) {
  host_set_command_tail(build_command_tail({"a b", "/e"}));
  EXPECT_STREQ(dos_command_tail(), "\"a b\" /e\r");
}

TEST(Memory, TheTwoBlocksAreSeparateAndWholeAndTheQueueGrows) {
  // In a child: the blocks are given out once per run.
  int status = host_test::run_in_child([] {
    DosBlock tree;
    DosBlock list;
    if (dos_allocate_memory(0x1000, &tree) != 0 || tree.reference == 0) return 90;
    if (dos_allocate_memory(0x100, &list) != 0 || list.reference == 0) return 91;
    std::memset(flat_memory(tree), 0xAA, 0x10000);
    std::memset(flat_memory(list), 0x55, 0x1000);
    if (block_byte(tree, 0) != 0xAA || block_byte(tree, 0xFFFF) != 0xAA) return 92;  // the blocks overlap
    DosBlock third;
    if (dos_allocate_memory(0x100, &third) != dos_error::not_enough_memory) return 93;
    // A host has no 64 KB segment: a block grows past it and keeps its bytes.
    if (dos_resize_block(&tree, 0x10000) != dos_error::none) return 94;
    if (block_byte(tree, 0xFFFF) != 0xAA) return 95;
    block_set_byte(tree, 0xFFFFF, 1);
    if (block_byte(list, 0xFFF) != 0x55) return 96;
    return 0;
  });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
}

TEST(Clock, ReadsLocalTime) {
  // Fourteen hours east of UTC, the local date and hour differ from UTC's
  // for most of the day.
  const char* saved = std::getenv("TZ");
  std::string saved_tz = saved != nullptr ? saved : "";
  setenv("TZ", "REDAT-14", 1);
  tzset();
  time_t before = time(nullptr);
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
  dos_get_date(&year, &month, &day);
  dos_get_time(&hour, &minute, &second, &hundredths);
  time_t after = time(nullptr);
  if (saved != nullptr) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  if (before / 60 != after / 60) GTEST_SKIP() << "the minute changed while reading the clock";
  time_t shifted = before + 14 * 3600;
  tm expected{};
  gmtime_r(&shifted, &expected);
  EXPECT_EQ(year, expected.tm_year + 1900);
  EXPECT_EQ(month, expected.tm_mon + 1);
  EXPECT_EQ(day, expected.tm_mday);
  EXPECT_EQ(hour, expected.tm_hour);
  EXPECT_EQ(minute, expected.tm_min);
  EXPECT_LT(hundredths, 100);
}

}  // namespace
