// /C, /CD, /CT and /CA (stamps and attributes from a template file) and /A
// (attribute change string).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "run/run_state.h"
#include "run/test_support.h"
#include "switches/switches.h"

namespace {

using test_support::dos_date;
using test_support::dos_time;

using test_support::help_screen;


// Checks the template and attribute switches mostly by running the whole program in a scripted
// C:\WORK, then reading the target's entry, the recorded DOS calls and the error text.
// template_machine builds that directory anew for each row, with the row's arguments as command
// tail. Only the change string test calls attr_switch directly, so that it can see the mask, the
// values and the returned position. The help texts are spelled out again here and have to change
// together with those of the switches.
const std::string copy_help_text = help_screen({
    "REDAT  /C=filename  -- copy date and time from file",
    "REDAT /CD=filename  -- copy date stamp from file",
    "REDAT /CT=filename  -- copy time stamp from file",
    "REDAT /CA=filename  -- copy attributes from file",
    "",
    "The template filename may be any legal DOS filename, possibly including",
    "a drive and path.  You may use slashes as path separators, and you can",
    "enclose the filespec in quotes to \"trap\" troublesome characters.  If you",
    "use wildcards, the first matching file will be used.",
    "",
});

const std::string attr_help_text = help_screen({
    "REDAT /A:change  -- change file attributes",
    "",
    "Use a plus sign followed by attribute letters to set the attributes, or",
    "a minus sign followed by letters to clear attributes.  Valid letters are",
    "A for \"Archive needed\", S for \"System file\", H for \"Hidden\", and R for",
    "\"Read-only\".  You may not use spaces in the change string.  Any attributes",
    "you do not specify in the change string will not be altered.",
    "",
    "Attributes will NOT be changed unless you use /A or /CA.",
});

const std::string date_duplicate = "\r\nError:  More than one /C date file specified!\r\n";
const std::string time_duplicate = "\r\nError:  More than one /C time file specified!\r\n";
// /CA reports its duplicates with this text too, naming /A, because both switches claim the same
// attribute mask.
const std::string attr_duplicate = "\r\nError:  More than one switch /A -- you must be trying to confuse me!\r\n";

// Each template has its own date and time, so a stamp taken from the wrong file shows up. The
// seconds are even because a packed time stores them halved: 6 is kept as 3, and an odd 7 would
// read back as 6.
constexpr DosDate a_date = dos_date(1991, 2, 3);
constexpr DosTime a_time = dos_time(4, 5, 6);
constexpr DosDate b_date = dos_date(2002, 7, 8);
constexpr DosTime b_time = dos_time(19, 10, 12);
constexpr DosDate t_date = dos_date(1985, 11, 30);
constexpr DosTime t_time = dos_time(23, 59, 58);
constexpr DosDate x_date = dos_date(2010, 1, 1);
constexpr DosTime x_time = dos_time(1, 2, 4);
constexpr DosDate subdir_date = dos_date(1999, 12, 31);
constexpr DosTime subdir_time = dos_time(13, 14, 16);
constexpr DosDate bak_date = dos_date(2020, 2, 29);
constexpr DosTime bak_time = dos_time(6, 30, 0);

// C:\WORK (current): the templates A.TXT (Archive and Read-only) and B.TXT,
// the target T.DAT, the directory SUBDIR with SUB\X.TXT, and *.BAK entries
// of which the first is a directory and the second a hidden file.
ScriptedMachine template_machine(const std::string& arguments, uint8_t target_attribute = attr_archive) {
  ScriptedMachine m;
  // Stands ahead of the other .BAK entries, so that *.BAK meets a directory first and has to pass
  // over it to reach ONE.BAK.
  m.add("C:\\WORK\\Z.BAK", attr_directory, dos_date(2001, 1, 1), 0);
  m.add("C:\\WORK\\A.TXT", attr_archive | attr_read_only, a_date, a_time, 10);
  m.add("C:\\WORK\\B.TXT", attr_hidden, b_date, b_time, 20);
  m.add("C:\\WORK\\T.DAT", target_attribute, t_date, t_time, 30);
  m.add("C:\\WORK\\ONE.BAK", attr_hidden, bak_date, bak_time, 40);
  m.add("C:\\WORK\\TWO.BAK", attr_archive, dos_date(2021, 3, 3), 0, 50);
  m.add("C:\\WORK\\SUB\\X.TXT", attr_archive, x_date, x_time, 60);
  ScriptedEntry& subdir = m.add_directory("C:\\WORK\\SUBDIR");
  subdir.date = subdir_date;
  subdir.time = subdir_time;
  // The current directory is held without drive or leading backslash. Plain names such as A.TXT
  // are found through it.
  m.current_directories['C'] = "WORK";
  m.command_tail = arguments + "\r";
  return m;
}

TEST(CopySwitch, StampsComeFromTheTemplates) {
  struct Case {
    const char* arguments;
    DosDate date;
    DosTime time;
  };
  // A stamp that is not copied keeps the target's own value, so /CD alone expects t_time and /CT
  // alone t_date. The slash in sub/x.txt belongs to the filespec and does not start a switch /X.
  // SUBDIR and Z.BAK, named in full, are accepted as templates although they are directories.
  const Case cases[] = {
      {"T.DAT /C=A.TXT", a_date, a_time},
      {"T.DAT /CD=A.TXT /CT=B.TXT", a_date, b_time},
      {"T.DAT /CT=B.TXT /CD=A.TXT", a_date, b_time},
      {"T.DAT /C:A.TXT", a_date, a_time},
      {"t.dat /cd=a.txt", a_date, t_time},
      {"T.DAT /Ct:b.txt", t_date, b_time},
      {"T.DAT /c=sub/x.txt", x_date, x_time},
      {"T.DAT /C=C:\\WORK\\SUB\\X.TXT", x_date, x_time},
      {"T.DAT /C=\"A.TXT\"", a_date, a_time},
      {"T.DAT /C=*.BAK", bak_date, bak_time},  // the directory Z.BAK is passed over
      {"T.DAT /C=ONE.B?K", bak_date, bak_time},
      {"T.DAT /C=SUBDIR", subdir_date, subdir_time},
      {"T.DAT /C=Z.BAK", dos_date(2001, 1, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedMachine m = template_machine(c.arguments);
    EXPECT_EQ(run_scripted_program(m), 0) << m.err;
    const ScriptedEntry* target = m.entry("C:\\WORK\\T.DAT");
    // ASSERT, because the pointer is dereferenced in the lines that follow.
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->date, c.date);
    EXPECT_EQ(target->time, c.time);
    // Copying stamps must leave the attributes alone: A.TXT is Read-only as well, and that bit
    // must not reach the target.
    EXPECT_EQ(target->attribute, attr_archive);
    EXPECT_EQ(m.err, "");
  }
}

// The number after the name is the search attribute in hex: 06 is Hidden (02) plus System (04),
// and 16 adds Directory (10). A name without wildcards is searched with 16, one with wildcards
// with 06, which is why *.BAK skips Z.BAK while Z.BAK itself is found. The name goes to DOS in
// upper case with backslashes, but without drive, current directory or extension added.
TEST(CopySwitch, TemplateIsSearchedWithoutDefaultsAndWithItsOwnAttributes) {
  struct Case {
    const char* arguments;
    const char* search;
  };
  const Case cases[] = {
      {"T.DAT /C=A.TXT", "find_first A.TXT 16"},
      {"T.DAT /C=*.BAK", "find_first *.BAK 06"},
      {"T.DAT /C=sub/x.txt", "find_first SUB\\X.TXT 16"},
      {"T.DAT /CA=SUBDIR", "find_first SUBDIR 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedMachine m = template_machine(c.arguments);
    EXPECT_EQ(run_scripted_program(m), 0) << m.err;
    ASSERT_FALSE(m.calls.empty());
    // The template search has to be the first DOS call recorded, even though T.DAT stands before
    // the switch: templates are looked up during the scan, before work on the files begins.
    EXPECT_EQ(m.calls.front(), c.search);
  }
}

TEST(CopySwitch, AttributesComeFromTheTemplate) {
  struct Case {
    const char* arguments;
    uint8_t target_before;
    uint8_t target_after;
    DosDate date;
    DosTime time;
  };
  // /CA replaces the four changeable bits, clearing as well as setting: a Hidden and System target
  // becomes Archive and Read-only. A template with none of these bits, such as SUBDIR, therefore
  // leaves the target with 0. Stamps stay as they were unless /C is given too.
  const Case cases[] = {
      {"T.DAT /CA=A.TXT", attr_hidden | attr_system, attr_archive | attr_read_only, t_date, t_time},
      {"T.DAT /ca:b.txt", attr_archive | attr_read_only, attr_hidden, t_date, t_time},
      // The directory bit of a directory template is not copied.
      {"T.DAT /CA=SUBDIR", attr_archive | attr_hidden, 0, t_date, t_time},
      // Stamps from one template, attributes from another.
      {"T.DAT /C=A.TXT /CA=B.TXT", attr_archive, attr_hidden, a_date, a_time},
      {"T.DAT /CA=B.TXT /C=A.TXT", attr_archive, attr_hidden, a_date, a_time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedMachine m = template_machine(c.arguments, c.target_before);
    EXPECT_EQ(run_scripted_program(m), 0) << m.err;
    const ScriptedEntry* target = m.entry("C:\\WORK\\T.DAT");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->attribute, c.target_after);
    EXPECT_EQ(target->date, c.date);
    EXPECT_EQ(target->time, c.time);
  }
}

// Every run that the switches end, with what they print on the error stream.
TEST(CopyAttrSwitches, RefusedSwitchesAndTheOrderOfTheirChecks) {
  struct Case {
    std::string arguments;
    std::string err;
    int exit_code;
  };
  const std::string no_template = "\r\nError:  Unable to open template file ";
  // Exit code 16 stands for a fault in the command line and 18 for a template that was not found.
  // The blank in "/C= " ends the filespec, which leaves it empty. With "/C=NOFILE /C=A.TXT" the
  // failed search ends the run before the second /C is scanned, so no duplicate is reported.
  // "/A::+R" fails because only one ':' or '=' is skipped, so the second stands where a sign must
  // be.
  const Case cases[] = {
      {"/C", copy_help_text, 16},
      {"/C?", copy_help_text, 16},
      {"/C A.TXT", copy_help_text, 16},
      {"/CD", copy_help_text, 16},
      {"/CT A.TXT", copy_help_text, 16},
      {"/CX=A", copy_help_text, 16},
      {"/CA", copy_help_text, 16},
      {"/CAX=A.TXT", copy_help_text, 16},
      {"/C= ", "\r\nError in filespec!\r\n", 16},
      {"/C=", "\r\nError in filespec!\r\n", 16},
      {"/CA=\"\"", "\r\nError in filespec!\r\n", 16},
      {"/C=" + std::string(80, 'X'), "\r\nError:  Filespec too long!\r\n", 16},
      {"/C=NOFILE.XYZ", no_template + "NOFILE.XYZ\r\n", 18},
      {"/c=sub/x.txx", no_template + "SUB\\X.TXX\r\n", 18},
      {"/CA=nofile", no_template + "NOFILE\r\n", 18},
      {"/C=A", no_template + "A\r\n", 18},  // no default extension
      {"/C=Z*.BAK", no_template + "Z*.BAK\r\n", 18},  // wildcards find no directory
      {"/C=A.TXT /C=B.TXT", date_duplicate, 16},
      {"/C=A.TXT /CD=B.TXT", date_duplicate, 16},
      {"/CD=A.TXT /C=B.TXT", date_duplicate, 16},
      {"/C=A.TXT /CT=B.TXT", time_duplicate, 16},
      {"/CT=A.TXT /C=B.TXT", time_duplicate, 16},
      {"/CT=A.TXT /CT=B.TXT", time_duplicate, 16},
      {"/A+R /A-H", attr_duplicate, 16},
      {"/A+R /CA=A.TXT", attr_duplicate, 16},
      {"/CA=A.TXT /A+R", attr_duplicate, 16},
      {"/CA=A.TXT /CA=B.TXT", attr_duplicate, 16},
      // ':' or '=' first, then the duplicate, then the template name and its search.
      {"/C=A.TXT /C", copy_help_text, 16},
      {"/A+R /CA", copy_help_text, 16},
      {"/C=A.TXT /C=NOFILE", date_duplicate, 16},
      {"/C=A.TXT /CD= ", date_duplicate, 16},
      {"/A+R /CA=NOFILE", attr_duplicate, 16},
      {"/C=NOFILE /C=A.TXT", no_template + "NOFILE\r\n", 18},
      // For /A the duplicate comes before anything else.
      {"/A+R /A", attr_duplicate, 16},
      {"/A+R /A?", attr_duplicate, 16},
      {"/A", attr_help_text, 16},
      {"/A?", attr_help_text, 16},
      {"/AR", attr_help_text, 16},
      {"/A:", attr_help_text, 16},
      {"/A+ ", attr_help_text, 16},
      {"/A++R", attr_help_text, 16},
      {"/A+R-", attr_help_text, 16},
      {"/A+R-/S", attr_help_text, 16},
      {"/A:-X", attr_help_text, 16},
      {"/A::+R", attr_help_text, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedMachine m = template_machine(c.arguments);
    EXPECT_EQ(run_scripted_program(m), c.exit_code);
    EXPECT_EQ(m.err, c.err);
    // The messages, help screens included, must go to the error stream alone.
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(m.entry("C:\\WORK\\T.DAT")->date, t_date);
  }
}

// The change string on its own: what it folds into attr_mask and
// attr_values, and where the scan goes on.
TEST(AttrSwitch, ChangeStringFoldsGroupsFromLeftToRight) {
  struct Case {
    const char* after_letter;
    uint8_t mask;
    uint8_t values;
    const char* rest;
  };
  const Case cases[] = {
      {"+R\r", 0x01, 0x01, "\r"},
      {":+R\r", 0x01, 0x01, "\r"},
      {"=+r\r", 0x01, 0x01, "\r"},
      {"-A\r", 0x20, 0x00, "\r"},
      {"+RS-H\r", 0x07, 0x05, "\r"},
      {"+ashr\r", 0x27, 0x27, "\r"},
      {"-ASHR\r", 0x27, 0x00, "\r"},
      {"+A-A\r", 0x20, 0x00, "\r"},
      {"-A+A\r", 0x20, 0x20, "\r"},
      {"+RRR\r", 0x01, 0x01, "\r"},
      {"-R+H\r", 0x03, 0x02, "\r"},
      {"+R-H+S-A\r", 0x27, 0x05, "\r"},
      {"+R /S\r", 0x01, 0x01, " /S\r"},
      {"+R/S\r", 0x01, 0x01, "/S\r"},
      {"+R-S/P\r", 0x05, 0x01, "/P\r"},
      {"+RX \r", 0x01, 0x01, "X \r"},
      {"+H\tA\r", 0x02, 0x02, "\tA\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after_letter);
    // Needed for each row: attr_switch takes a nonzero attr_mask as a second /A and would end in
    // the duplicate error.
    reset_run_state();
    const char* rest = attr_switch(c.after_letter);
    EXPECT_EQ(run_state.attr_mask, c.mask);
    EXPECT_EQ(run_state.attr_values, c.values);
    EXPECT_STREQ(rest, c.rest);
  }
}

TEST(AttrSwitch, FilesGetTheFoldedBitsAndKeepTheOthers) {
  struct Case {
    const char* arguments;
    uint8_t before;
    uint8_t after;
  };
  // The new attribute is the old one with the mask bits cleared and the values put in. For +RS-H
  // the mask is 07 and the values 05, so a target with 22 (Archive and Hidden) becomes 20 and then
  // 25. Archive is outside the mask and survives.
  const Case cases[] = {
      {"T.DAT /A+R", attr_archive, attr_archive | attr_read_only},
      {"T.DAT /A:+R", 0, attr_read_only},
      {"T.DAT /A=+r", attr_read_only, attr_read_only},
      {"T.DAT /A-A", attr_archive | attr_system, attr_system},
      {"T.DAT /A+RS-H", attr_hidden | attr_archive, attr_archive | attr_system | attr_read_only},
      {"T.DAT /A+A-A", attr_archive, 0},
      {"T.DAT /A-A+A", 0, attr_archive},
      {"/A+R/S T.DAT", attr_archive, attr_archive | attr_read_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedMachine m = template_machine(c.arguments, c.before);
    EXPECT_EQ(run_scripted_program(m), 0) << m.err;
    EXPECT_EQ(m.entry("C:\\WORK\\T.DAT")->attribute, c.after);
    EXPECT_EQ(m.entry("C:\\WORK\\T.DAT")->date, t_date);
  }
}

TEST(AttrSwitch, WhatEndsTheChangeStringIsScannedNext) {
  // /S after the string walks SUB, where X.TXT gets Read-only too.
  ScriptedMachine walk = template_machine("*.TXT /A+R/S");
  // The pattern is given without a path, so X.TXT is reached only if /S was recognized right
  // behind the R.
  EXPECT_EQ(run_scripted_program(walk), 0) << walk.err;
  EXPECT_EQ(walk.entry("C:\\WORK\\SUB\\X.TXT")->attribute, attr_archive | attr_read_only);

  // X right after the string is a filespec of its own: with B.TXT it makes
  // two, and X.* matches nothing in WORK.
  ScriptedMachine filespec = template_machine("B.TXT /A+RX");
  EXPECT_EQ(run_scripted_program(filespec), 0) << filespec.err;
  EXPECT_EQ(filespec.entry("C:\\WORK\\B.TXT")->attribute, attr_hidden | attr_read_only);
  // rfind with position 0 tests whether the call starts with this text. Unlike a template name,
  // this filespec is completed with the current directory and the extension .* before the search,
  // and it runs with 06, so directories are left out. Finding nothing for it does not fail the
  // run: the exit code above is still 0.
  EXPECT_TRUE(std::any_of(filespec.calls.begin(), filespec.calls.end(), [](const std::string& call) {
    return call.rfind("find_first C:\\WORK\\X.* 06", 0) == 0;
  }));
}

}  // namespace
