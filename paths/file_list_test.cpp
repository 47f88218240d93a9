// The file list reader in whole runs on the scripted DOS machine: lists are
// files in the current directory C:\WORK\SUB, and the specs they yield are
// seen in the searches that the run makes for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/scripted/scripted_machine.h"

namespace {

const std::string totals_line =
    "\r\nTotal found: 0; redated: 0   (Type REDAT /? if you need syntax info)\r\n";
const std::string too_long_line = "Filespec too long in file list!  Closing file list.\r\n";
const std::string here = "C:\\WORK\\SUB\\";

// The list is the one file in the machine unless a test adds more, so specs that name other files
// find nothing and the totals stay at 0. The command tail ends in a carriage return, as DOS passes
// it.
ScriptedMachine machine_with_list(const std::string& content, const std::string& name = "LIST") {
  ScriptedMachine machine;
  machine.add_directory("C:\\WORK\\SUB");
  machine.current_directories['C'] = "WORK\\SUB";
  machine.add(here + name, attr_archive, 0x0021, 0, 0, content);
  machine.command_tail = "@" + name + "\r";
  return machine;
}

// The paths of the searches for files, without the searches that test
// whether a path names a directory (those add \*.* to the path).
std::vector<std::string> searched_specs(const ScriptedMachine& machine) {
  const std::string prefix = "find_first ";
  const std::string attributes = " 06";
  std::vector<std::string> specs;
  for (std::string line : machine.calls) {
    if (line.rfind(prefix, 0) != 0) continue;
    size_t error = line.find(" -> error ");
    // A failed search has its error logged behind the attributes. It is cut off first, so that the
    // attributes are at the end of the line whether or not the search found something.
    if (error != std::string::npos) line.resize(error);
    if (line.size() < prefix.size() + attributes.size() ||
        line.compare(line.size() - attributes.size(), attributes.size(), attributes) != 0) {
      continue;
    }
    std::string path = line.substr(prefix.size(), line.size() - prefix.size() - attributes.size());
    // This also drops a real search for *.* in a directory, so a list used with this helper should
    // not hold a spec that ends that way.
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, "\\*.*") == 0) continue;
    specs.push_back(path);
  }
  return specs;
}

int count_lines_starting(const ScriptedMachine& machine, const std::string& start) {
  int count = 0;
  for (const std::string& line : machine.calls) {
    if (line.rfind(start, 0) == 0) ++count;
  }
  return count;
}

struct ListCase {
  const char* label;
  std::string content;
  std::vector<std::string> specs;  // as searched
  std::string printed;             // standard output before the totals
};

// Fills the path with directories of eight letters, then closes the gap with one shorter directory
// of Z's. For 79 and F.TXT, seven full directories reach 66 characters, and the remaining 8 become
// seven Z's and a backslash. For 80 an eighth full directory fits exactly and no gap is left.
std::string absolute_of_length(size_t length, const std::string& tail) {
  std::string path = "C:\\";
  while (path.size() + tail.size() + 9 <= length) path += "ABCDEFGH\\";
  size_t rest = length - path.size() - tail.size();
  // A gap of one has room for a backslash but not for a name before it, so such a length is
  // reported as a test failure.
  if (rest == 1) {
    ADD_FAILURE() << "no path of length " << length;
  } else if (rest > 1) {
    path += std::string(rest - 1, 'Z') + "\\";
  }
  return path + tail;
}

TEST(FileList, BytesToSpecs) {
  // These two lie on both sides of the limit: 79 characters are stored whole, while the 80th makes
  // the reader close the list.
  const std::string spec_79 = absolute_of_length(79, "F.TXT");
  const std::string spec_80 = absolute_of_length(80, "F.TXT");
  const std::vector<ListCase> cases = {
      {"empty list", "", {}, ""},
      {"separators only", " \r\n\t\x01\r\n", {}, ""},
      {"last spec without a line end", "A.TXT\r\nB.TXT", {here + "A.TXT", here + "B.TXT"}, ""},
      {"1Ah in the middle", "A.TXT\x1A B.TXT\r\n", {here + "A.TXT"}, ""},
      {"1Ah right behind a spec", "A.TXT\x1A", {here + "A.TXT"}, ""},
      {"comment after a spec", "A.TXT ;B.TXT C.TXT\r\nD.TXT\r\n", {here + "A.TXT", here + "D.TXT"},
       ""},
      {"tab ends a comment", ";B.TXT\tC.TXT ;D\r\n", {here + "C.TXT"}, ""},
      {"comment at the end of the list", "A.TXT ;rest", {here + "A.TXT"}, ""},
      {"notice as written", ":Hello, a/b; \x81 z\r\nA.TXT\r\n", {here + "A.TXT"},
       "Notice:  Hello, a/b; \x81 z\r\n"},
      {"bare colon", ":\r\nA.TXT", {here + "A.TXT"}, "Notice:  \r\n"},
      {"tab ends a notice", ":one\ttwo.txt", {here + "TWO.TXT"}, "Notice:  one\r\n"},
      {"notice at the end of the list", "A.TXT :bye", {here + "A.TXT"}, "Notice:  bye\r\n"},
      {"semicolon and colon inside a spec", "A;B.TXT D:\\X.TXT\r\n",
       {here + "A;B.TXT", "D:\\X.TXT"}, ""},
      {"quoted spec with blanks", "\"A ;B :C\"\r\n", {here + "A ;B :C"}, ""},
      {"tab ends a quoted spec", "\"A B\tC.TXT\r\n", {here + "A B", here + "C.TXT"}, ""},
      {"closing quote ends the filespec", "\"A B\"C", {here + "A B", here + "C"}, ""},
      {"quote inside a spec is ordinary", "A\"B\r\n", {here + "A\"B"}, ""},
      {"empty quotes stay in quoted mode", "\"\" ;X :Y\"Z\r\n", {here + " ;X :Y", here + "Z"},
       ""},
      {"79 characters", spec_79 + "\r\n", {spec_79}, ""},
      {"80 characters close the list", "A.TXT " + spec_80 + " B.TXT\r\n", {here + "A.TXT"},
       too_long_line},
      {"upper case and backslashes", "c:/data/a.txt sub/b\r\n", {"C:\\DATA\\A.TXT", here + "SUB\\B"},
       ""},
      {"name without a dot", "FOO\r\n", {here + "FOO"}, ""},
      {"@ has no meaning", "@X\r\n", {here + "@X"}, ""},
  };
  // Each case gets a machine of its own, so the call log holds the searches of one run and the
  // counts of opens and closes start at zero.
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedMachine machine = machine_with_list(c.content);
    EXPECT_EQ(run_scripted_program(machine), 0) << machine.err;
    EXPECT_EQ(searched_specs(machine), c.specs);
    EXPECT_EQ(machine.out, c.printed + totals_line);
    EXPECT_EQ(machine.err, "");
    EXPECT_EQ(count_lines_starting(machine, "open_file C:\\WORK\\SUB\\LIST 20"), 1);
    // One close is expected on every way out of the list: the end of the data, the 1Ah marker, and
    // a spec that is too long.
    EXPECT_EQ(count_lines_starting(machine, "close_file "), 1);
  }
}

TEST(FileList, ReadInBlocksOf4096Bytes) {
  struct BlockCase {
    size_t blanks_before;  // then the filespec ABCD and nothing else
    int reads;
  };
  // The number of reads follows from the end marker. 4091 blanks and ABCD make 4095 bytes, which
  // leaves one place for the marker, so a single read is enough. 9004 bytes take two full blocks
  // and a short third one of 812 bytes.
  const std::vector<BlockCase> cases = {
      {0, 1},
      {4091, 1},     // 4095 bytes
      {4092, 2},     // exactly 4096 bytes: the second read returns nothing
      {4094, 2},     // the filespec crosses the end of the first block
      {8188, 3},     // exactly 8192 bytes
      {9000, 3},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.blanks_before);
    ScriptedMachine machine = machine_with_list(std::string(c.blanks_before, ' ') + "ABCD");
    EXPECT_EQ(run_scripted_program(machine), 0);
    EXPECT_EQ(searched_specs(machine), std::vector<std::string>{here + "ABCD"});
    EXPECT_EQ(machine.count_calls(DosCall::read_file), c.reads);
  }
}

TEST(FileList, ListThatCannotBeOpenedIsReportedAndSkipped) {
  ScriptedMachine machine;
  machine.add("C:\\WORK\\SUB\\A.TXT");
  machine.current_directories['C'] = "WORK\\SUB";
  machine.command_tail = "@missing a.txt\r";
  EXPECT_EQ(run_scripted_program(machine), 0);
  // The name is printed after normalization, with its directory and in upper case, but without .*
  // because a list name must match exactly as given.
  const std::string opening = "Unable to open file list:  C:\\WORK\\SUB\\MISSING\r\n";
  EXPECT_EQ(machine.out.substr(0, opening.size()), opening);
  EXPECT_NE(machine.out.find("a.txt"), std::string::npos);
  EXPECT_EQ(machine.err, "");
  // The failed list does not stop the run: the next argument is still searched, and the exit code
  // stays 0.
  EXPECT_EQ(searched_specs(machine), std::vector<std::string>{here + "A.TXT"});
}

TEST(FileList, ReadFailureEndsTheRun) {
  ScriptedMachine machine = machine_with_list("A.TXT\r\n");
  machine.fail_call(DosCall::read_file, dos_error::general_failure);
  EXPECT_EQ(run_scripted_program(machine), 19);
  EXPECT_EQ(machine.err, "\r\nError:  Problem reading from file list!");
  // The run ends inside the first read, before a spec exists, so neither a search nor the totals
  // line may appear.
  EXPECT_EQ(machine.out, "");
  EXPECT_TRUE(searched_specs(machine).empty());
}

TEST(FileList, ReadFailureInALaterBlock) {
  // The first block holds A.TXT and 4091 blanks. The blank behind the name completes the spec, so
  // it is searched before the second block is requested and the failure strikes.
  ScriptedMachine machine = machine_with_list("A.TXT" + std::string(4096, ' ') + "B.TXT");
  machine.fail_call(DosCall::read_file, dos_error::general_failure, 2);
  EXPECT_EQ(run_scripted_program(machine), 19);
  EXPECT_EQ(searched_specs(machine), std::vector<std::string>{here + "A.TXT"});
  const std::string message = "\r\nError:  Problem reading from file list!";
  ASSERT_GE(machine.err.size(), message.size());
  // Compares just the end of the error stream, so output from the search that ran before the
  // failure does not matter here.
  EXPECT_EQ(machine.err.substr(machine.err.size() - message.size()), message);
}

TEST(FileList, ListNamedTwiceIsReadTwiceFromItsStart) {
  // The first reading ends at the too-long spec in the middle of the block;
  // the second must not go on from there.
  ScriptedMachine machine =
      machine_with_list("A.TXT " + std::string(80, 'L') + " B.TXT\r\n");
  machine.command_tail = "@LIST @LIST\r";
  EXPECT_EQ(run_scripted_program(machine), 0);
  // B.TXT is still unread in the buffer when the first reading closes the list. It would appear
  // here if opening the list again did not force a new read.
  EXPECT_EQ(searched_specs(machine), (std::vector<std::string>{here + "A.TXT", here + "A.TXT"}));
  EXPECT_EQ(machine.out, too_long_line + too_long_line + totals_line);
  EXPECT_EQ(machine.count_calls(DosCall::open_file), 2);
  EXPECT_EQ(machine.count_calls(DosCall::close_file), 2);
}

TEST(FileList, SpecsOfAListRunAndTheCommandLineGoesOn) {
  // The list holds the name in lower case and the file is stored in upper case, so the match also
  // depends on the reader's conversion.
  ScriptedMachine machine = machine_with_list("a.txt\r\n");
  machine.add(here + "A.TXT");
  machine.add(here + "B.TXT");
  machine.command_tail = "@LIST B.TXT\r";
  EXPECT_EQ(run_scripted_program(machine), 0);
  // The order shows that the list's specs are worked off before the next argument of the command
  // line is taken up.
  EXPECT_EQ(searched_specs(machine), (std::vector<std::string>{here + "A.TXT", here + "B.TXT"}));
  EXPECT_NE(machine.out.find("a.txt"), std::string::npos);
  EXPECT_NE(machine.out.find("b.txt"), std::string::npos);
}

TEST(FileList, RefusedSpecEndsTheRunWithTheNormalizationMessage) {
  // Thirteen characters without a dot. List mode adds no .*, so it is the bare name that exceeds
  // the limit of 12.
  ScriptedMachine machine = machine_with_list("ABCDEFGHIJKLM\r\n");
  EXPECT_EQ(run_scripted_program(machine), 16);
  EXPECT_EQ(machine.err, "\r\nError:  Filename longer than 12 characters!\r\n");
}

}  // namespace
