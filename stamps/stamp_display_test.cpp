// Weekday, date and time of a stamp as the country shows them, checked
// against the calendar of the standard library.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dos/scripted/scripted_machine.h"
#include "run/run_state.h"
#include "stamps/stamps.h"

namespace {

// Puts the display functions on a scripted machine of their own with a chosen country form. The
// constructor hands out the address of its own member, so a fixture should stay where it was
// built; when two are alive, the one built last receives the output.
struct DisplayFixture {
  ScriptedMachine machine;
  DisplayFixture(uint16_t date_format = 0, char date_separator = '-', uint8_t time_format = 0,
                 char time_separator = ':') {
    install_scripted_machine(&machine);
    // The reset comes before the country fields are filled in, so that it cannot undo them.
    reset_run_state();
    run_state.country = ScriptedMachine::us_country();
    run_state.country.date_format = date_format;
    // Only the first character is set, because the display code reads nothing past element 0 of
    // either separator.
    run_state.country.date_separator[0] = date_separator;
    run_state.country.time_format = time_format;
    run_state.country.time_separator[0] = time_separator;
  }
  // Emptying the machine's output here makes each expectation see just the text printed since the
  // previous call. Without it, the loops below would compare against everything shown so far.
  std::string take_output() {
    std::string text = machine.out;
    machine.out.clear();
    return text;
  }
};

// The weekday of a date code by the standard library's calendar, "---" for a
// code that is no real date.
std::string calendar_weekday(DosDate code) {
  static const char* const names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  using namespace std::chrono;
  // The year field of a date code counts from 1980, so an offset of 44 means 2024.
  year_month_day date{year{1980 + date_year_offset(code)}, month{date_month(code)}, day{date_day(code)}};
  // This test must come before the conversion to sys_days, which would carry a day past the
  // month's end into the next month: 30 February 2001 would become 2 March and get a weekday.
  if (!date.ok()) return "---";
  // c_encoding numbers Sunday as 0, which is the order of the names above.
  return names[weekday{sys_days{date}}.c_encoding()];
}

TEST(ShowWeekdayTest, EveryDateCodeMatchesTheCalendar) {
  DisplayFixture display;
  int real_dates = 0;
  // The counter is wider than a date code on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would not end.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    DosDate date = static_cast<DosDate>(code);
    // show_weekday prints a blank after the name, so the expected text carries one too.
    std::string expected = calendar_weekday(date) + " ";
    // The count checks the reference itself: a calendar_weekday that answered "---" too often
    // could agree with an equally wrong display, but would miss the total of 46,751.
    if (expected != "--- ") ++real_dates;
    show_weekday(date);
    // An assertion that stops at the first mismatch, so that one wrong rule does not report
    // thousands of codes.
    ASSERT_EQ(display.take_output(), expected)
        << "code " << std::hex << code << std::dec << ": " << 1980 + date_year_offset(date) << "-"
        << date_month(date) << "-" << date_day(date);
  }
  // 1980 to 2107: 128 years with 31 leap days.
  EXPECT_EQ(real_dates, 128 * 365 + 31);
}

TEST(ShowWeekdayTest, NamedDates) {
  struct Case {
    DosDate code;
    const char* expected;
  };
  // The dates around 2100 test the leap-day correction. For 1 March 2100 the day count is 60 + 1 +
  // 365 * 120 + 29 = 43,890, and (43,890 + 1) % 7 = 1, Monday. For 31 December 2107 it is 365 + 1
  // + 46,355 + 31 - 1 = 46,751, which gives 6, Saturday; without the last subtraction it would
  // come out as Sunday.
  const Case cases[] = {
      {0x0021, "Tue "},                      // 1 January 1980
      {pack_date(127, 12, 31), "Sat "},      // 31 December 2107
      {pack_date(120, 2, 28), "Sun "},       // 28 February 2100
      {pack_date(120, 3, 1), "Mon "},        // 1 March 2100
      {pack_date(20, 2, 29), "Tue "},        // 29 February 2000
      {pack_date(124, 2, 29), "Fri "},       // 29 February 2104
      {pack_date(44, 3, 5), "Tue "},         // 5 March 2024
      {0x0000, "--- "},                      // month 0, day 0
      {pack_date(20, 0, 1), "--- "},         // month 0
      {pack_date(20, 13, 1), "--- "},
      {pack_date(20, 15, 1), "--- "},
      {pack_date(20, 1, 0), "--- "},         // day 0
      {pack_date(20, 2, 30), "--- "},
      {pack_date(21, 2, 29), "--- "},        // 2001 is no leap year
      {pack_date(20, 4, 31), "--- "},
      {pack_date(120, 2, 29), "--- "},       // nor is 2100
      {pack_date(20, 1, 31), "Mon "},        // 31 January 2000
  };
  DisplayFixture display;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code);
    show_weekday(c.code);
    EXPECT_EQ(display.take_output(), c.expected);
  }
}

TEST(ShowWeekdayTest, FebruaryIsSetForEachDateShown) {
  // A leap year shown first must not let a later 29 February pass.
  DisplayFixture display;
  show_weekday(pack_date(20, 2, 29));
  show_weekday(pack_date(21, 2, 29));
  // A date after February depends on its length as well: were it still 29 here, one day too many
  // would be counted and 1 March 2001 would read "Fri".
  show_weekday(pack_date(21, 3, 1));
  EXPECT_EQ(display.take_output(), "Tue --- Thu ");
}

TEST(ShowDateTest, OrdersAndSeparators) {
  struct Case {
    uint16_t date_format;
    char separator;
    DosDate code;
    const char* expected;
  };
  const DosDate march_5_2024 = pack_date(44, 3, 5);
  // The leading field is padded with a blank and later ones with a zero, so month-day-year and
  // day-month-year may begin with a blank while year-month-day does not. show_date checks nothing,
  // hence the rows with month 0 or 15.
  const Case cases[] = {
      {0, '-', march_5_2024, " 3-05-2024"},
      {1, '.', march_5_2024, " 5.03.2024"},
      {2, '-', march_5_2024, "2024-03-05"},
      {0, '/', march_5_2024, " 3/05/2024"},
      {1, '/', pack_date(44, 11, 25), "25/11/2024"},
      {2, '.', pack_date(0, 1, 1), "1980.01.01"},
      {0, '-', 0x0021, " 1-01-1980"},
      {0, '-', 0x0000, " 0-00-1980"},
      {0, '-', pack_date(127, 12, 31), "12-31-2107"},
      {1, '-', pack_date(127, 12, 31), "31-12-2107"},
      {2, '-', pack_date(127, 12, 31), "2107-12-31"},
      {2, '-', 0x0000, "1980-00-00"},
      // Values only /W can store are shown as stored.
      {0, '-', pack_date(20, 15, 31), "15-31-2000"},
      {1, '-', pack_date(20, 13, 0), " 0-13-2000"},
      {2, '-', pack_date(20, 14, 9), "2000-14-09"},
      // Any other order value shows month-day-year.
      {7, '-', march_5_2024, " 3-05-2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.date_format << " code " << std::hex << c.code);
    // A fresh fixture for every row, since the country form is set only at construction.
    DisplayFixture display(c.date_format, c.separator);
    show_date(c.code);
    EXPECT_EQ(display.take_output(), c.expected);
  }
}

TEST(ShowTimeTest, ClocksAndSeparators) {
  constexpr uint8_t twelve_hour = 0;
  constexpr uint8_t twenty_four_hour = 1;
  struct Case {
    uint8_t time_format;
    char separator;
    DosTime code;
    const char* expected;
  };
  // A time code holds seconds in steps of two, so code 1 shows as 02 and 0x001F, 31 steps, as 62.
  // On the 12-hour clock 12 is taken off just once, and only above 12: 24 becomes 12 pm, 25
  // becomes 13 pm and 31 becomes 19 pm.
  const Case cases[] = {
      {twenty_four_hour, ':', 0, " 0:00:00"},
      {twenty_four_hour, ':', 1, " 0:00:02"},
      {twenty_four_hour, ':', pack_time(14, 7, 8), "14:07:08"},
      {twenty_four_hour, '.', pack_time(9, 5, 0), " 9.05.00"},
      {twenty_four_hour, ':', pack_time(23, 59, 58), "23:59:58"},
      {twenty_four_hour, ':', pack_time(31, 63, 62), "31:63:62"},
      {twenty_four_hour, ':', 0x001F, " 0:00:62"},
      {2, ':', pack_time(14, 7, 8), "14:07:08"},  // any value but 0 is the 24-hour clock
      {twelve_hour, ':', 0, "12:00:00 am"},
      {twelve_hour, ':', pack_time(0, 59, 58), "12:59:58 am"},
      {twelve_hour, ':', pack_time(1, 0, 0), " 1:00:00 am"},
      {twelve_hour, ':', pack_time(11, 59, 58), "11:59:58 am"},
      {twelve_hour, ':', pack_time(12, 0, 0), "12:00:00 pm"},
      {twelve_hour, ':', pack_time(12, 30, 0), "12:30:00 pm"},
      {twelve_hour, ':', pack_time(13, 0, 0), " 1:00:00 pm"},
      {twelve_hour, ':', pack_time(14, 7, 8), " 2:07:08 pm"},
      {twelve_hour, ':', pack_time(23, 0, 0), "11:00:00 pm"},
      {twelve_hour, '.', pack_time(14, 7, 8), " 2.07.08 pm"},
      // Hours only /W can store.
      {twelve_hour, ':', pack_time(24, 0, 0), "12:00:00 pm"},
      {twelve_hour, ':', pack_time(25, 1, 2), "13:01:02 pm"},
      {twelve_hour, ':', pack_time(31, 63, 62), "19:63:62 pm"},
  };
  for (const Case& c : cases) {
    // The braces turn the format into an int, as a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "clock " << int{c.time_format} << " code " << std::hex << c.code);
    DisplayFixture display(0, '-', c.time_format, c.separator);
    show_time(c.code);
    EXPECT_EQ(display.take_output(), c.expected);
  }
}

TEST(ShowStampTest, WeekdayDateAndTimeOfTheFoundFile) {
  DisplayFixture display(0, '-', 1, ':');
  // show_stamp has no parameters; it reads the find record, which therefore has to be filled
  // before the call.
  find_record().date = pack_date(44, 3, 5);
  find_record().time = pack_time(14, 7, 8);
  show_stamp();
  EXPECT_EQ(display.take_output(), "Tue  3-05-2024  14:07:08");

  DisplayFixture europe(1, '.', 0, ':');
  // 2100 has no 29 February, so the weekday is dashes while the date is still printed as stored.
  find_record().date = pack_date(120, 2, 29);
  find_record().time = 0;
  show_stamp();
  EXPECT_EQ(europe.take_output(), "--- 29.02.2100  12:00:00 am");
}

// A run shows the same stamps over and over, in one country's form; tests
// change the form between them.  A stamp shown again reads as the first
// time, in the form of the moment, and leaves the date behind as showing it
// did.
TEST(ShowStampTest, StampsShownAgainFollowTheCountryAndLeaveTheirDate) {
  struct Form {
    uint16_t date_format;
    char date_separator;
    uint8_t time_format;
    char time_separator;
    const char* leap_day;       // 2-29-2000 23:59:58
    const char* leap_midnight;  // 2-29-2000 0:00:00
    const char* new_year;       // 1-01-2001 0:00:00
  };
  // Each form differs from the one before it in one field at least.
  const Form forms[] = {
      {0, '-', 0, ':', "Tue  2-29-2000  11:59:58 pm", "Tue  2-29-2000  12:00:00 am", "Mon  1-01-2001  12:00:00 am"},
      {0, '-', 1, ':', "Tue  2-29-2000  23:59:58", "Tue  2-29-2000   0:00:00", "Mon  1-01-2001   0:00:00"},
      {0, '-', 1, '.', "Tue  2-29-2000  23.59.58", "Tue  2-29-2000   0.00.00", "Mon  1-01-2001   0.00.00"},
      {0, '/', 1, '.', "Tue  2/29/2000  23.59.58", "Tue  2/29/2000   0.00.00", "Mon  1/01/2001   0.00.00"},
      {1, '/', 1, '.', "Tue 29/02/2000  23.59.58", "Tue 29/02/2000   0.00.00", "Mon  1/01/2001   0.00.00"},
      {2, '/', 1, '.', "Tue 2000/02/29  23.59.58", "Tue 2000/02/29   0.00.00", "Mon 2001/01/01   0.00.00"},
      {0, '$', 0, '$', "Tue  2$29$2000  11$59$58 pm", "Tue  2$29$2000  12$00$00 am", "Mon  1$01$2001  12$00$00 am"},
      {0, '-', 0, ':', "Tue  2-29-2000  11:59:58 pm", "Tue  2-29-2000  12:00:00 am", "Mon  1-01-2001  12:00:00 am"},
  };
  struct Shown {
    DosDate date;
    DosTime time;
    // A pointer to member picks the column of Form that holds this stamp's text, so one order of
    // stamps serves every form.
    const char* Form::*text;
  };
  const Shown leap_day = {pack_date(20, 2, 29), pack_time(23, 59, 58), &Form::leap_day};
  const Shown leap_midnight = {pack_date(20, 2, 29), 0, &Form::leap_midnight};
  const Shown new_year = {pack_date(21, 1, 1), 0, &Form::new_year};
  // Each comes again right after another; a form begins with the stamp the
  // form before it ended with.
  const Shown order[] = {leap_midnight, new_year, leap_midnight, new_year, leap_day, leap_midnight};
  // The display keeps two texts. In each form the first two stamps are made anew and the next two
  // are found again; leap_day then replaces leap_midnight, the one not used last, so the closing
  // leap_midnight has to be made once more, in place of new_year.
  for (const Form& form : forms) {
    SCOPED_TRACE(testing::Message() << form.date_format << form.date_separator << int{form.time_format});
    // The new fixture resets the run state but not the kept texts, which are static in
    // stamp_display.cpp. The form's first stamp thus meets its own text from the form before, and
    // must not reuse it.
    DisplayFixture display(form.date_format, form.date_separator, form.time_format, form.time_separator);
    for (const Shown& shown : order) {
      find_record().date = shown.date;
      find_record().time = shown.time;
      show_stamp();
      EXPECT_EQ(display.take_output(), form.*shown.text);
      // A text found again skips the formatting, yet these fields must still change: when
      // leap_midnight follows new_year, the year offset goes from 21 back to 20.
      EXPECT_EQ(run_state.user_year, date_year_offset(shown.date));
      EXPECT_EQ(run_state.user_month, date_month(shown.date));
      EXPECT_EQ(run_state.user_day, date_day(shown.date));
      // Only offsets 20 and 21 occur here, so comparing with 20 is enough to tell the leap year.
      EXPECT_EQ(days_in_month[1], date_year_offset(shown.date) == 20 ? 29 : 28);
    }
  }
}

}  // namespace
