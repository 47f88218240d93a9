// Start-up on the scripted DOS machine: the DOS version, the stack and the
// program's own block, the two blocks asked for after the scan, and the page
// length taken from the screen height.
#include <gtest/gtest.h>

#include <string>

#include "dos/scripted/scripted_machine.h"
#include "run/run_state.h"

namespace {

const std::string not_enough_memory = "\r\nError:  Not enough memory!\r\n";

// A machine whose current directory C:\WORK holds one file, so that a
// normal run lists something.
ScriptedMachine machine_with(const std::string& command_text) {
  ScriptedMachine machine;
  machine.add("C:\\WORK\\NOTES.TXT", attr_archive, 0x2475, 0x48A0, 1234);
  machine.current_directories['C'] = "WORK";
  machine.command_tail = command_text + "\r";
  return machine;
}

struct VersionCase {
  uint16_t version;
  bool refused;
};

class StartUpVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StartUpVersion, RefusesDosTwoOnStandardOutputWithExitCodeZero) {
  const VersionCase& c = GetParam();
  ScriptedMachine machine = machine_with("");
  machine.version = c.version;
  machine.stdout_is_console = false;  // the message goes there all the same
  int exit_code = run_scripted_program(machine);
  EXPECT_EQ(exit_code, 0);
  if (c.refused) {
    EXPECT_EQ(machine.out, "\r\nError:  Requires DOS version 3 or better!\r\n");
    EXPECT_EQ(machine.err, "");
    EXPECT_EQ(machine.count_calls(DosCall::force_duplicate), 0);
    EXPECT_EQ(machine.count_calls(DosCall::resize_memory), 0);
  } else {
    EXPECT_EQ(run_state.dos_version, c.version);
    EXPECT_NE(machine.out.find("notes.txt"), std::string::npos) << machine.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, StartUpVersion,
                         ::testing::Values(VersionCase{0x0100, true}, VersionCase{0x0200, true},
                                           VersionCase{0x02FF, true}, VersionCase{0x0300, false},
                                           VersionCase{0x031F, false},
                                           VersionCase{0x0616, false}));

// Each way of running short of memory, with the switches that matter.
struct MemoryCase {
  const char* name;
  std::string command_text;
  uint16_t initial_stack_top = 0xFFFE;
  bool resize_succeeds = true;
  uint32_t free_paragraphs = 0xA000;
  int failing_allocation = 0;  // n-th Allocate Memory made to fail; 0: none
  bool fails;
};

class StartUpMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(StartUpMemory, EndsWithNotEnoughMemoryOnTheErrorStream) {
  const MemoryCase& c = GetParam();
  ScriptedMachine machine = machine_with(c.command_text);
  machine.initial_stack_top = c.initial_stack_top;
  machine.resize_succeeds = c.resize_succeeds;
  machine.free_paragraphs = c.free_paragraphs;
  if (c.failing_allocation != 0) {
    machine.fail_call(DosCall::allocate_memory, dos_error::not_enough_memory,
                      c.failing_allocation);
  }
  int exit_code = run_scripted_program(machine);
  if (c.fails) {
    EXPECT_EQ(exit_code, 17);
    EXPECT_EQ(machine.err, not_enough_memory);
    EXPECT_EQ(machine.out, "");
    EXPECT_TRUE(machine.stdout_duplicated_to_stderr);
  } else {
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(machine.err, "");
    EXPECT_NE(machine.out.find("notes.txt"), std::string::npos) << machine.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpMemory,
    ::testing::Values(
        MemoryCase{"StackTopBelowLimit", "", 0x3008, true, 0xA000, 0, true},
        MemoryCase{"StackTopAtLimit", "", 0x3009, true, 0xA000, 0, false},
        MemoryCase{"ResizeRefused", "", 0xFFFE, false, 0xA000, 0, true},
        MemoryCase{"ListBufferJustFits", "", 0xFFFE, true, 0x100, 0, false},
        MemoryCase{"ListBufferDoesNotFit", "", 0xFFFE, true, 0xFF, 0, true},
        MemoryCase{"ListBufferRefused", "", 0xFFFE, true, 0xA000, 1, true},
        // Without /S no tree buffer is asked for, so 4 KB are enough.
        MemoryCase{"BothBuffersJustFit", "/S", 0xFFFE, true, 0x1100, 0, false},
        MemoryCase{"TreeBufferDoesNotFit", "/S", 0xFFFE, true, 0x10FF, 0, true},
        MemoryCase{"TreeBufferRefused", "/S", 0xFFFE, true, 0xA000, 1, true},
        MemoryCase{"ListBufferRefusedAfterTree", "/S", 0xFFFE, true, 0xA000, 2, true},
        // The value and conflict checks of the user's stamps come after the
        // allocation.
        MemoryCase{"BeforeTheDateChecks", "/S /D:13-45-98", 0xFFFE, true, 0x800, 0, true},
        MemoryCase{"BeforeTheConflictChecks", "/S /D /CD=NOTES.TXT", 0xFFFE, true, 0x800, 0,
                   true}),
    [](const ::testing::TestParamInfo<MemoryCase>& param_info) { return std::string(param_info.param.name); });

TEST(StartUpBuffers, ListBufferAlwaysTreeBufferOnlyWithRecursion) {
  struct Case {
    std::string command_text;
    int allocations;
    bool tree_buffer;
  };
  const Case cases[] = {{"", 1, false}, {"*.TXT", 1, false}, {"/S", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_text);
    ScriptedMachine machine = machine_with(c.command_text);
    ASSERT_EQ(run_scripted_program(machine), 0);
    EXPECT_EQ(machine.count_calls(DosCall::allocate_memory), c.allocations);
    EXPECT_NE(run_state.list_buffer.reference, 0u);
    EXPECT_EQ(run_state.list_pos, 0x2000);
    EXPECT_EQ(run_state.tree_buffer.reference != 0, c.tree_buffer);
  }
}

// The memory is asked for only once the whole line is scanned, so a help
// request or a syntax error later on the line wins.
TEST(StartUpBuffers, HelpAndSyntaxErrorsOnTheLineWinOverMissingMemory) {
  struct Case {
    std::string command_text;
    std::string expected_in_err;
  };
  const Case cases[] = {
      {"/S /?", "Syntax:\r\nREDAT  filespec [switches]\r\n"},
      {"/S \"\"", "\r\nError in filespec!\r\n"},
      {"/S /M?", "REDAT /M:x  -- select lines per page (More)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_text);
    ScriptedMachine machine = machine_with(c.command_text);
    machine.free_paragraphs = 0x10;
    EXPECT_EQ(run_scripted_program(machine), 16);
    EXPECT_NE(machine.err.find(c.expected_in_err), std::string::npos) << machine.err;
    EXPECT_EQ(machine.err.find("memory"), std::string::npos) << machine.err;
    EXPECT_EQ(machine.count_calls(DosCall::allocate_memory), 0);
  }
}

TEST(StartUpScreen, DefaultPageIsTheScreenRowsLessTwo) {
  struct Case {
    uint8_t screen_rows;  // 0: no video state service
    uint8_t default_page;
  };
  const Case cases[] = {{25, 23}, {43, 41}, {50, 48}, {0, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.screen_rows));
    ScriptedMachine machine = machine_with("NOTHING.HERE /M");
    machine.screen_rows = c.screen_rows;
    ASSERT_EQ(run_scripted_program(machine), 0);
    EXPECT_EQ(run_state.default_page, c.default_page);
    // /M without a value takes the default page.
    EXPECT_EQ(run_state.page_lines, c.default_page);
  }
}

}  // namespace
