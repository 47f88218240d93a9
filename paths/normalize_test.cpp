// Path normalization on the scripted DOS machine: the results for the usual
// kinds of filespec, the limit of every step, and putting names back after
// the directory part.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "paths/paths.h"
#include "run/run_state.h"

namespace {

// Negative, so it cannot be mistaken for one of the exit codes 16, 20 and 21 that the tables
// expect.
constexpr int completed = -1;  // normalize_spec returned instead of ending the run

const std::string spammed_message = "\r\nError:  Spammed working buffer!\r\n";
const std::string dots_message = "\r\nError:  Resolving dots in directory name!\r\n";
const std::string too_long_name_message = "\r\nError:  Filename longer than 12 characters!\r\n";

// Current drive C with WORK\SUB as its current directory, D with its root,
// a directory X (not empty) and an empty directory EMPTY in C:\WORK\SUB.
void set_up_drives(ScriptedMachine& machine) {
  machine.add("C:\\WORK\\SUB\\X\\INSIDE.TXT");
  machine.add_directory("C:\\WORK\\SUB\\EMPTY");
  machine.add("C:\\WORK\\SUB\\FOO.TXT");
  machine.add_directory("D:\\");
  // Drives count from 0 for A, so 2 is C. The model of the path step adds 'A' to this number to
  // get the letter.
  machine.current_drive = 2;
  machine.current_directories['C'] = "WORK\\SUB";
  // An empty string means that the root is current. That differs from a drive with no entry here,
  // for which the question itself fails.
  machine.current_directories['D'] = "";
}

struct Flags {
  bool exact_names = false;
  bool list_mode = false;
};

// Runs normalize_spec on `text` as the parser leaves it; returns the exit
// code when the run ends, `completed` otherwise.
int normalize(ScriptedMachine& machine, const std::string& text, Flags flags = {}) {
  // The run state is global, so it is reset first; otherwise flags, last_sep and the pattern of an
  // earlier case would carry over.
  reset_run_state();
  install_scripted_machine(&machine);
  run_state.exact_names = flags.exact_names;
  run_state.list_mode = flags.list_mode;
  std::snprintf(run_state.working_buffer, working_buffer_size, "%s", text.c_str());
  // The scripted machine ends a run by throwing, which lets the test go on and look at the buffer
  // as the refusal left it.
  try {
    normalize_spec();
  } catch (const ScriptedExit& exit) {
    return exit.exit_code;
  }
  return completed;
}

std::string buffer_text() {
  // The length is bounded by the buffer's size, so a text that lost its terminator shows up as a
  // wrong result instead of a read past the end.
  return std::string(run_state.working_buffer,
                     strnlen(run_state.working_buffer, working_buffer_size));
}

// A path of exactly `length` characters: head, directories of up to eight
// letters, tail.
std::string path_of_length(const std::string& head, size_t length, const std::string& tail) {
  size_t middle = length - head.size() - tail.size();
  // The subtraction above wraps when head and tail are already too long, so this comparison must
  // come before middle is used. One leftover character is refused too, as it could hold just a
  // backslash without a name.
  if (length < head.size() + tail.size() || middle == 1) {
    ADD_FAILURE() << "no path of length " << length;
    return "";
  }
  std::string path = head;
  char letter = 'A';
  while (middle > 0) {
    // Takes nine characters, eight letters and a backslash, as long as the remainder can still
    // form a directory. Ten would leave one behind, so it is split into five and five: AAAA\BBBB\.
    // Eleven becomes nine and two.
    size_t unit = (middle >= 11 || middle == 9) ? 9 : (middle == 10 ? 5 : middle);
    path += std::string(unit - 1, letter) + "\\";
    // Neighbouring directories get different letters, so a step that drops or repeats one changes
    // the text visibly.
    letter = static_cast<char>(letter == 'Z' ? 'A' : letter + 1);
    middle -= unit;
  }
  return path + tail;
}

int dos_questions(const ScriptedMachine& machine) {
  return machine.count_calls(DosCall::get_current_drive) +
         machine.count_calls(DosCall::get_current_directory) +
         machine.count_calls(DosCall::find_first);
}

struct NormalizeCase {
  const char* spec;
  Flags flags;
  const char* buffer;
  const char* pattern;
};

TEST(NormalizeSpec, TableOfResults) {
  // The expected texts show how the steps combine. For .. the directory test adds \*.*, giving
  // C:\WORK\SUB\..\*.*, and the dots then remove SUB. For C: the wildcard is added first and the
  // current directory goes in between.
  const std::vector<NormalizeCase> cases = {
      {"*.*", {}, "C:\\WORK\\SUB\\*.*", "*.*"},
      {"FOO", {}, "C:\\WORK\\SUB\\FOO.*", "FOO.*"},
      {"FOO", {.exact_names = true}, "C:\\WORK\\SUB\\FOO", "FOO"},
      {"FOO", {.list_mode = true}, "C:\\WORK\\SUB\\FOO", "FOO"},
      {"FOO.TXT", {}, "C:\\WORK\\SUB\\FOO.TXT", "FOO.TXT"},
      {"FOO.", {}, "C:\\WORK\\SUB\\FOO.", "FOO."},
      {"X", {}, "C:\\WORK\\SUB\\X\\*.*", "*.*"},
      {"X\\", {}, "C:\\WORK\\SUB\\X\\*.*", "*.*"},
      {"\\", {}, "C:\\*.*", "*.*"},
      {"C:", {}, "C:\\WORK\\SUB\\*.*", "*.*"},
      {"D:FOO", {}, "D:\\FOO.*", "FOO.*"},
      {"..", {}, "C:\\WORK\\*.*", "*.*"},
      {"...", {}, "C:\\*.*", "*.*"},
      {"..\\..\\FOO", {}, "C:\\FOO.*", "FOO.*"},
      {"C:\\A\\B\\..\\C", {}, "C:\\A\\C.*", "C.*"},
      {"\\\\SRV\\SH\\F", {}, "\\\\SRV\\SH\\F.*", "F.*"},
      // Edge cases.
      {"EMPTY", {}, "C:\\WORK\\SUB\\EMPTY\\*.*", "*.*"},
      {".FOO", {}, "C:\\WORK\\SUB\\.FOO\\*.*", "*.*"},
      {"\\\\SRV\\SH\\..\\F", {}, "\\\\SRV\\F.*", "F.*"},
      {"\\\\SRV\\SH\\..\\..\\F", {}, "\\\\F.*", "F.*"},
      {"C:\\A\\.\\B.TXT", {}, "C:\\A\\B.TXT", "B.TXT"},
      {"C:\\A\\..B\\C.TXT", {}, "C:\\A\\..B\\C.TXT", "C.TXT"},
      {"ABCDEFGH.TXT", {}, "C:\\WORK\\SUB\\ABCDEFGH.TXT", "ABCDEFGH.TXT"},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.spec);
    ScriptedMachine machine;
    set_up_drives(machine);
    ASSERT_EQ(normalize(machine, c.spec, c.flags), completed) << machine.err;
    EXPECT_EQ(buffer_text(), c.buffer);
    EXPECT_STREQ(run_state.name_pattern, c.pattern);
    // Later replacements write right behind last_sep, so it must point at the final backslash even
    // after dots were removed and the text moved.
    EXPECT_EQ(run_state.working_buffer[run_state.last_sep], '\\');
    EXPECT_EQ(std::string(run_state.working_buffer + run_state.last_sep + 1), c.pattern);
    // At most one question each for the drive, its current directory and the directory test.
    EXPECT_LE(dos_questions(machine), 3);
    EXPECT_EQ(machine.out, "");
    EXPECT_EQ(machine.err, "");
  }
}

TEST(NormalizeSpec, LeadingDotIsADirectoryWithoutSearching) {
  ScriptedMachine machine;
  set_up_drives(machine);
  ASSERT_EQ(normalize(machine, "C:\\.FOO"), completed);
  EXPECT_EQ(buffer_text(), "C:\\.FOO\\*.*");
  // The dot alone decides. The path does not exist on this machine, so a search would have led to
  // a different result.
  EXPECT_EQ(machine.count_calls(DosCall::find_first), 0);
}

TEST(NormalizeSpec, DirectoryTestSearchesForFilesBelowThePath) {
  ScriptedMachine machine;
  set_up_drives(machine);
  ASSERT_EQ(normalize(machine, "EMPTY"), completed);
  std::vector<std::string> searches;
  for (const std::string& line : machine.calls) {
    if (line.rfind("find_first", 0) == 0) searches.push_back(line);
  }
  // Error 18 is "no more files": the path was found but holds no file. The comparison also demands
  // that this is the single search made.
  EXPECT_EQ(searches,
            std::vector<std::string>{"find_first C:\\WORK\\SUB\\EMPTY\\*.* 06 -> error 18"});
}

TEST(NormalizeSpec, SearchFailureOtherThanNoMoreFilesIsNoDirectory) {
  ScriptedMachine machine;
  set_up_drives(machine);
  // X exists and holds a file, so without this failure the result would be X\*.*. Access denied
  // does not prove a directory, and the name gets .* instead.
  machine.fail_call(DosCall::find_first, dos_error::access_denied, 1, "C:\\WORK\\SUB\\X\\*.*");
  ASSERT_EQ(normalize(machine, "X"), completed);
  EXPECT_EQ(buffer_text(), "C:\\WORK\\SUB\\X.*");
}

TEST(NormalizeSpec, UnreadableCurrentDirectoryStartsAtTheRoot) {
  ScriptedMachine machine;
  set_up_drives(machine);  // Q has no current directory: Get Current Directory fails
  // The failed question counts like an empty answer, so the path starts at the root and no message
  // is printed.
  ASSERT_EQ(normalize(machine, "Q:FOO"), completed);
  EXPECT_EQ(buffer_text(), "Q:\\FOO.*");
  EXPECT_STREQ(run_state.name_pattern, "FOO.*");
  EXPECT_EQ(machine.err, "");
}

TEST(NormalizeSpec, NetworkPathAsksForNoDriveOrDirectory) {
  ScriptedMachine machine;
  set_up_drives(machine);
  ASSERT_EQ(normalize(machine, "\\\\SRV\\SH\\F"), completed);
  EXPECT_EQ(machine.count_calls(DosCall::get_current_drive), 0);
  // The two leading backslashes already make the path complete, and putting a drive letter in
  // front would spoil it.
  EXPECT_EQ(machine.count_calls(DosCall::get_current_directory), 0);
}

struct FailureCase {
  const char* label;
  std::string spec;
  int exit_code;         // `completed` when the filespec is accepted
  std::string expected;  // the result when accepted
  bool make_directory = false;  // the filespec names an existing directory
  std::string current_directory = "WORK\\SUB";
};

TEST(NormalizeSpec, LimitsOfEveryStep) {
  // Most of these lengths are chosen so that the finished path has exactly 79 characters: 77 and
  // the drive's 2, 67 and the 12 of C:\WORK\SUB\, 75 and the 4 of \*.*, 76 and the 3 of *.*, 77
  // and the 2 of .*. One character more must be refused.
  const std::string absolute = path_of_length("C:\\", 79, "F.TXT");
  const std::string rooted = path_of_length("\\", 77, "F.TXT");
  const std::string relative = path_of_length("", 67, "F.TXT");
  const std::string directory = path_of_length("C:\\", 75, "DIR");
  const std::string directory_end = path_of_length("C:\\", 76, "");
  const std::string named = path_of_length("C:\\", 77, "FOO");
  // For the dots, n of them need n - 1 backslashes before them. Four dots below C:\WORK\SUB need
  // three but find two, at 7 and 2. The last two cases fix the order of the checks: at 78
  // characters .* no longer fits, so code 20 comes before the name's length can give 16.
  const std::vector<FailureCase> cases = {
      {"79 needing nothing", absolute, completed, absolute},
      {"77 needing the drive", rooted, completed, "C:" + rooted},
      {"78 needing the drive", path_of_length("\\", 78, "F.TXT"), 20, ""},
      {"relative, fits with WORK\\SUB", relative, completed, "C:\\WORK\\SUB\\" + relative},
      {"relative, one too long", path_of_length("", 68, "F.TXT"), 20, ""},
      {"relative below a current directory longer than the buffer", "F.TXT", 20, "", false,
       path_of_length("", 100, "DEEP")},
      {"75 naming a directory", directory, completed, directory + "\\*.*", true},
      {"76 naming a directory", path_of_length("C:\\", 76, "DIR"), 20, "", true},
      {"76 ending in a backslash", directory_end, completed, directory_end + "*.*"},
      {"77 ending in a backslash", path_of_length("C:\\", 77, ""), 20, ""},
      {"77 getting .*", named, completed, named + ".*"},
      {"78 getting .*", path_of_length("C:\\", 78, "FOO"), 20, ""},
      {"dots above the root", "C:\\..", 21, ""},
      {"four dots two levels deep", "....", 21, ""},
      {"three dots one level deep", "C:\\A\\...\\B", 21, ""},
      {"dots above a network server", "\\\\SRV\\SH\\..\\..\\..\\F", 21, ""},
      {"13 characters", "ABCDEFGHIJKLM", 16, ""},
      {"13 characters that fit", path_of_length("C:\\", 77, "ABCDEFGHIJKLM"), 16, ""},
      {"13 characters that do not fit", path_of_length("C:\\", 78, "ABCDEFGHIJKLM"), 20, ""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedMachine machine;
    set_up_drives(machine);
    machine.current_directories['C'] = c.current_directory;
    // A file below the path is enough to make the path itself a directory that the test search can
    // find.
    if (c.make_directory) machine.add(c.spec + "\\INSIDE.TXT");
    int exit_code = normalize(machine, c.spec);
    EXPECT_EQ(exit_code, c.exit_code) << buffer_text();
    // Holds after a refusal too: the buffer must still contain a terminated text, since the steps
    // check the length before they write.
    EXPECT_LT(strnlen(run_state.working_buffer, working_buffer_size),
              static_cast<size_t>(working_buffer_size));
    if (c.exit_code == completed) {
      EXPECT_EQ(buffer_text(), c.expected);
      EXPECT_EQ(machine.err, "");
      continue;
    }
    // Failures go to the error stream alone.
    EXPECT_EQ(machine.out, "");
    switch (c.exit_code) {
      case 20: EXPECT_EQ(machine.err, spammed_message); break;
      case 21: EXPECT_EQ(machine.err, dots_message); break;
      case 16: EXPECT_EQ(machine.err, too_long_name_message); break;
      default: ADD_FAILURE() << "unexpected exit code in the table";
    }
  }
}

enum class PutOperation { pattern, found_name };

struct PutCase {
  const char* label;
  PutOperation operation;
  int directory_length;  // characters up to and including the last backslash
  const char* name;
  int exit_code;
};

TEST(PutNames, ReplaceWhatFollowsTheLastBackslashWithinTheLimit) {
  // The limit covers directory and name together: 67 and 12 give 79 and pass, 68 and 12 or 75 and
  // 5 give 80 and do not. The short names check that no rest of LONGNAME.TXT stays behind them.
  const std::vector<PutCase> cases = {
      {"pattern reaching 79", PutOperation::pattern, 67, "ABCDEFGH.TXT", completed},
      {"pattern reaching 80", PutOperation::pattern, 68, "ABCDEFGH.TXT", 20},
      {"short pattern after a long name", PutOperation::pattern, 20, "A.B", completed},
      {"found name reaching 79", PutOperation::found_name, 67, "ABCDEFGH.TXT", completed},
      {"found name reaching 80", PutOperation::found_name, 75, "A.TXT", 20},
      {"short found name after a long name", PutOperation::found_name, 20, "A", completed},
  };
  for (const PutCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedMachine machine;
    reset_run_state();
    install_scripted_machine(&machine);
    const std::string directory = path_of_length("C:\\", static_cast<size_t>(c.directory_length), "");
    const std::string before = directory + "LONGNAME.TXT";
    std::snprintf(run_state.working_buffer, working_buffer_size, "%s", before.c_str());
    // Read back from the buffer because snprintf may have cut the text: a directory of 75
    // characters and the long name make 87.
    const std::string buffer_before = buffer_text();
    // Set by hand because normalize_spec does not run here. It is the index of the directory's
    // final backslash, one less than the count of characters.
    run_state.last_sep = c.directory_length - 1;
    if (c.operation == PutOperation::pattern) {
      std::snprintf(run_state.name_pattern, name_pattern_size, "%s", c.name);
    } else {
      std::snprintf(find_record().name, sizeof find_record().name, "%s", c.name);
    }
    int exit_code = completed;
    try {
      if (c.operation == PutOperation::pattern) {
        put_pattern();
      } else {
        put_found_name();
      }
    } catch (const ScriptedExit& exit) {
      exit_code = exit.exit_code;
    }
    EXPECT_EQ(exit_code, c.exit_code);
    if (c.exit_code == completed) {
      EXPECT_EQ(buffer_text(), directory + c.name);
      EXPECT_EQ(machine.err, "");
    } else {
      // The length is checked before the copy, so a refused name leaves the old text whole.
      EXPECT_EQ(buffer_text(), buffer_before);  // nothing written
      EXPECT_EQ(machine.err, spammed_message);
      EXPECT_EQ(machine.out, "");
    }
  }
}

TEST(PutNames, FoundNameThatDoesNotFitEndsTheRunWhenTheFileIsChanged) {
  // The directory part has 70 characters: the pattern *.* fits, A.TXT
  // (75) fits, ABCDEFGH.TXT (82) does not.
  const std::string directory = path_of_length("C:\\", 70, "");
  ScriptedMachine machine;
  machine.add(directory + "A.TXT");
  machine.add(directory + "ABCDEFGH.TXT");
  // The date option makes the run change files, and that is when a found name has to be put into
  // the path.
  machine.command_tail = directory + "*.* /D:6-1-98\r";
  int exit_code = run_scripted_program(machine);
  EXPECT_EQ(exit_code, 20);
  const std::string& err = machine.err;
  ASSERT_GE(err.size(), spammed_message.size());
  EXPECT_EQ(err.substr(err.size() - spammed_message.size()), spammed_message);
  // A DOS date keeps the years since 1980 above bit 9, the month above bit 5 and the day below:
  // 18, 6 and 1 give 0x24C1.
  const DosDate june_1_1998 = ((1998 - 1980) << 9) | (6 << 5) | 1;
  EXPECT_EQ(machine.entry(directory + "A.TXT")->date, june_1_1998);
  // The second file keeps the date it was added with, while the first stays changed: the refusal
  // ends the run but takes nothing back.
  EXPECT_EQ(machine.entry(directory + "ABCDEFGH.TXT")->date, 0x0021);
  EXPECT_NE(machine.out.find("a.txt"), std::string::npos);
  for (const std::string& line : machine.calls) {
    // The refusal comes before a DOS call could receive the path that is too long, so the name
    // appears in no logged call.
    EXPECT_EQ(line.find("ABCDEFGH"), std::string::npos) << line;
  }
}

TEST(NormalizeSpec, UnreadableDriveFindsAndPrintsNothingInARun) {
  ScriptedMachine machine;
  set_up_drives(machine);
  machine.command_tail = "Q:FOO\r";
  // The failed search for Q:\FOO.* counts as nothing found, so the run ends normally with its
  // totals.
  EXPECT_EQ(run_scripted_program(machine), 0);
  EXPECT_EQ(machine.out, "\r\nTotal found: 0; redated: 0   (Type REDAT /? if you need syntax info)\r\n");
}

}  // namespace
