// Changing one file: the DOS steps and their order, the error report, and the
// prompt with its answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "run/test_support.h"

namespace {

using test_support::dos_date;
using test_support::dos_time;

using test_support::report_lines;

// In DOS encoding these are the hex words seen in the expected calls: 246F and 48A0 for the found
// stamp, 24C1 and 6000 for the new one. For example 1998-06-01 is (18 << 9) | (6 << 5) | 1 =
// 24C1h.
constexpr DosDate notes_date = dos_date(1998, 3, 15);
constexpr DosTime notes_time = dos_time(9, 5, 0);
constexpr DosDate new_date = dos_date(1998, 6, 1);
constexpr DosTime new_time = dos_time(12, 0, 0);

const char* const notes_path = "C:\\WORK\\NOTES.TXT";
const char* const readme_path = "C:\\WORK\\README.TXT";

const std::string notes_found = "  notes.txt     Sun  3-15-1998   9:05:00 am";
const std::string readme_found = "  readme.txt    Fri  5-02-1997   2:31:58 pm";
const std::string to_new_stamp = "  -->  Mon  6-01-1998  12:00:00 pm";
const std::string prompt = " [Yes No All Quit] ";
// The same 19 backspaces, blanks and backspaces that wipe the prompt. It is built from counts
// here, so a wrong length in the program's own string would show up.
const std::string erase = std::string(19, '\b') + std::string(19, ' ') + std::string(19, '\b');


// The attributes of NOTES.TXT can be chosen, so that a test can start from a read-only, hidden or
// system file. README.TXT is read-only in every test.
ScriptedMachine work_machine(const std::string& arguments, uint8_t notes_attribute = attr_archive) {
  ScriptedMachine m;
  m.add("C:\\AUTOEXEC.BAT", attr_archive, dos_date(1998, 1, 5), dos_time(8, 0, 0), 187);
  m.add(notes_path, notes_attribute, notes_date, notes_time, 1234);
  m.add(readme_path, attr_archive | attr_read_only, dos_date(1997, 5, 2), dos_time(14, 31, 58), 512);
  m.current_directories['C'] = "WORK";
  m.command_tail = arguments + "\r";
  return m;
}

// The calls that change a file, in order.
std::vector<std::string> change_calls(const ScriptedMachine& m) {
  std::vector<std::string> calls;
  for (const std::string& call : m.calls) {
    // Each kind ends with a blank and is matched at the start of the call only. An injected
    // failure stays visible, since its " -> error" suffix is part of the recorded text.
    for (const char* kind : {"set_attributes ", "open_file ", "set_file_date_time ", "close_file "}) {
      if (call.rfind(kind, 0) == 0) calls.push_back(call);
    }
  }
  return calls;
}

TEST(StampFile, StepsRunInOrderAndOnlyThoseAskedFor) {
  struct Case {
    const char* arguments;
    std::vector<std::string> calls;
    uint8_t attribute;
    DosDate date;
    DosTime time;
    std::string stamp_after_arrow;
  };
  // NOTES.TXT starts with 21h here. Each list begins by clearing to 00 and ends by writing the
  // final byte: /A-R+H turns 21h into 22h, /A+S into 25h, and without /A the found 21h returns.
  // The 22 after open_file is the open mode, not an attribute.
  const Case cases[] = {
      {"NOTES.TXT /D:6-1-1998 /T:12:00 /A-R+H",
       {"set_attributes C:\\WORK\\NOTES.TXT 00", "open_file C:\\WORK\\NOTES.TXT 22",
        "set_file_date_time 5 6000 24C1", "close_file 5", "set_attributes C:\\WORK\\NOTES.TXT 22"},
       0x22, new_date, new_time, "  -->  Mon  6-01-1998  12:00:00 pm"},
      // Only attributes: no file is opened; the stamp shown is unchanged.
      {"NOTES.TXT /A+S",
       {"set_attributes C:\\WORK\\NOTES.TXT 00", "set_attributes C:\\WORK\\NOTES.TXT 25"},
       0x25, notes_date, notes_time, "  -->  Sun  3-15-1998   9:05:00 am"},
      // Only a date: the found time is written back.
      {"NOTES.TXT /D:6-1-1998",
       {"set_attributes C:\\WORK\\NOTES.TXT 00", "open_file C:\\WORK\\NOTES.TXT 22",
        "set_file_date_time 5 48A0 24C1", "close_file 5", "set_attributes C:\\WORK\\NOTES.TXT 21"},
       0x21, new_date, notes_time, "  -->  Mon  6-01-1998   9:05:00 am"},
      // Only a time: the found date is written back.
      {"NOTES.TXT /T:12:00",
       {"set_attributes C:\\WORK\\NOTES.TXT 00", "open_file C:\\WORK\\NOTES.TXT 22",
        "set_file_date_time 5 6000 246F", "close_file 5", "set_attributes C:\\WORK\\NOTES.TXT 21"},
       0x21, notes_date, new_time, "  -->  Sun  3-15-1998  12:00:00 pm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Read-only: "clear" must come before "open", which DOS would refuse.
    ScriptedMachine m = work_machine(c.arguments, attr_archive | attr_read_only);
    EXPECT_EQ(run_scripted_program(m), 0);
    // The whole list is compared, so an extra call fails the test as well as a missing or
    // misplaced one.
    EXPECT_EQ(change_calls(m), c.calls);
    const ScriptedEntry* notes = m.entry(notes_path);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->attribute, c.attribute);
    EXPECT_EQ(notes->date, c.date);
    EXPECT_EQ(notes->time, c.time);
    EXPECT_EQ(m.out, report_lines({"", "C:\\WORK\\", notes_found + c.stamp_after_arrow, "",
                             "Files found: 1; redated: 1 in C:\\WORK\\", "", "Total found: 1; redated: 1"}));
    EXPECT_EQ(m.err, "");
  }
}

// The search has to find hidden and system files too, and the final attribute write has to bring
// back all three bits that the clearing step removed.
TEST(StampFile, HiddenAndSystemFilesAreChangedAndKeepTheirBits) {
  ScriptedMachine m = work_machine("NOTES.TXT /D:6-1-1998", attr_hidden | attr_system | attr_read_only);
  EXPECT_EQ(run_scripted_program(m), 0);
  EXPECT_EQ(m.entry(notes_path)->attribute, attr_hidden | attr_system | attr_read_only);
  EXPECT_EQ(m.entry(notes_path)->date, new_date);
}

TEST(StampFile, FailedStepIsReportedOnTheFilesLineAndTheRunGoesOn) {
  struct Case {
    const char* step;
    DosCall call;
    int nth;  // among the calls of that kind on NOTES.TXT
    DosError error;
    DosDate date_after;  // "redat" has already run when "close" or "fix_attr" fails
    DosTime time_after;
    bool handle_left_open;
  };
  // "clear" and "fix_attr" are the same DOS call, told apart by their number: the first and the
  // second on this file. The call that puts the attributes back after a failed "fix_attr" is the
  // third and succeeds. Error 65535 checks that the code is printed unsigned.
  const Case cases[] = {
      {"clear", DosCall::set_attributes, 1, 5, notes_date, notes_time, false},
      {"open", DosCall::open_file, 1, 32, notes_date, notes_time, false},
      {"redat", DosCall::set_file_date_time, 1, 19, notes_date, notes_time, false},
      {"close", DosCall::close_file, 1, 6, new_date, new_time, true},
      {"fix_attr", DosCall::set_attributes, 2, 65535, new_date, new_time, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ScriptedMachine m = work_machine("*.TXT /D:6-1-1998 /T:12:00 /A+H", attr_archive | attr_system);
    // The path limits the failure to NOTES.TXT, so README.TXT shows that the next file is still
    // handled normally.
    m.fail_call(c.call, c.error, c.nth, notes_path);
    EXPECT_EQ(run_scripted_program(m), 0);

    // The line up to the stamp is on standard output, all the rest on
    // standard error.
    EXPECT_EQ(m.out, report_lines({"", "C:\\WORK\\"}) + notes_found);
    // NOTES.TXT counts as found but not as redated, even where its new date was already written
    // before the failure.
    EXPECT_EQ(m.err, report_lines({"  DOS error " + std::to_string(c.error) + " dec on \"" + c.step + "\"",
                             readme_found + to_new_stamp, "", "Files found: 2; redated: 1 in C:\\WORK\\", "",
                             "Total found: 2; redated: 1"}));

    const ScriptedEntry* notes = m.entry(notes_path);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->attribute, attr_archive | attr_system) << "the found attributes are put back";
    EXPECT_EQ(notes->date, c.date_after);
    EXPECT_EQ(notes->time, c.time_after);
    // When the close itself fails, the handle stays open on the machine. In the other cases it was
    // never opened or has been closed.
    EXPECT_EQ(m.open_files.size(), c.handle_left_open ? 1u : 0u);
    EXPECT_EQ(m.entry(readme_path)->attribute, attr_archive | attr_hidden | attr_read_only);
    EXPECT_EQ(m.entry(readme_path)->date, new_date);
  }
}

// The error return after a failed date step has its own close. Without it every such file would
// use up one handle, and a long run would run out of them.
TEST(StampFile, HandleIsClosedAfterAFailedRedat) {
  ScriptedMachine m = work_machine("NOTES.TXT /D:6-1-1998");
  m.fail_call(DosCall::set_file_date_time, 5);
  EXPECT_EQ(run_scripted_program(m), 0);
  std::vector<std::string> calls = change_calls(m);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1], "open_file C:\\WORK\\NOTES.TXT 22");
  EXPECT_EQ(calls[2], "set_file_date_time 5 48A0 24C1 -> error 5");
  EXPECT_EQ(calls[3], "close_file 5");
  EXPECT_TRUE(m.open_files.empty());
}

// The two streams are joined as they would appear on a screen, where the error continues the
// file's own line.
TEST(StampFile, WorkedErrorLineOnClear) {
  ScriptedMachine m = work_machine("NOTES.TXT /A+R");
  m.fail_call(DosCall::set_attributes, 5);
  EXPECT_EQ(run_scripted_program(m), 0);
  EXPECT_EQ(m.out + m.err,
            report_lines({"", "C:\\WORK\\", "  notes.txt     Sun  3-15-1998   9:05:00 am  DOS error 5 dec on \"clear\"",
                    "", "Files found: 1; redated: 0 in C:\\WORK\\", "", "Total found: 1; redated: 0"}));
  // The clearing step failed, so the file still has its archive bit and did not gain the read-only
  // bit asked for.
  EXPECT_EQ(m.entry(notes_path)->attribute, attr_archive);
}

// A prompted run over NOTES.TXT and README.TXT: everything goes to the error
// stream, since /P makes it so at start-up.
TEST(StampFilePrompt, AnswersDecideFileByFile) {
  struct Case {
    const char* name;
    // These keys wait in the keyboard buffer before the prompt appears, while those in answers are
    // delivered when the program waits for a key.
    std::vector<uint16_t> typed_ahead;
    std::vector<uint16_t> answers;
    bool notes_changed;
    bool readme_changed;
    int prompts;
  };
  // Unknown keys neither answer nor print anything, so that case has the same output as a plain
  // "n" and "y". After "a" the second file shows no prompt. In the last case a typed-ahead "n"
  // would leave NOTES.TXT unchanged if it were read.
  const Case cases[] = {
      {"y y", {}, {key_of('y'), key_of('y')}, true, true, 2},
      {"Y N", {}, {key_of('Y'), key_of('N')}, true, false, 2},
      {"n Y", {}, {key_of('n'), key_of('Y')}, false, true, 2},
      {"n N", {}, {key_of('n'), key_of('N')}, false, false, 2},
      {"other keys ignored",
       {},
       {key_enter, key_escape, key_of(' '), key_up_arrow, key_of('x'), key_of('n'), key_enter, key_of('y')},
       false,
       true,
       2},
      {"a", {}, {key_of('a')}, true, true, 1},
      {"A", {}, {key_of('A')}, true, true, 1},
      {"typed ahead discarded", {key_of('n'), key_of('q')}, {key_of('y'), key_of('y')}, true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMachine m = work_machine("*.TXT /D:6-1-1998 /T:12:00 /P");
    m.typed_ahead.assign(c.typed_ahead.begin(), c.typed_ahead.end());
    m.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(run_scripted_program(m), 0);

    // A refused file still shows its prompt and erasure, then ends without an arrow. The
    // backspaces are part of the captured text, so they are expected in it.
    auto line = [&](const std::string& found, bool changed, bool prompted) {
      return found + (prompted ? prompt + erase : "") + (changed ? to_new_stamp : "");
    };
    int changed = (c.notes_changed ? 1 : 0) + (c.readme_changed ? 1 : 0);
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(m.err, report_lines({"", "C:\\WORK\\", line(notes_found, c.notes_changed, true),
                             line(readme_found, c.readme_changed, c.prompts == 2), "",
                             "Files found: 2; redated: " + std::to_string(changed) + " in C:\\WORK\\", "",
                             "Total found: 2; redated: " + std::to_string(changed)}));
    EXPECT_EQ(m.entry(notes_path)->date, c.notes_changed ? new_date : notes_date);
    EXPECT_EQ(m.entry(readme_path)->date == new_date, c.readme_changed);
    // Every scripted answer must have been used; a left-over key would mean that a prompt was
    // skipped.
    EXPECT_TRUE(m.answers.empty());
  }
}

// "All" is held in run state and not per directory or filespec, so one answer must cover a
// subdirectory and a second filespec in another directory.
TEST(StampFilePrompt, AllCoversEveryLaterDirectoryAndFilespec) {
  ScriptedMachine m = work_machine("*.TXT C:\\AUTOEXEC.BAT /S /D:6-1-1998 /Q");
  m.add("C:\\WORK\\SUB\\DEEP.TXT", attr_archive, notes_date, notes_time, 10);
  m.answers = {key_of('a')};
  EXPECT_EQ(run_scripted_program(m), 0);
  size_t prompts = 0;
  // Searching on from the last hit counts the prompts in the whole output.
  for (size_t at = m.err.find(prompt); at != std::string::npos; at = m.err.find(prompt, at + 1)) ++prompts;
  EXPECT_EQ(prompts, 1u);
  for (const char* path : {notes_path, readme_path, "C:\\WORK\\SUB\\DEEP.TXT", "C:\\AUTOEXEC.BAT"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(m.entry(path)->date, new_date);
  }
  // Two files in WORK, one in SUB and one in the root make 4, added up over three directory
  // summaries.
  EXPECT_NE(m.err.find("Total found: 4; redated: 4\r\n"), std::string::npos);
}

// Quitting ends the whole run: README.TXT and the second filespec are never reached. The file at
// the prompt counts as found, since it was listed before the question.
TEST(StampFilePrompt, QuitAtTheFirstFileEndsWithItsSummaryAndTheTotals) {
  for (uint16_t key : {key_of('q'), key_of('Q')}) {
    SCOPED_TRACE(static_cast<char>(key));
    ScriptedMachine m = work_machine("*.TXT C:\\AUTOEXEC.BAT /D:6-1-1998 /T:12:00 /P");
    // Enter comes first to show that it does not count as an answer and the prompt goes on
    // waiting.
    m.answers = {key_enter, key};
    EXPECT_EQ(run_scripted_program(m), 0);
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(m.err, report_lines({"", "C:\\WORK\\", notes_found + prompt + erase, "",
                             "Files found: 1; redated: 0 in C:\\WORK\\", "", "Total found: 1; redated: 0"}));
    // The question comes before the attributes are cleared, so quitting leaves no half-changed
    // file behind.
    EXPECT_EQ(change_calls(m), std::vector<std::string>{});
    EXPECT_EQ(m.entry(notes_path)->date, notes_date);
  }
}

// Without a change to confirm, stamp_file() returns before it asks. The report also stays on
// standard output here, unlike in a prompted run that changes files.
TEST(StampFilePrompt, ListingNeverPrompts) {
  ScriptedMachine m = work_machine("*.TXT /P");
  EXPECT_EQ(run_scripted_program(m), 0);
  EXPECT_EQ(m.err, "");
  EXPECT_EQ(m.out.find(prompt), std::string::npos);
  // No key may be read, or a plain listing would wait for the keyboard.
  EXPECT_EQ(m.keys_read, 0);
}

}  // namespace
