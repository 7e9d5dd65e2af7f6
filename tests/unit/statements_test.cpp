// Formatted and list-directed statements on text files: record layout, reversion, positioning,
// open records, field input, and the list-directed output layout.

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "statement.hpp"
#include "unit_fixture.hpp"

namespace {

using io::Error;

using io::int4;
using io::real4;

class Statements : public unit_test::LibraryTest {
 protected:
  // The bytes a unit's file holds after the writes done by `f`.
  template <class F>
  std::string written(F&& f) {
    io::OPEN(20, {.file = "out.txt"});
    f();
    io::CLOSE(20);
    return get("out.txt");
  }
  static std::string lines(const std::vector<std::string>& ls) {
    std::string s;
    for (const auto& l : ls) s += l + "\r\n";
    return s;
  }
};

TEST_F(Statements, FormattedRecordsAndReversion) {
  std::vector<real4> v25(25, 1.5f);
  std::string r10, r5;
  for (int i = 0; i < 10; ++i) r10 += "    1.50";
  for (int i = 0; i < 5; ++i) r5 += "    1.50";
  EXPECT_EQ(written([&] { io::write(20, "(10F8.2)", std::span<const real4>(v25)); }),
            lines({r10, r10, r5}));
  // (2I5,3(F6.1)) with 11 items: reversion to the group
  EXPECT_EQ(written([] {
              io::Write w(20, "(2I5,3(F6.1))");
              w(1)(2);
              for (int i = 0; i < 9; ++i) w(static_cast<real4>(i));
              w.end();
            }),
            lines({"    1    2    .0   1.0   2.0", "   3.0   4.0   5.0", "   6.0   7.0   8.0"}));
  // literals after the last descriptor are still written; a slash ends a record
  EXPECT_EQ(written([] { io::write(20, "(I5,' m',/)", 1); }), lines({"    1 m", ""}));
  EXPECT_EQ(written([] { io::write(20, "(3I5,' m')", 1, 2); }), lines({"    1    2"}));
  // no reversion point: the second item meets no descriptor; the first record, «    1xx», is
  // the record still being written when the error ends the statement, and is written out
  EXPECT_EQ(error_of([&] {
              io::OPEN(21, {.file = "x.txt"});
              io::write(21, "(I5,2('x'))", 1, 2);
            }),
            Error::IntegerNeedsI);
  io::CLOSE(21);
  EXPECT_EQ(get("x.txt"), "    1xx\r\n");
}

// A run-time error in the middle of a record: the fields and literals before it are the
// record still being written, completed and written out; records before it stay as they
// were written. Nothing is written for a record the error meets before any character, and a
// record left open by an earlier WRITE is completed by the closing as before.
TEST_F(Statements, RecordBuiltBeforeAnErrorIsWrittenOut) {
  struct Case {
    const char* format;
    unit_test::Expected error;
    const char* file;
  } cases[] = {
      {"(I5,2('x'))", Error::IntegerNeedsI, "    1xx\r\n"},
      {"(I5,F8.2)", Error::IntegerNeedsI, "    1\r\n"},                       // an INTEGER meets F
      {"(I3,/,I3,'ab',Q)", Error::FormatUnexpected, "  1\r\n  2ab\r\n"},         // a fault mark reached
      {"(I5,T3,'z',F2.0)", Error::IntegerNeedsI, "  z 1\r\n"},              // the record as the moves left it
      {"(A)", Error::IntegerNeedsI, ""},                                    // rejected at the first item
      {"(2X,A)", Error::IntegerNeedsI, ""},                                 // moves alone write nothing
      {"(I3,T99999999,I1)", Error::ColumnOverflow, "  1\r\n"},               // beyond the largest record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(error_of([&] {
                io::OPEN(21, {.file = "e.txt"});
                io::write(21, c.format, 1, 2);
              }),
              c.error);
    io::CLOSE(21);
    EXPECT_EQ(get("e.txt"), c.file);
    std::filesystem::remove("e.txt");
    io_hooks::reset();
  }
  // after a record left open by $, a statement that fails before writing a character leaves
  // the open record to the closing
  EXPECT_EQ(error_of([&] {
              io::OPEN(21, {.file = "o.txt"});
              io::write(21, "(A,$)", "open");
              io::write(21, "(A)", 5);
            }),
            Error::IntegerNeedsI);
  io::CLOSE(21);
  EXPECT_EQ(get("o.txt"), "open\r\n");
}

// Each statement starts from the defaults of its transfer, whatever the statement of the same
// kind before it left behind on another unit: a repeat count or a slash of a list-directed
// READ, the columns and separators of a list-directed WRITE, the settings of a format walk,
// the blocks of an unformatted record. Each checked statement gives in a fresh runtime what
// it gives after one of the same kind was stopped part of the way by the program (an
// exception) or by a run-time error.
TEST_F(Statements, EachStatementStartsFromTheDefaultsOfItsTransfer) {
  auto stopped = [](auto&& f) {
    try {
      f();
    } catch (const std::runtime_error&) {
    } catch (const io::RunTimeError&) {
    }
  };
  auto fail_here = [] { throw std::runtime_error("a failure of the program"); };
  struct Case {
    const char* name;
    std::function<void()> spoil;   // on units 11, 21 and 31
    std::function<std::string()> check;  // on units 10, 20 and 30
  };
  const std::vector<int4> half(50, 0x01020304);
  std::vector<Case> cases = {
      {"list input, repeat count pending",
       [&] {
         put("s.txt", "3*7 4\n");
         io::OPEN(11, {.file = "s.txt"});
         stopped([&] {
           int4 a = 0;
           io::Read r(11, io::LIST);
           r(a);
           fail_here();
         });
       },
       [] {
         put("c.txt", "1 2 3\n");
         io::OPEN(10, {.file = "c.txt"});
         int4 a = 0, b = 0, c = 0;
         io::read(10, io::LIST, a, b, c);
         return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
       }},
      {"list input, stopped by a slash and then an error",
       [&] {
         put("s.txt", "1 / 9\nx\n");
         io::OPEN(11, {.file = "s.txt"});
         stopped([&] {
           int4 a = 0, b = 0;
           io::read(11, io::LIST, a, b);
           io::read(11, io::LIST, a);
         });
       },
       [] {
         put("c.txt", ",5 6\n");
         io::OPEN(10, {.file = "c.txt"});
         int4 a = -1, b = 0;
         io::read(10, io::LIST, a, b);
         return std::to_string(a) + " " + std::to_string(b);
       }},
      {"list output, part of a record",
       [&] {
         io::OPEN(21, {.file = "s.txt"});
         stopped([&] {
           io::Write w(21, io::LIST);
           w(1.5f)(2.5f)(3);
           fail_here();
         });
       },
       [] {
         io::OPEN(20, {.file = "c.txt"});
         io::write(20, io::LIST, 1, 2.5f, "text", 3, 4, 5, 6, 7, 8, 9);
         io::CLOSE(20);
         return support::slurp("c.txt");
       }},
      {"formatted output, scale factor and sign set",
       [&] {
         io::OPEN(21, {.file = "s.txt"});
         stopped([&] {
           io::Write w(21, "(SP,1P,3F8.2)");
           w(1.5f)(2.5f);
           fail_here();
         });
       },
       [] {
         io::OPEN(20, {.file = "c.txt"});
         io::write(20, "(3F8.2)", 1.5f, -2.5f, 3.0f);
         io::CLOSE(20);
         return support::slurp("c.txt");
       }},
      {"formatted input, blank mode and column set",
       [&] {
         put("s.txt", "  1 2 3 4 5\n");
         io::OPEN(11, {.file = "s.txt"});
         stopped([&] {
           int4 a = 0;
           io::Read r(11, "(BZ,T3,I3,I2)");
           r(a);
           fail_here();
         });
       },
       [] {
         put("c.txt", "  1 2\n");
         io::OPEN(10, {.file = "c.txt"});
         int4 a = 0;
         io::read(10, "(I5)", a);
         return std::to_string(a);
       }},
      {"unformatted output, a known length part written",
       [&] {
         io::OPEN(31, {.file = "s.bin", .form = io::Form::Unformatted});
         stopped([&] {
           io::Write w(31, io::unformatted_length(300));
           w(std::span<const int4>(half.data(), 10));
           fail_here();
         });
       },
       [&] {
         io::OPEN(30, {.file = "c.bin", .form = io::Form::Unformatted});
         io::write(30, io::UNFORMATTED, std::span<const int4>(half));
         io::CLOSE(30);
         return support::slurp("c.bin");
       }},
      {"unformatted input, within a block",
       [&] {
         io::OPEN(31, {.file = "s.bin", .form = io::Form::Unformatted});
         io::write(31, io::UNFORMATTED, std::span<const int4>(half));
         io::REWIND(31);
         stopped([&] {
           int4 a = 0;
           io::Read r(31, io::UNFORMATTED);
           r(a);
           fail_here();
         });
       },
       [&] {
         io::OPEN(30, {.file = "c.bin", .form = io::Form::Unformatted});
         io::write(30, io::UNFORMATTED, 7, 8);
         io::REWIND(30);
         int4 a = 0, b = 0;
         const int error = error_of([&] { io::read(30, io::UNFORMATTED, a, b, a); });
         return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fresh = c.check();
    io_hooks::reset();
    for (const char* f : {"c.txt", "c.bin"}) std::filesystem::remove(f);
    c.spoil();
    EXPECT_EQ(c.check(), fresh);
    io_hooks::reset();
  }
}

// An array item is written as its elements given one by one would be: runs of one repeated
// descriptor, where they are formatted together, end at the item's end, at the end of the
// repetition (reversion, a new record), at a descriptor of another kind and at a fault.
TEST_F(Statements, ArrayItemsWriteAsTheirElementsOneByOne) {
  const std::vector<real4> reals = {1.5f, -2.25f, 1234567.0f, 0.004f, -0.004f, 99.995f, 1e9f,
                                    0.5f, 3.14159f, -99.999f, 12345.67f, 7.0f, -0.0f};
  const std::vector<int4> ints = {0, -5, 7, 100, 12345, -2147483647, 42, 3, 99, -1, 8, 1, 2};
  struct Case {
    const char* format;
    bool real;
    unit_test::Expected error;  // of both ways
  } cases[] = {
      {"(10F8.2)", true, 0},       {"(3F6.1)", true, 0},           {"(F8.0,12F10.2)", true, 0},
      {"(I8,12F10.2)", true, Error::RealNeedsDEFG},
      {"(2F5.1,'|')", true, 0},    {"(3F5.1,TL5,F5.1)", true, 0},  {"(SP,4F7.2)", true, 0},
      {"(1P,3F9.2)", true, 0},     {"(F4.0)", true, 0},            {"(3F8.2,E12.4)", true, 0},
      {"(2(2F6.1,1X))", true, 0}, {"(4F3.1)", true, 0}, {"(5F10.2,I3)", true, Error::RealNeedsDEFG},
      {"(4F8.2,)", true, 0}, {"(4F8.2,F8.2", true, Error::FormatUnterminated},
      {"(T67108860,10F8.2)", true, Error::ColumnOverflow},
      {"(13F2147483647.1)", true, Error::ColumnOverflow},
      {"(5I6)", false, 0},         {"(SP,3I4)", false, 0},         {"(2I3.2,I5)", false, 0},
      {"(I8,12F10.2)", false, Error::IntegerNeedsI}, {"(4I2)", false, 0},            {"(6I11)", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    int e1 = -1, e2 = -1;
    std::string as_array = written([&] {
      e1 = error_of([&] {
        io::Write w(20, c.format);
        if (c.real) w(std::span<const real4>(reals));
        else w(std::span<const int4>(ints));
        w.end();
      });
    });
    io_hooks::reset();
    std::string one_by_one = written([&] {
      e2 = error_of([&] {
        io::Write w(20, c.format);
        for (std::size_t i = 0; i < reals.size(); ++i) {
          if (c.real) w(reals[i]);
          else w(ints[i]);
        }
        w.end();
      });
    });
    io_hooks::reset();
    EXPECT_EQ(e1, c.error);
    EXPECT_EQ(e2, c.error);
    EXPECT_EQ(as_array, one_by_one);
  }
  // the fields themselves, for one case
  EXPECT_EQ(written([&] { io::write(20, "(4F8.2)", std::span<const real4>(reals.data(), 6)); }),
            lines({"    1.50   -2.25********     .00", "     .00  100.00"}));
}

// A statement ends only through end(). One whose object goes without it, because an
// exception of the program leaves its scope or because the program forgot it, is abandoned:
// its record is not written, and the next statement on the unit begins afresh; so is a
// statement begun while another is in progress (F6700). A run-time error of the statement
// itself (an item it rejects) is different: the record it had built is completed and written
// out, as the closing at the end of the run would, and the next statement begins a record of
// its own. A READ abandoned after its first record leaves the unit at the record after it.
TEST_F(Statements, StatementLeftWithoutEndIsAbandoned) {
  EXPECT_EQ(written([] {
              try {
                io::Write w(20, "(I3)");
                w(1);
                throw std::runtime_error("a failure of the program");
              } catch (const std::runtime_error&) {
              }
              io::Write(20, "(I3)")(2).end();
              EXPECT_EQ(error_of([] {
                          io::Write w(20, "(2I3)");
                          w(3)(4.5f);
                        }),
                        Error::RealNeedsDEFG);
              EXPECT_EQ(error_of([] {
                          io::Write outer(20, "(I3)");
                          outer(5);
                          io::Write inner(20, "(I3)");
                        }),
                        Error::NestedStatement);
              {
                io::Write w(20, "(I3)");
                w(6);  // no end(): nothing of it is written
              }
              io::write(20, "(I3)", 7);
            }),
            lines({"  2", "  3", "  7"}));
  put("in.txt", "1 2\n3 4\n5 6\n");
  io::OPEN(10, {.file = "in.txt"});
  int4 a = 0, b = 0;
  {
    io::Read r(10, io::LIST);
    r(a);
  }
  EXPECT_EQ(a, 1);
  io::read(10, io::LIST, a, b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  {
    io::Read r(10, "(I2)", io::END);
    r(a);
  }
  EXPECT_EQ(a, 5);
  EXPECT_FALSE(io::read_end(10, io::LIST, a));
}

// Records of every length through a 512-byte buffer, ended or left open: each goes out whole
// and in order, whether it fits the room left in the buffer, fills it exactly or spans it.
TEST_F(Statements, RecordsOfEveryLengthThroughASmallBuffer) {
  io::OPEN(20, {.file = "out.txt", .blocksize = 512});
  std::string expect;
  for (int n = 0; n <= 1100; n += 3) {
    const std::string text(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26));
    if (n % 5 == 0) {
      io::write(20, "(A,$)", std::string_view(text));
      expect += text;
    } else {
      io::write(20, "(A)", std::string_view(text));
      expect += text + "\r\n";
    }
  }
  io::write(20, "(2I4/I4)", 1, 2, 3);
  expect += "   1   2\r\n   3\r\n";
  io::CLOSE(20);
  EXPECT_EQ(get("out.txt"), expect);
}

// Each unit remembers its last format with its text: a text changed in place, units that
// share a place in that memory, and more than 256 texts in use all give each statement the
// format of its own text.
TEST_F(Statements, FormatOfEachStatementIsThatOfItsText) {
  EXPECT_EQ(written([] {
              char text[8] = "(I3)";
              io::write(20, std::string_view(text), 1);
              std::memcpy(text, "(I5)", 4);  // same place, other text
              io::write(20, std::string_view(text), 2);
              io::OPEN(84, {.file = "other.txt"});  // 84 and 20 share a place
              for (int i = 0; i < 2; ++i) {
                io::write(84, "(I2)", 3);
                io::write(20, "(I4)", 4);
              }
              for (int i = 0; i < 300; ++i) {
                std::string text = "(I5,'#" + std::to_string(i) + "')";
                io::write(84, std::string_view(text), i);
              }
              io::write(20, "(I4)", 5);
              io::write(84, "(I2)", 6);
              io::CLOSE(84);
            }),
            lines({"  1", "    2", "   4", "   4", "   5"}));
  std::string other = get("other.txt");
  EXPECT_EQ(other.substr(0, 8), " 3\r\n 3\r\n");
  EXPECT_EQ(other.substr(other.size() - 4), " 6\r\n");
  EXPECT_NE(other.find("\r\n    0#0\r\n"), std::string::npos);
  EXPECT_NE(other.find("\r\n  299#299\r\n"), std::string::npos);
}

TEST_F(Statements, WriteWithoutItemsAndPositioning) {
  EXPECT_EQ(written([] { io::write(20, "(10F8.2)"); }), "\r\n");
  EXPECT_EQ(written([] { io::write(20, io::LIST); }), " \r\n");
  // blanks from X and TR at the end of a record are not written; T and TL overwrite
  EXPECT_EQ(written([] { io::write(20, "(I3,5X)", 7); }), "  7\r\n");
  EXPECT_EQ(written([] { io::write(20, "(A,T2,A,TR2,A,TL1,A)", "abcd", "X", "Y", "Z"); }),
            "aXcdZ\r\n");
  EXPECT_EQ(written([] { io::write(20, "(A,T8,A)", "ab", "c"); }), "ab     c\r\n");
  // an empty literal writes nothing, so it leaves no blanks behind either
  EXPECT_EQ(written([] { io::write(20, "(I1,T10,'')", 7); }), "7\r\n");
  EXPECT_EQ(written([] { io::write(20, "(I1,3(TR3,''))", 7); }), "7\r\n");
  // a field of no columns writes nothing, so the move before it leaves no blanks; blanks that
  // a field of some columns writes stay
  EXPECT_EQ(written([] { io::write(20, "(I1,3X,I0)", 1, 5); }), "1\r\n");
  EXPECT_EQ(written([] { io::write(20, "(I1,3X,F0.2,E0.1,G0.1,D0.1)", 1, 1.5f, 2.5f, 3.5f, 4.5); }),
            "1\r\n");
  EXPECT_EQ(written([] { io::write(20, "(I1,T9,L0,TR2,A0,TR2,Z0)", 1, io::Logical{1}, "abc", 6); }),
            "1\r\n");
  EXPECT_EQ(written([] { io::write(20, "(I1,3X,A)", 1, std::string_view()); }), "1\r\n");
  EXPECT_EQ(written([] { io::write(20, "(I1,3X,I5.0)", 1, 0); }), "1        \r\n");
  EXPECT_EQ(written([] { io::write(20, "(A,TL2,I0,A0)", "abc", 7, "x"); }), "abc\r\n");
  // a record after a longer one holds nothing of it: the columns passed over are blanks
  EXPECT_EQ(written([] {
              io::write(20, "(A)", "abcdefghijklmnopqrst");
              io::write(20, "(T5,I2,TL6,A1)", 12, "x");
              io::Write w(20, "(A3,/,T4,A1,/,TR2,A2)");
              w("xyz")("p")("qq").end();
            }),
            lines({"abcdefghijklmnopqrst", "x   12", "xyz", "   p", "  qq"}));
}

TEST_F(Statements, OpenRecordContinuesTheLine) {
  EXPECT_EQ(written([] {
              io::write(20, "(A,$)", "first ");
              io::write(20, "(A)", "second");
            }),
            "first second\r\n");
  // a record left open at CLOSE is completed with its line end
  EXPECT_EQ(written([] { io::write(20, "(A,\\)", "open"); }), "open\r\n");
}

// A READ left open by \ or $ keeps the rest of its record after the last character a field
// read; the next READ takes that rest as its record, from its column 1. Moves that read
// nothing do not count.
TEST_F(Statements, OpenInputRecordContinuesAfterTheLastCharacterRead) {
  struct Case {
    const char* record;
    std::vector<const char*> open;  // READs that leave the record open: A items CHARACTER*6
    const char* next;               // the READ that then takes two characters
    const char* expected;
  } cases[] = {
      {"abcdefgh", {"(A2,TR2,\\)"}, "(A2)", "cd"},
      {"abcdefgh", {"(A4,TL2,$)"}, "(A2)", "ef"},
      {"abcdefgh", {"(T5,\\)"}, "(A2)", "ab"},
      {"abcdefgh", {"(A2,\\)"}, "(T1,A2)", "cd"},
      {"abcdefgh", {"(A2,\\)", "(A1,TR3,$)"}, "(A2)", "de"},
      {"abcdefgh", {"(A6,TL5,A1,\\)"}, "(A2)", "cd"},
      {"abcdefgh", {"(A1,/,\\)"}, "(A2)", "12"},
      {"1,345678", {"(I5,\\)"}, "(A2)", "34"},
      {"abc", {"(A5,$)"}, "(A2)", "  "},  // nothing is left: the kept rest is empty
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.open.back()) + " " + k.next);
    io_hooks::reset();
    put("in.txt", std::string(k.record) + "\r\n12\r\n34\r\n");
    io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
    for (const char* f : k.open) {
      io::Read r(10, std::string_view(f));
      io::Chars<6> s[2];
      int4 i = 0;
      int n = 0;
      for (const char* p = f; *p; ++p) {
        if (*p == 'A') r(s[n++]);
        if (*p == 'I') r(i);
      }
      r.end();
    }
    io::Chars<2> got;
    io::read(10, k.next, got);
    EXPECT_EQ(got.view(), std::string_view(k.expected));
    // the READ after that one starts on the record that follows
    io::read(10, "(A2)", got);
    EXPECT_EQ(got.view(), std::string_view(k.expected) == "12" ? "34" : "12");
  }
}

// A column far to the right costs nothing by itself: input fields there are empty, and only a
// WRITE that puts characters beyond the largest record fails for want of memory.
TEST_F(Statements, FarColumnsCostMemoryOnlyWhenAWriteFillsThem) {
  struct Case {
    const char* format;
    const char* record;  // input record; nullptr: a WRITE of the integer 1
    char item;           // the item read: I (INTEGER), L (LOGICAL), A (CHARACTER*2)
    unit_test::Expected error;
    const char* result;  // the item read (as text), or the record written
  } cases[] = {
      {"(T67108865,I5)", "   42", 'I', 0, "0"},
      {"(TR2147483646,L1)", "T", 'L', Error::NotALogical, ""},
      {"(T2147483647R1)", "x", 'I', Error::FormatUnexpected, ""},
      {"(T67108865,TL67108864,A2)", "abc", 'A', 0, "ab"},
      {"(2147483647(TR2147483647),TL2147483647,A2)", "abc", 'A', 0, "  "},
      {"(T67108865,I5)", nullptr, 'I', Error::ColumnOverflow, ""},
      {"(2147483647(1X),I5)", nullptr, 'I', Error::ColumnOverflow, ""},
      {"(T67108865,TL67108861,I1)", nullptr, 'I', 0, "   1\r\n"},
      {"(I1,2147483647X)", nullptr, 'I', 0, "1\r\n"},
      {"(T2147483647,I0)", nullptr, 'I', 0, "\r\n"},  // a field of no columns writes nothing
      {"(T2147483647R1)", nullptr, 'I', Error::FormatUnexpected, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.format);
    io_hooks::reset();
    const std::string f = k.format;
    std::string result;
    int err = 0;
    if (k.record) {
      put("in.txt", std::string(k.record) + "\n");
      io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
      err = error_of([&] {
        if (k.item == 'I') {
          int4 i = -1;
          io::read(10, std::string_view(f), i);
          result = std::to_string(i);
        } else if (k.item == 'L') {
          io::Logical l;
          io::read(10, std::string_view(f), l);
        } else {
          io::Chars<2> s;
          io::read(10, std::string_view(f), s);
          result = s.view();
        }
      });
    } else {
      io::OPEN(20, {.file = "out.txt"});
      err = error_of([&] { io::write(20, std::string_view(f), 1); });
      io::CLOSE(20);
      if (err == 0) result = get("out.txt");
    }
    EXPECT_EQ(err, k.error);
    EXPECT_EQ(result, k.result);
  }
}

TEST_F(Statements, FieldInput) {
  put("in.txt", "        12     1.5E1abcdefgh\r\n1,2\r\n 1 2 \r\n12345678\r\n");
  io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
  // a record of only 29 characters under (I10,F10.0,A20,I10)
  int4 a = -1, d = -1;
  real4 b = 0;
  io::Chars<20> c;
  io::read(10, "(I10,F10.0,A20,I10)", a, b, c, d);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 15.0f);
  EXPECT_EQ(c.view(), "abcdefgh            ");
  EXPECT_EQ(d, 0);
  int4 x = 0, y = 0;
  io::read(10, "(2I5)", x, y);  // a comma ends a field early
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  io::read(10, "(I5)", x);
  EXPECT_EQ(x, 12);
  io::BACKSPACE(10);
  io::read(10, "(BZ,I5)", x);
  EXPECT_EQ(x, 1020);
  real4 r = 0;
  io::read(10, "(F8.2)", r);
  EXPECT_EQ(r, 123456.78f);
}

// Where input fields start and what they take: positioning, A fields narrower or wider than
// their item, records shorter than the fields, fields ended by a comma.
TEST_F(Statements, FieldInputPositionsAndWidths) {
  struct Case {
    const char* record;
    const char* format;
    const char* items;     // per item: i INTEGER, l LOGICAL, a digit n CHARACTER*n
    const char* expected;  // the items' values, each followed by '|'
  } cases[] = {
      {"abcdefgh", "(T3,A2,TL4,A2,TR1,A1,T20,A2)", "2212", "cd|ab|d|  |"},
      {"abcdefgh", "(3X,A2,1X,A1)", "21", "de|g|"},
      {"abcdefgh", "(TL3,A2,T1,A1)", "21", "ab|a|"},  // not before column 1
      {"abcdefgh", "(A3)", "5", "abc  |"},    // w < len: the rest of the item is blanks
      {"abcdefgh", "(A7)", "5", "cdefg|"},    // w > len: w - len characters skipped
      {"abc", "(A7)", "5", "c    |"},         // the record ends first
      {"abc", "(A,A)", "22", "ab|c |"},       // A takes the item's length
      {"T,7", "(L5,I3)", "li", "T|7|"},       // a comma ends an L field too
      {"  .F  ", "(L6)", "l", "F|"},
      {"12,,34", "(3I5)", "iii", "12|0|34|"},  // an empty field before a comma is 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.format) + " on " + k.record);
    io_hooks::reset();
    put("in.txt", std::string(k.record) + "\r\n");
    io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
    std::vector<std::string> texts;
    std::vector<int4> ints(8, -99);
    std::vector<io::Logical> logicals(8);
    texts.reserve(8);
    {
      io::Read r(10, k.format);
      for (std::size_t n = 0; k.items[n]; ++n) {
        const char t = k.items[n];
        if (t == 'i') r(ints[n]);
        else if (t == 'l') r(logicals[n]);
        else {
          texts.emplace_back(static_cast<std::size_t>(t - '0'), 'x');
          r.chars(texts.back().data(), static_cast<std::uint32_t>(texts.back().size()));
        }
      }
      r.end();
    }
    std::string got;
    std::size_t next_text = 0;
    for (std::size_t n = 0; k.items[n]; ++n) {
      const char t = k.items[n];
      if (t == 'i') got += std::to_string(ints[n]);
      else if (t == 'l') got += logicals[n] ? "T" : "F";
      else got += texts[next_text++];
      got += '|';
    }
    EXPECT_EQ(got, k.expected);
  }
}

// Records on input: a slash and the reversion start the next record, a format without items
// still takes one, and the finish performs the slashes after the last item.
TEST_F(Statements, FieldInputRecords) {
  put("in.txt", "1 2\r\n3 4\r\n5 6\r\n7 8\r\n9\r\n10\r\n11\r\n");
  io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
  int4 a = 0, b = 0;
  io::read(10, "(I2)", a, b);  // reversion: b from the next record
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  io::read(10, "(I2/)", a);  // the slash after the last item skips a record
  EXPECT_EQ(a, 5);
  io::read(10, "(I2)");  // no items: the record 9 is skipped
  io::read(10, "(I2/I2)", a, b);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 11);
  EXPECT_FALSE(io::read_end(10, "(I2)", a));
}

// A unit opened with BLANK='ZERO' starts each formatted READ in blank mode BZ; BN in the
// format turns it off for that statement; list-directed input does not use blank modes.
TEST_F(Statements, UnitOpenedWithBlankZero) {
  put("in.txt", " 1 2 \r\n 1 2 \r\n 1 2 \r\n");
  io::OPEN(10, {.file = "in.txt", .status = io::Status::Old, .blank = io::Blank::Zero});
  int4 a = 0, b = 0;
  io::read(10, "(I5)", a);
  EXPECT_EQ(a, 1020);
  io::read(10, "(BN,I5)", a);
  EXPECT_EQ(a, 12);
  io::read(10, io::LIST, a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(Statements, FieldInputErrors) {
  struct Case {
    const char* format;
    const char* record;
    unit_test::Expected error;
  } cases[] = {
      {"(I5)", "  1.5", Error::NotADigit}, {"(F5.0)", " 1.5.", Error::RealNotANumber},
      {"('x',I5)", "    1", Error::LiteralInRead},
      {"(FREE)", "1", Error::FormatNumberMissing}, {"(10F8.2", "", 0},
      {"(L5)", "  X  ", Error::NotALogical},
      {"(F8.2)", "   1.E39", Error::RealBeyondSingle}, {"(F8.2)", "    1E39", 0},
      // literals after the last item are still performed, up to a colon
      {"(I5,'x')", "    1", Error::LiteralInRead},  {"(I5,:,'x')", "    1", 0},
      {"(L5)", "     ", Error::NotALogical},     // a blank L field is not a logical value
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.format);
    io_hooks::reset();
    put("in.txt", std::string(k.record) + "\n");
    io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
    real4 v = 0;
    int4 i = 0;
    io::Logical l;
    std::string f = k.format;
    int err = error_of([&] {
      io::Read rd(10, std::string_view(f));
      if (f.find('I') != std::string::npos) rd(i);
      else if (f.find('L') != std::string::npos) rd(l);
      else rd(v);
      rd.end();
    });
    EXPECT_EQ(err, k.error);
  }
}

TEST_F(Statements, UnterminatedFormatWorksUntilTheWalkReachesItsEnd) {
  put("in.txt", std::string(100, '1') + "\n");
  io::OPEN(10, {.file = "in.txt", .status = io::Status::Old});
  real4 v[10];
  io::read(10, "(10F8.2", std::span<real4>(v, 9));
  io::REWIND(10);
  EXPECT_EQ(error_of([&] { io::read(10, "(10F8.2", std::span<real4>(v, 10)); }), Error::FormatUnterminated);
  io::REWIND(10);
  EXPECT_EQ(error_of([&] { io::read(10, "                    ", v[0]); }), Error::FormatNoParenthesis);
}

TEST_F(Statements, ListDirectedOutputLayout) {
  std::vector<real4> ten(10, 1.0f);
  std::vector<int4> fourteen(14, 7);
  const std::string real_slot = "       1.000000";  // 15 columns
  const std::string int_slot = "          7";      // 11 columns
  std::string r4_first = " " + real_slot + " " + real_slot + " " + real_slot + " " + real_slot;
  std::string r4_next = " " + real_slot + " " + real_slot + " " + real_slot + " " + real_slot;
  EXPECT_EQ(written([&] { io::write(20, io::LIST, std::span<const real4>(ten)); }),
            lines({r4_first, r4_next, " " + real_slot + " " + real_slot}));
  std::string i6_first = " " + int_slot;
  for (int i = 0; i < 5; ++i) i6_first += " " + int_slot;
  std::string i6_next;
  for (int i = 0; i < 6; ++i) i6_next += " " + int_slot;
  EXPECT_EQ(written([&] { io::write(20, io::LIST, std::span<const int4>(fourteen)); }),
            lines({i6_first, i6_next, " " + int_slot + " " + int_slot}));
  EXPECT_EQ(written([] { io::write(20, io::LIST, 1, -25); }), lines({"           1         -25"}));
  EXPECT_EQ(written([] { io::write(20, io::LIST, 0.5f, 123.456f); }),
            lines({"    5.000000E-01      123.456000"}));
  EXPECT_EQ(written([] { io::write(20, io::LIST, 12, 34, 1000.0f, 5000.0f, 12.75f); }),
            lines({"          12          34     1000.000000     5000.000000       12.750000"}));
  EXPECT_EQ(written([] { io::write(20, io::LIST, io::Chars<20>("Brevonix completed"), 3); }),
            lines({" Brevonix completed            3"}));
  std::string hundred(100, 'c');
  EXPECT_EQ(written([&] { io::write(20, io::LIST, hundred); }),
            lines({" " + hundred.substr(0, 79), " " + hundred.substr(79)}));
  // a text exactly as long as the free columns fills the record; a new record of one blank
  std::string t79(79, 't');
  EXPECT_EQ(written([&] { io::write(20, io::LIST, t79); }), lines({" " + t79, " "}));
  EXPECT_EQ(written([&] { io::write(20, io::LIST, t79, 5); }),
            lines({" " + t79, " " + std::string("          5")}));
  // a number that does not fit after a text starts its record with the record's own blank
  std::string t70(70, 't');
  EXPECT_EQ(written([&] { io::write(20, io::LIST, t70, 5); }),
            lines({" " + t70, " " + std::string("          5")}));
  // LOGICAL items take slots of one column; after a text, a number has no separating blank
  EXPECT_EQ(written([] { io::write(20, io::LIST, io::Logical{1}, io::Logical{0}, 5, "ab", io::Logical{1}); }),
            lines({" T F           5abT"}));
  // REAL*8 items take slots of 24 columns; a REAL*4 slot that does not fit starts a record
  // with its separating blank
  EXPECT_EQ(written([] { io::write(20, io::LIST, 1.0, 0.5, 1.0e7, 1.0e7f, 9999999.0f); }),
            lines({"        1.000000000000000   5.000000000000000E-001   1.000000000000000E+007",
                   "    1.000000E+07  9999999.000000"}));
}

}  // namespace
