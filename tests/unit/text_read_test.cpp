// Numbers read from texts held in memory: the format walk over a program's records
// (io::TextRead), one field under one descriptor (io::read_number), one real of list-directed
// input (io::read_real_text) and the fault of a format text (io::format_fault). Each reads as
// the READ statements do: the values and the errors are those of a READ of the same records
// from a file.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "io/io.hpp"
#include "test_support.hpp"
#include "unit_fixture.hpp"

namespace {

using unit_test::error_of;
using unit_test::Expected;
using io::Error;

class TextReadTest : public unit_test::LibraryTest {};

// `n` values of `records` under `format` through TextRead; `fields` receives the columns,
// widths and texts of the fields taken.
std::vector<double> text_read(const std::string& format, const std::vector<std::string>& records, std::size_t n,
                              std::vector<std::string>* fields = nullptr) {
  std::size_t next = 0;
  io::TextRead rd(format, [&](std::string& record) {
    if (next == records.size()) return false;
    record = records[next++];
    return true;
  });
  std::vector<double> out;
  for (std::size_t k = 0; k < n; ++k) {
    const io::TextRead::Field* f = rd.next_field();
    if (f == nullptr) io::fail(Error::RealNeedsDEFG);  // as a READ of one more real item
    if (fields)
      fields->push_back(std::string(1, f->descriptor) + " " + std::to_string(f->column) + " " +
                        std::to_string(f->width) + " '" + std::string(f->text) + "'");
    out.push_back(rd.value());
  }
  return out;
}

// The same records read by one READ statement from a file into `n` real items.
std::vector<double> file_read(const std::string& format, const std::vector<std::string>& records, std::size_t n) {
  std::string text;
  for (const std::string& r : records) text += r + "\n";
  std::FILE* file = std::fopen("records.txt", "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  io::OPEN(30, {.file = "records.txt", .status = io::Status::Old});
  std::vector<double> out(n, -7.0);
  try {
    io::Read rd(30, std::string_view(format));
    for (double& v : out) rd(v);
    rd.end();
  } catch (...) {
    io::CLOSE(30);
    throw;
  }
  io::CLOSE(30);
  return out;
}

// A table of formats and records read both ways: the same values, or the same error.
TEST_F(TextReadTest, ValuesAndErrorsAreThoseOfAReadStatement) {
  struct Case {
    const char* format;
    std::vector<std::string> records;
    std::size_t n;
    Expected error;  // of both ways, 0 for none
  } cases[] = {
      {"(3F5.0)", {"  1.   2.   3."}, 3, 0},
      {"(2F10.0)", {"      5.00     10.00", "     15.00"}, 3, 0},  // reversion to a second record
      {"(3X,3F5.0,BZ)", {"R-1  10.  20.  30."}, 3, 0},            // row labels passed over
      {"(BZ,F5.0)", {" 1 2 "}, 1, 0},                             // blanks as zeros: 1020
      {"(F5.0)", {" 1 2 "}, 1, 0},                                // blanks ignored: 12
      {"(F8.2)", {"   12345", " 1.5E+02"}, 2, 0},                 // implied decimals, exponent
      {"(1P,F8.2)", {"   12345", "   123.0"}, 2, 0},              // scale factor on input
      {"(2F5.0)", {"1,2"}, 2, 0},                                 // a comma ends a field
      {"(F5.0/F5.0)", {"  1.  x", "  2."}, 2, 0},                 // a slash begins a record
      {"(T6,F5.0,TL10,F5.0)", {"  1.   2."}, 2, 0},               // positions
      {"(10F8.2", {"    1.00    2.00"}, 2, 0},                    // no closing parenthesis, not reached
      {"(4F5.0)", {"  1.   2."}, 3, 0},                           // fields beyond the record: 0
      {"(D12.3,E12.3,G12.3)", {"   1.5D+01      2.5E-1         -3."}, 3, 0},
      {"(3F5.0)", {"  1.   2.  x3."}, 3, Error::RealNotANumber},
      {"(F5.0)", {"1e999"}, 1, Error::RealBeyondDouble},
      {"(2F5.0)", {"  1."}, 3, Error::EndOfFile},
      {"(F5.0,'x')", {"  1.   2."}, 2, Error::LiteralInRead},
      {"(A5)", {"  1."}, 1, Error::RealNeedsDEFG},
      {"(3X", {"  1."}, 1, Error::FormatUnterminated},
      {"(F5.0,3X", {"  1.   2."}, 2, Error::FormatUnterminated},
      {"(FREE)", {"  1."}, 1, Error::FormatNumberMissing},
      {"", {"  1."}, 1, Error::FormatNoParenthesis},
      {"(F5.0,:)", {"  1.   2."}, 2, Error::EndOfFile},         // reversion at the colon
      {"(5X)", {"  1."}, 1, Error::RealNeedsDEFG},              // no field at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + (" " + c.records.front()));
    std::vector<double> by_text, by_file;
    const int text_error = error_of([&] { by_text = text_read(c.format, c.records, c.n); });
    const int file_error = error_of([&] { by_file = file_read(c.format, c.records, c.n); });
    EXPECT_EQ(text_error, c.error);
    EXPECT_EQ(file_error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(by_text, by_file);
    }
  }
}

TEST_F(TextReadTest, FieldsTellTheirColumnsAndCharacters) {
  std::vector<std::string> fields;
  const std::vector<double> v =
      text_read("(I3,2X,F6.1,BZ,I5)", {"-12xx 2.5,1 2 3", "ignored"}, 3, &fields);
  EXPECT_EQ(v, (std::vector<double>{-12, 2.5, 10203}));
  EXPECT_EQ(fields, (std::vector<std::string>{"I 1 3 '-12'", "F 6 6 ' 2.5'", "I 11 5 '1 2 3'"}));
  fields.clear();
  // integers under I as an INTEGER*4 item reads them; an A field reads no number
  EXPECT_EQ(error_of([&] { text_read("(I12)", {"  2147483648"}, 1, &fields); }), Error::IntegerRange);
  io::TextRead rd("(A4,F4.0)", [](std::string& r) { return r = "abcd  1.", true; });
  const io::TextRead::Field* a = rd.next_field();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->descriptor, 'A');
  EXPECT_EQ(a->text, "");
  EXPECT_EQ(error_of([&] { (void)rd.value(); }), Error::RealNeedsDEFG);
}

TEST_F(TextReadTest, OneFieldUnderOneDescriptor) {
  struct Case {
    const char* descriptor;
    const char* field;
    double value;
    Expected error;
  } cases[] = {
      {"I10", "        12", 12, 0},
      {"I10", "  -1 2    ", -12, 0},
      {"I10", "          ", 0, 0},
      {"F10.0", "      12.5", 12.5, 0},
      {"F10.0", "        1.", 1, 0},
      {"F8.2", "   12345", 123.45, 0},
      {"f 10 . 0", "       -2.", -2, 0},
      {"I10", "      1,2 ", 0, Error::NotADigit},  // the field is the whole text
      {"I10", "     1.5  ", 0, Error::NotADigit},
      {"F10.0", " (3F5.0)  ", 0, Error::RealNotANumber},
      {"I10", "99999999999", 0, Error::IntegerRange},
      {"A10", "        12", 0, Error::RealNeedsDEFG},
      {"2I5", "    1    2", 0, Error::RealNeedsDEFG},
      {"I5,I5", "    1    2", 0, Error::RealNeedsDEFG},
      {"F10", "       12.", 0, Error::FormatPointMissing},
      {"I", "1", 0, Error::FormatNumberMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.descriptor) + " '" + c.field + "'");
    double v = -7;
    EXPECT_EQ(error_of([&] { v = io::read_number(c.descriptor, c.field); }), c.error);
    if (c.error == 0) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
}

TEST_F(TextReadTest, OneRealOfListDirectedInputAndTheFaultOfAFormat) {
  struct Real {
    const char* text;
    double value;
    Expected error;
  } reals[] = {
      {"1.5", 1.5, 0},   {"5.", 5, 0},     {"1E3", 1000, 0},  {"1.0D0", 1, 0},
      {"2", 2, 0},       {"  -7.25", -7.25, 0},              {"x", 0, Error::RealNotANumber},
      {"2*5", 0, Error::RealNotANumber},  {"1.5,", 0, Error::RealNotANumber},
      {"1e999", 0, Error::RealBeyondDouble},
  };
  for (const Real& r : reals) {
    SCOPED_TRACE(r.text);
    double v = -1;
    EXPECT_EQ(error_of([&] { v = io::read_real_text(r.text); }), r.error);
    if (r.error == 0) {
      EXPECT_DOUBLE_EQ(v, r.value);
    }
  }
  struct Fault {
    const char* format;
    Expected error;
  } faults[] = {
      {"(3F5.0)", 0},
      {"(10F8.2)            ", 0},
      {"(3X", Error::FormatUnterminated},
      {"(FREE)", Error::FormatNumberMissing},
      {"", Error::FormatNoParenthesis},
      {"(BINARY)", Error::FormatBadB},
      {"(2I5.7)", Error::FormatMinimumTooWide},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.format);
    EXPECT_EQ(io::format_fault(f.format), f.error);
  }
}

}  // namespace
