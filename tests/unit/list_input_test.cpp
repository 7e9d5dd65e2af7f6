// List-directed READ and the line read under (A), on text files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit_fixture.hpp"

namespace {

using io::Error;

using io::int4;
using io::real4;

class ListInput : public unit_test::LibraryTest {
 protected:
  void open(const std::string& bytes) {
    put("in.txt", bytes);
    io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
  }
};

// INTEGER items (as many as `expect` has) read from one text; -99 marks an item left
// unchanged.
struct IntCase {
  const char* text;
  std::vector<int> expect;   // values of the items after the READ
  const char* next;          // what a following line read under (A) gives ("" : end of file)
};

TEST_F(ListInput, SeparatorsNullsRepeatsAndSlash) {
  const IntCase cases[] = {
      {"5 , 6\nnext\n", {5, 6}, "next"},
      {"5,6\nnext\n", {5, 6}, "next"},
      {"5 6\nnext\n", {5, 6}, "next"},
      {"1,,3\nnext\n", {1, -99, 3}, "next"},
      {",5\nnext\n", {-99, 5}, "next"},
      {"3*7\nnext\n", {7, 7, 7}, "next"},
      {"2* 4\nnext\n", {-99, -99, 4}, "next"},
      {"1 2 / 9\nnext\n", {1, 2, -99}, "next"},
      {"1 2\n3\nnext\n", {1, 2, 3}, "next"},
      {"1 2 3 4\nnext\n", {1, 2, 3}, "next"},
      {"1\n\n2 3\nnext\n", {1, 2, 3}, "next"},
      {"1\t2\t3\nnext\n", {1, 2, 3}, "next"},
      {"1,\n2,3\nnext\n", {1, 2, 3}, "next"},
      {"1\n,2 3\nnext\n", {1, 2, 3}, "next"},
      {"1 2 3\r\nnext\r\n", {1, 2, 3}, "next"},
      {"1 2 3", {1, 2, 3}, ""},  // last line without a line end
      {"/\nnext\n", {-99, -99, -99}, "next"},
      // plain values next to repeats, nulls, slashes and record ends
      {"1 2*3 4\nnext\n", {1, 3, 3, 4}, "next"},
      {"1,2 ,3\nnext\n", {1, 2, 3}, "next"},
      {"1 , ,3\nnext\n", {1, -99, 3}, "next"},
      {"7/\nnext\n", {7, -99, -99}, "next"},
      {"7 /8\nnext\n", {7, -99, -99}, "next"},
      {"4 5\n   6\nnext\n", {4, 5, 6}, "next"},
      {"8,\n,9\nnext\n", {8, -99, 9}, "next"},
      {"8\n,9/\nnext\n", {8, 9, -99}, "next"},
      {"8 \n\n \n9\t/\nnext\n", {8, 9, -99}, "next"},
      {"1,2,3,\nnext\n", {1, 2, 3}, "next"},
      // r* ended by the record end: null for its r items, and the record end already passed
      // is not skipped a second time
      {"1 2*\nnext\n", {1, -99, -99}, "next"},
      {"3*\n4\n", {-99, -99, -99}, "4"},
      // 1* followed by a separator is a null value too
      {"1*,5\nnext\n", {-99, 5}, "next"},
      {"1* 5\nnext\n", {-99, 5}, "next"},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    io_hooks::reset();
    open(c.text);
    std::vector<int4> v(c.expect.size(), -99);
    io::Read r(10, io::LIST);
    for (int4& x : v) r(x);
    r.end();
    EXPECT_EQ(v, c.expect);
    io::Chars<8> line("?");
    bool more = io::read_end(10, "(A)", line);
    EXPECT_EQ(more, *c.next != 0);
    if (more) {
      EXPECT_EQ(line.view(), io::Chars<8>(c.next).view());
    }
  }
}

TEST_F(ListInput, RepeatCountLeftOverIsDroppedAtTheEndOfTheStatement) {
  open("2*5\n8\n");
  int4 a = 0, b = 0;
  io::read(10, io::LIST, a);
  io::read(10, io::LIST, b);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 8);
}

TEST_F(ListInput, ReadWithoutItemsSkipsExactlyOneRecord) {
  open("first line\n\n7 8 9\n");
  io::read(10, io::LIST);
  io::read(10, io::LIST);  // the blank record
  int4 a, b, c;
  io::read(10, io::LIST, a, b, c);
  EXPECT_EQ(a + b + c, 24);
  EXPECT_EQ(error_of([] { io::read(10, io::LIST); }), Error::EndOfFile);
}

TEST_F(ListInput, RealsAndTheirErrors) {
  struct Case {
    const char* text;
    float value;
    unit_test::Expected error;
  } cases[] = {
      {"3", 3.0f, 0},          {"1.0D2", 100.0f, 0}, {"1.0d2", 100.0f, 0}, {"1.0E+2", 100.0f, 0},
      {"1+2", 100.0f, 0}, {"1E-50", 0.0f, 0}, {"1E39", 0, Error::RealBeyondSingle},
      {"1.5E", 0, Error::RealNotANumber},
      {"'1.5'", 0, Error::QuotedForNumeric},      {"(1,2)", 0, Error::QuotedForNumeric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    io_hooks::reset();
    open(std::string(c.text) + "\n");
    real4 x = -1;
    int err = error_of([&] { io::read(10, io::LIST, x); });
    EXPECT_EQ(err, c.error);
    if (!c.error) {
      EXPECT_EQ(x, c.value);
    }
  }
}

TEST_F(ListInput, IntegerErrorsNameTheFile) {
  struct Case {
    const char* text;
    unit_test::Expected error;
  } cases[] = {{"1.5", Error::NotADigit},        {"2147483648", Error::IntegerRange},
               {"-2147483648", Error::IntegerRange}, {"0*5", Error::BadRepeatCount},
               {"*5", Error::BadRepeatCount}, {"-2*5", Error::BadRepeatCount},
               {"2*3*4", Error::SecondRepeatCount}, {"'7'", Error::QuotedForNumeric}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    io_hooks::reset();
    open(std::string(c.text) + "\n");
    int4 x = 0;
    EXPECT_EQ(error_of([&] { io::read(10, io::LIST, x); }), c.error);
    EXPECT_EQ(last_.operation(), "READ");
    EXPECT_EQ(last_.file(), "in.txt");
  }
  io_hooks::reset();
  open("2147483647\n");
  int4 x = 0;
  io::read(10, io::LIST, x);
  EXPECT_EQ(x, 2147483647);
}

TEST_F(ListInput, QuotedCharacterConstants) {
  open("'AB''C' 'ABCDEFG'\n2*'xy' 'a b,c/d'\n'spans\n*two' 5\n");
  io::Chars<5> a;
  io::Chars<3> b;
  io::read(10, io::LIST, a, b);
  EXPECT_EQ(a.view(), "AB'C ");
  EXPECT_EQ(b.view(), "ABC");
  io::Chars<4> r1, r2;
  io::Chars<10> q;
  io::read(10, io::LIST, r1, r2, q);
  EXPECT_EQ(r1.view(), "xy  ");
  EXPECT_EQ(r2.view(), "xy  ");
  EXPECT_EQ(q.view(), "a b,c/d   ");
  // a record end inside the constant: the next record's first character is not part of it
  io::Chars<10> s;
  int4 n = 0;
  io::read(10, io::LIST, s, n);
  EXPECT_EQ(s.view(), "spanstwo  ");
  EXPECT_EQ(n, 5);
}

// The character after a quoted constant is its separator, whatever it is; a line end right
// after it counts as a blank, which a comma on the next line joins.
TEST_F(ListInput, TheCharacterAfterAQuotedConstantIsItsSeparator) {
  open("'ab'c 5\n'ab'c,5\n'ab'\n,5\n'ab'/5\n'ab'  ,,5\nnext\n");
  io::Chars<4> s;
  int4 a = -99, b = -99;
  io::read(10, io::LIST, s, a);
  EXPECT_EQ(s.view(), "ab  ");
  EXPECT_EQ(a, 5);
  a = b = -99;
  io::read(10, io::LIST, s, a, b);  // c, then a comma: a null value between them
  EXPECT_EQ(a, -99);
  EXPECT_EQ(b, 5);
  a = -99;
  io::read(10, io::LIST, s, a);
  EXPECT_EQ(a, 5);
  a = -99;
  io::read(10, io::LIST, s, a);  // a slash right after the constant
  EXPECT_EQ(a, -99);
  a = b = -99;
  io::read(10, io::LIST, s, a, b);  // blanks and a comma are one separator; the second comma
  EXPECT_EQ(a, -99);                // makes a null value
  EXPECT_EQ(b, 5);
  io::Chars<4> line;
  io::read(10, "(A)", line);
  EXPECT_EQ(line.view(), "next");
}

// An unquoted value is taken whole, however long.
TEST_F(ListInput, LongUnquotedValuesAreReadWhole) {
  open("0." + std::string(300, '0') + "15E302 " + std::string(290, '0') + "42\n");
  real4 x = 0;
  int4 n = 0;
  io::read(10, io::LIST, x, n);
  EXPECT_EQ(x, 15.0f);
  EXPECT_EQ(n, 42);
}

TEST_F(ListInput, UnquotedValueForCharacterItem) {
  open("abc\n");
  io::Chars<4> a;
  EXPECT_EQ(error_of([&] { io::read(10, io::LIST, a); }), Error::CharacterNeedsQuotes);
}

TEST_F(ListInput, EndOfFileWithAndWithoutEnd) {
  open("1 2\n");
  int4 v[5] = {-1, -1, -1, -1, -1};
  io::Read r(10, io::LIST, io::END);
  for (int4& x : v) r(x);
  EXPECT_FALSE(r.end());
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], -1);
  // the unit stays at the end of the file: a further READ without END is F6405
  int4 y;
  EXPECT_EQ(error_of([&] { io::read(10, io::LIST, y); }), Error::StillAtEnd);
  // and one with END meets the end again
  EXPECT_FALSE(io::read_end(10, io::LIST, y));

  io_hooks::reset();
  open("1 2\n");
  int4 a, b, c;
  EXPECT_EQ(error_of([&] { io::read(10, io::LIST, a, b, c); }), Error::EndOfFile);
  EXPECT_EQ(io::report_text(last_), "\r\nrun-time error F6501: READ(in.txt)\r\n- end of file\r\n");
}

TEST_F(ListInput, ArraysFedInSeveralCalls) {
  open("1 2 3\n4 5 6\n7\n");
  int4 a[6];
  io::Read r(10, io::LIST);
  r(std::span<int4>(a, 2));
  r(std::span<int4>(a + 2, 4));
  r.end();
  EXPECT_EQ(a[5], 6);
  int4 x;
  io::read(10, io::LIST, x);
  EXPECT_EQ(x, 7);
}

TEST_F(ListInput, LineReadUnderA) {
  std::string hundred(100, 'x');
  hundred[79] = 'y';
  open(hundred + "\n\n  lead\tand tab  \nlast");
  io::Chars<80> line;
  io::read(10, "(A)", line);
  EXPECT_EQ(line.view(), hundred.substr(0, 80));
  io::read(10, "(A)", line);
  EXPECT_EQ(line.view(), std::string(80, ' '));
  io::read(10, "(A)", line);
  EXPECT_EQ(line.view().substr(0, 16), "  lead\tand tab  ");
  EXPECT_EQ(line.view().substr(16), std::string(64, ' '));
  io::Chars<1> one;
  io::read(10, "(A)", one);
  EXPECT_EQ(one.view(), "l");
  EXPECT_FALSE(io::read_end(10, "(A)", one));
}

TEST_F(ListInput, LogicalsAndComplex) {
  open("T .TRUE. false TX .f\n(1.5, -2) (3 4)\n");
  io::Logical l[5];
  io::Read r(10, io::LIST);
  for (auto& x : l) r(x);
  r.end();
  EXPECT_TRUE(l[0] && l[1] && !l[2] && l[3] && !l[4]);
  float c[2];
  io::Read rc(10, io::LIST);
  rc.add({io::Item::C8, c, 1});
  EXPECT_EQ(c[0], 1.5f);
  EXPECT_EQ(c[1], -2.0f);
  float d[2];
  EXPECT_EQ(error_of([&] { rc.add({io::Item::C8, d, 1}); }), Error::ComplexWithoutComma);
}

}  // namespace
