// Runs of records under one format (io::write_rows): the file holds the same bytes as one
// WRITE statement per record, whatever the format (plain fields, formatted in chunks on
// threads; anything else, one statement per record), the layout of the values in memory and
// the number of processors the run may use; and a failure is the statements' failure.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <functional>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/io.hpp"
#include "unit_fixture.hpp"
#include "values.hpp"

namespace {

using io::int4;
using io::real4;

// A table of values, record k's value j at values[k * record_step + j * value_step]: either
// record after record, or (as a head set holds them) one array of all records per value.
struct Table {
  std::size_t n, count;
  bool by_value;  // the values of one position stand one array after another
  std::vector<int4> keys;
  std::vector<real4> values;
  std::ptrdiff_t record_step() const { return by_value ? 1 : static_cast<std::ptrdiff_t>(n); }
  std::ptrdiff_t value_step() const { return by_value ? static_cast<std::ptrdiff_t>(count) : 1; }
  real4 at(std::size_t k, std::size_t j) const {
    return values[k * static_cast<std::size_t>(record_step()) + j * static_cast<std::size_t>(value_step())];
  }
};

// Heads and keys of every kind the fields must show: ordinary heads, negatives and values
// rounding to zero, values too wide for the field, infinities and NaNs, keys too wide.
Table make_table(std::size_t n, std::size_t count, bool by_value, unsigned seed) {
  Table t{n, count, by_value, {}, {}};
  std::mt19937 rng(seed);
  t.keys.resize(count);
  t.values.resize(n * count);
  for (std::size_t k = 0; k < count; ++k) {
    t.keys[k] = k % 97 == 5 ? -static_cast<int4>(k) : k % 1013 == 7 ? 2000000000 : static_cast<int4>(k * 1000 + 1);
    for (std::size_t j = 0; j < n; ++j) {
      real4 v;
      switch (rng() % 16) {
        case 0: v = std::bit_cast<real4>(static_cast<std::uint32_t>(rng())); break;  // any pattern
        case 1: v = -0.004f; break;
        case 2: v = 123456789.0f; break;
        case 3: v = std::numeric_limits<real4>::infinity(); break;
        default: v = static_cast<real4>(static_cast<int>(rng() % 2000000) - 100000) / 100.0f;
      }
      t.values[k * static_cast<std::size_t>(t.record_step()) + j * static_cast<std::size_t>(t.value_step())] = v;
    }
  }
  return t;
}

using unit_test::Affinity;

class Rows : public unit_test::LibraryTest {
 protected:
  // The file `name` written by one statement per record.
  static std::string by_statements(const std::string& name, const std::string& format, const Table& t) {
    io::OPEN(30, {.file = name});
    std::vector<real4> rec(t.n);
    for (std::size_t k = 0; k < t.count; ++k) {
      for (std::size_t j = 0; j < t.n; ++j) rec[j] = t.at(k, j);
      io::Write w(30, std::string_view(format));
      w(t.keys[k]);
      if (t.n > 0) w(std::span<const real4>(rec));
      w.end();
    }
    io::CLOSE(30);
    return get(name);
  }
  static std::string by_rows(const std::string& name, const std::string& format, const Table& t) {
    io::OPEN(31, {.file = name});
    io::write_rows(31, format, t.keys.data(), t.values.data(), t.n, t.record_step(), t.value_step(), t.count);
    io::CLOSE(31);
    return get(name);
  }
};

TEST_F(Rows, SameBytesAsOneStatementPerRecordForEveryFormat) {
  struct Case {
    const char* format;
    std::size_t n;
  };
  // plain fields (threaded where large), and formats whose records are anything else
  const Case cases[] = {
      {"(I8,12F10.2)", 12}, {"(I8,12F10.2)", 10}, {"(I8,50F10.2)", 50}, {"(I5.3,3F8.3,2F6.1,F12.6)", 6},
      {"(I8,SP,5F10.2)", 5}, {"(I8,1P,5F10.2)", 5}, {"(I8,F10.0,F4.1)", 2}, {"(I2,8F8.2)", 8},
      {"(I8)", 0}, {"(I8,' head',5F10.2)", 5}, {"(I8,5F10.2,' m')", 5}, {"(I8,2X,5F10.2)", 5},
      {"(I8,5F10.2/)", 5}, {"(I8,(F10.2))", 5}, {"(I8,5E12.4)", 5}, {"(I8,5F10.2$)", 5},
      {"(I8,F10.2)", 1},
  };
  unsigned seed = 1;
  for (const Case& c : cases)
    for (bool by_value : {false, true}) {
      SCOPED_TRACE(std::string(c.format) + " n " + std::to_string(c.n) + (by_value ? " by value" : " by record"));
      // enough records for the threads, and a few
      for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{9001}}) {
        const Table t = make_table(c.n, count, by_value, seed++);
        const std::string want = by_statements("want.txt", c.format, t);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(by_rows("got.txt", c.format, t) == want) << "count " << count;
      }
    }
}

TEST_F(Rows, SameBytesWhateverTheProcessorsTheRunMayUse) {
  Affinity affinity;
  const Table t = make_table(50, 20011, true, 77);
  const std::string want = by_statements("want.txt", "(I8,50F10.2)", t);
  for (int cpus : {1, 2, 3, 4, 7, 16}) {
    if (cpus > affinity.count()) break;
    SCOPED_TRACE(std::to_string(cpus) + " processors");
    affinity.limit(cpus);
    EXPECT_TRUE(by_rows("got.txt", "(I8,50F10.2)", t) == want);
    // a unit written before the run goes on after it, and the run after a first record
    io::OPEN(32, {.file = "mixed.txt"});
    io::write(32, "(A)", "before");
    io::write_rows(32, "(I8,50F10.2)", t.keys.data(), t.values.data(), 50, 1, 20011, 20011);
    io::write(32, "(A)", "after");
    io::CLOSE(32);
    EXPECT_TRUE(get("mixed.txt") == "before\r\n" + want + "after\r\n");
  }
}

// A write that fails ends the run as the failing statement would: the same error, naming
// the operation and the file; and the unit's closing does not fail again.
TEST_F(Rows, AFailedWriteIsTheStatementsFailure) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Table t = make_table(50, 20011, true, 5);
  io::RunTimeError rows{0}, statements{0};
  io::OPEN(33, {.file = "/dev/full"});
  int a = unit_test::error_of([&] {
    io::write_rows(33, "(I8,50F10.2)", t.keys.data(), t.values.data(), 50, 1, 20011, 20011);
  }, &rows);
  EXPECT_EQ(unit_test::error_of([] { io::CLOSE(33); }), 0);
  io::OPEN(33, {.file = "/dev/full"});
  int b = unit_test::error_of([&] {
    std::vector<real4> rec(50);
    for (std::size_t k = 0; k < t.count; ++k) {
      for (std::size_t j = 0; j < 50; ++j) rec[j] = t.at(k, j);
      io::write(33, "(I8,50F10.2)", t.keys[k], std::span<const real4>(rec));
    }
  }, &statements);
  EXPECT_EQ(unit_test::error_of([] { io::CLOSE(33); }), 0);
  EXPECT_EQ(a, 6422);
  EXPECT_EQ(a, b);
  EXPECT_EQ(rows.operation(), statements.operation());
  EXPECT_EQ(rows.file(), statements.file());
}

// The errors of the format and the unit come from the first record's statement.
TEST_F(Rows, ErrorsOfTheFormatAndTheUnitAreTheStatements) {
  const Table t = make_table(5, 100, false, 9);
  auto rows = [&](int4 unit, const char* format) {
    return error_of([&] { io::write_rows(unit, format, t.keys.data(), t.values.data(), 5, 5, 1, 100); });
  };
  io::OPEN(34, {.file = "a.txt"});
  io::OPEN(35, {.file = "b.txt"});
  EXPECT_EQ(rows(34, "(F8.2,5F10.2)"), 6207);  // an integer under F
  EXPECT_EQ(rows(35, "(I8,5I10)"), 6206);      // a real under I
  io::OPEN(36, {.file = "bin.dat", .form = io::Form::Unformatted});
  EXPECT_EQ(rows(36, "(I8,5F10.2)"), 6200);
}

// List-directed runs: the same bytes as one list-directed WRITE per record, for records
// whose numbers go on one record (written at once, on threads where large) and records that
// wrap onto a second one (one statement per record), whatever the processors.
TEST_F(Rows, ListDirectedRunsAreOneStatementPerRecord) {
  struct Shape {
    std::size_t ni, nr;
  };
  const Shape shapes[] = {{2, 3}, {0, 4}, {6, 0}, {1, 0}, {0, 1}, {0, 5}, {7, 0}, {3, 3}, {0, 0}};
  Affinity affinity;
  unsigned seed = 100;
  for (const Shape& sh : shapes)
    for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{20011}}) {
      SCOPED_TRACE(std::to_string(sh.ni) + " integers, " + std::to_string(sh.nr) + " reals, " +
                   std::to_string(count) + " records");
      const Table reals = make_table(sh.nr, count, false, seed++);
      std::vector<int4> ints(sh.ni * count);
      std::mt19937 rng(seed++);
      for (auto& i : ints) i = static_cast<int4>(rng());
      io::OPEN(30, {.file = "want.txt"});
      for (std::size_t k = 0; k < count; ++k) {
        io::Write w(30, io::LIST);
        if (sh.ni > 0) w(std::span<const int4>(ints.data() + k * sh.ni, sh.ni));
        if (sh.nr > 0) w(std::span<const real4>(reals.values.data() + k * sh.nr, sh.nr));
        w.end();
      }
      io::CLOSE(30);
      const std::string want = get("want.txt");
      for (int cpus : {1, 3}) {
        if (cpus > affinity.count()) break;
        affinity.limit(cpus);
        io::OPEN(31, {.file = "got.txt"});
        io::write_list_rows(31, ints.data(), sh.ni, reals.values.data(), sh.nr, count);
        io::CLOSE(31);
        EXPECT_TRUE(get("got.txt") == want) << cpus << " processors";
      }
      affinity.limit(affinity.count());
    }
}

// ---- runs of list-directed READs (io::read_list_rows) ----------------------------------

// A value of a record of the grid description file's kind: mostly plain, sometimes another
// form the readers take (`odd`).
std::string random_value(std::mt19937& rng, bool integer, bool odd) {
  static const char* const odd_integers[] = {"2147483647", "-2147483647", "0000000007", "00000000007",
                                             "+5", "-0", "+", "-", "#FF", "16#a", "2#101", "0"};
  static const char* const odd_reals[] = {
      "1E3", "1.0D2", "1.0d2", "1.0E+2", "1+2", "2-3", ".5", "5.", "-.0", "1e-50",
      "3.4028234663852886E38", "340282346638528859811704183484516925440",
      "99999999999999999999999999999.5", "123456789012345", "1234567890123456",
      "0.000000000000000000001", "0.1", "1e-46", "0.0000000000000000000000000000000000000000000014",
      "7.00000000000000000001", "340282346638528.E24", "999999999999999.", "-0.", "12"};
  if (odd && integer) return odd_integers[rng() % (sizeof odd_integers / sizeof odd_integers[0])];
  if (odd) return odd_reals[rng() % (sizeof odd_reals / sizeof odd_reals[0])];
  if (integer) return std::to_string(static_cast<int>(rng() % 2000001) - 1000000);
  // digits with a point somewhere (or none), a sign sometimes
  std::string t;
  if (rng() % 8 == 0) t += rng() % 2 ? '-' : '+';
  const int digits = 1 + static_cast<int>(rng() % 17);
  const int point = static_cast<int>(rng() % (digits + 2)) - 1;
  for (int i = 0; i < digits; ++i) {
    if (i == point) t += '.';
    t += static_cast<char>('0' + rng() % 10);
  }
  if (point == digits) t += '.';
  return t;
}

// A record of three integers and two reals: mostly plain lines with every separator, and
// about one in `odd_in` what only the statement reads (repeat counts, nulls, slashes, values
// on the next line, a CR inside the line, empty lines, other forms of values).
std::string random_record(std::mt19937& rng, unsigned odd_in) {
  static const char* const seps[] = {" ", "  ", ",", " , ", "\t", ", ", " ,", "\t,\t"};
  static const char* const odd_records[] = {
      "", "   ", "2*7 3 4.5 6.5", "1,,3 4 5 6", ",1 2 3 4 5", "1 2,,3 4 5 6 7", "1 2 / 9",
      "1 2 3 4 5/ 6", "1 2 3 4/5 6", "1 2 3 4.5 6.5/", "3* 1 2", "1 2 3", "1 2 3 4.5\r 6.5",
      "1 2 3 4.5 6.5\r junk", "1 2 3 4 5 6 7 8", "1 2 3 4 5 '", "1 2 3 4 5,,", "1 2 3 4 5 /",
      "1*2 3 4 5 6", "1 2 3 4 5*", "1 2 3 4 2*5", "1 2*3 4 5 6", "1 2 3 4 5 6*7", ", , 1 2 3 4 5",
      "1 2 3 4 5\t\t,,\t", "1\t,\t2\t,3,4 ,5",
  };
  if (rng() % odd_in == 0) return odd_records[rng() % (sizeof odd_records / sizeof odd_records[0])];
  std::string r;
  const unsigned lead = rng() % 4;
  r.append(lead, ' ');
  for (int j = 0; j < 5; ++j) {
    if (j > 0) r += seps[rng() % 8];
    r += random_value(rng, j < 3, rng() % odd_in == 0);
  }
  switch (rng() % 6) {
    case 0: r += " 99 extra"; break;
    case 1: r += ","; break;
    case 2: r += "  "; break;
    default: break;
  }
  return r;
}

// Records that the READ rejects, with the error it gives.
struct Rejected {
  const char* record;
  io::Error error;
};
const Rejected kRejected[] = {
    {"2147483648 2 3 4 5", io::Error::IntegerRange}, {"1 -2147483648 3 4 5", io::Error::IntegerRange},
    {"1 2 12A 4 5", io::Error::NotADigit},          {"1.5 2 3 4 5", io::Error::NotADigit},
    {"1 2 3 . 5", io::Error::RealNotANumber},       {"1 2 3 4 1.5E", io::Error::RealNotANumber},
    {"1 2 3 1.5E+ 5", io::Error::RealNotANumber},   {"1 2 3 4 1.0Q0", io::Error::RealNotANumber},
    {"1 2 3 1e39 5", io::Error::RealBeyondSingle},
    {"1 2 3 4 340282356779733661637539395458142568448.", io::Error::RealBeyondSingle},
    {"1 2 3 '4' 5", io::Error::QuotedForNumeric},   {"1 2 3 (4,5) 6", io::Error::QuotedForNumeric},
    {"0*1 2 3 4 5", io::Error::BadRepeatCount},     {"1 2 3 4 5'6", io::Error::RealNotANumber},
};

// Lines of records; with `reject` >= 0, the record at line `at` is kRejected[reject].
std::string random_grid(unsigned seed, std::size_t lines, unsigned odd_in, int reject = -1, std::size_t at = 0) {
  std::mt19937 rng(seed);
  std::string text;
  for (std::size_t k = 0; k < lines; ++k) {
    const std::string r = reject >= 0 && k == at ? kRejected[reject].record : random_record(rng, odd_in);
    text += r + (rng() % 3 ? "\r\n" : "\n");
  }
  return text;
}

// What reading `count` records of three integers and two reals from `name` gives: the
// values, how many records were read in full, the error (number, operation, file) and the
// line that follows (read under (A), "end" at the end of the file).
struct Reading {
  std::vector<int4> ints;
  std::vector<real4> reals;
  std::size_t done = 0;
  io::RunTimeError error{0};
  std::string next;
};

Reading read_grid(const std::string& name, std::size_t count, bool rows) {
  Reading r;
  r.ints.assign(3 * count, -7);  // items a null value leaves as they are
  r.reals.assign(2 * count, 0.25f);
  io::OPEN(40, {.file = name, .status = io::Status::Old});
  unit_test::error_of([&] {
    if (rows) {
      io::read_list_rows(40, r.ints.data(), 3, r.reals.data(), 2, count, r.done);
    } else {
      for (; r.done < count; ++r.done)
        io::read(40, io::LIST, std::span<int4>(r.ints.data() + 3 * r.done, 3),
                 std::span<real4>(r.reals.data() + 2 * r.done, 2));
    }
  }, &r.error);
  if (r.error.number() == 0) {
    io::Chars<40> line;
    r.next = io::read_end(40, "(A)", line) ? std::string(line.view()) : "end";
  }
  io::CLOSE(40);
  return r;
}

void expect_same(const Reading& got, const Reading& want) {
  EXPECT_EQ(got.done, want.done);
  EXPECT_EQ(got.error.number(), want.error.number());
  EXPECT_EQ(got.error.operation(), want.error.operation());
  EXPECT_EQ(got.error.file(), want.error.file());
  EXPECT_EQ(got.next, want.next);
  ASSERT_EQ(got.ints.size(), want.ints.size());
  for (std::size_t k = 0; k < got.ints.size(); ++k)
    if (got.ints[k] != want.ints[k]) {
      ADD_FAILURE() << "integer " << k % 3 << " of record " << k / 3 << ": " << got.ints[k] << " for " << want.ints[k];
      return;
    }
  for (std::size_t k = 0; k < got.reals.size(); ++k)
    if (std::bit_cast<std::uint32_t>(got.reals[k]) != std::bit_cast<std::uint32_t>(want.reals[k])) {
      ADD_FAILURE() << "real " << k % 2 << " of record " << k / 2 << ": " << got.reals[k] << " for " << want.reals[k];
      return;
    }
}

// The texts of the tests of list-directed runs, each put in "grid.dat": texts with a
// rejected value now and then, with the other forms now and then, and plain throughout; more
// lines than records, fewer, and as many; each as made, without the LF of its last line, and
// with a rejected record three quarters in. For each, `statements(count)` is what one
// statement per record gives and `run(count)` what the run gives, on one processor and on
// several, which `same(got, want)` compares.
template <class Statements, class Run, class Same>
void against_statements(unsigned seed, Statements&& statements, Run&& run, Same&& same) {
  Affinity affinity;
  struct Case {
    std::size_t lines, count;
    unsigned odd_in;  // about one record in this many is not plain
  };
  const Case cases[] = {{40000, 39000, 4000}, {30011, 30011, 1000000}, {30000, 30007, 1000000},
                        {25000, 25000, 300},  {20000, 19990, 40},       {20000, 20000, 5},
                        {3, 2, 2},            {1, 1, 1000000},          {0, 1, 1000000},
                        {5000, 0, 1000000}};
  for (const Case& c : cases)
    for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.count) + " records, variant " +
                   std::to_string(variant) + ", seed " + std::to_string(seed));
      // the plain text; the last line without its LF; a rejected record three quarters in
      const int reject = variant == 2 ? static_cast<int>(seed % std::size(kRejected)) : -1;
      std::string text = random_grid(seed++, c.lines, c.odd_in, reject, c.lines * 3 / 4);
      if (variant == 1 && !text.empty()) text.pop_back();
      support::spit("grid.dat", text);
      const auto want = statements(c.count);
      if (reject >= 0 && c.lines > 1000 && c.count > c.lines * 3 / 4) {
        EXPECT_EQ(want.error.number(), kRejected[reject].error);
      }
      for (int cpus : {1, 4}) {
        if (cpus > affinity.count()) break;
        SCOPED_TRACE(std::to_string(cpus) + " processors");
        affinity.limit(cpus);
        same(run(c.count), want);
      }
      affinity.limit(affinity.count());
    }
}

// Every record, plain or not, gives what one READ statement per record gives: the values bit
// for bit, the records read, the error of the first record rejected and where the unit
// stands after the run; on one processor and on several (the threads read the plain
// records in chunks). Texts with a rejected value now and then, with the other forms now and
// then, and plain throughout; more lines than records, fewer, and as many.
TEST_F(Rows, ListDirectedReadsAreOneStatementPerRecord) {
  against_statements(
      500, [](std::size_t count) { return read_grid("grid.dat", count, false); },
      [](std::size_t count) { return read_grid("grid.dat", count, true); },
      [](const Reading& got, const Reading& want) { expect_same(got, want); });
}

// A run after other READs on the unit goes on where they left it, a READ after the run goes
// on where it stopped, and a run at the end of the file is the statement's end of file.
TEST_F(Rows, ListDirectedReadsGoOnWhereTheUnitStands) {
  std::string text = "title\r\n";
  for (int k = 0; k < 20000; ++k) text += std::to_string(k) + " 2 3 " + std::to_string(k) + ".5 -1.25\r\n";
  text += "last line\r\n";
  put("grid.dat", text);
  io::OPEN(41, {.file = "grid.dat", .status = io::Status::Old});
  io::Chars<5> title;
  io::read(41, "(A)", title);
  std::vector<int4> ints(3 * 20000);
  std::vector<real4> reals(2 * 20000);
  std::size_t done = 0;
  io::read_list_rows(41, ints.data(), 3, reals.data(), 2, 19999, done);
  EXPECT_EQ(done, 19999u);
  EXPECT_EQ(ints[3 * 19998], 19998);
  EXPECT_EQ(reals[2 * 19998], 19998.5f);
  EXPECT_EQ(reals[2 * 19998 + 1], -1.25f);
  int4 a = 0, b = 0;
  io::read(41, io::LIST, a, b);
  EXPECT_EQ(a, 19999);
  EXPECT_EQ(b, 2);
  io::Chars<9> last;
  io::read(41, "(A)", last);
  EXPECT_EQ(std::string(last.view()), "last line");
  int4 x = 0;
  EXPECT_EQ(error_of([&] { io::read_list_rows(41, &x, 1, nullptr, 0, 1, done); }), io::Error::EndOfFile);
  EXPECT_EQ(done, 0u);
  io::CLOSE(41);
}

// The real of a plain record is the real reader's value, bit for bit: every text of up to
// five characters of digits, points, signs and exponent letters, and random long ones; a
// text the fast reading takes is one the real reader takes without error.
TEST_F(Rows, PlainRecordRealsAreTheRealReadersValues) {
  const char alphabet[] = "019.-+eE";
  auto check = [](const std::string& text) {
    const std::string record = "1 2 3 " + text + " 0.5\n";
    int4 ints[3];
    real4 reals[2];
    const char* past = io::detail::read_plain_list_record(record.data(), record.data() + record.size(),
                                                          ints, 3, reals, 2);
    if (!past) return;
    ASSERT_EQ(past, record.data() + record.size()) << text;
    real4 want = 0;
    ASSERT_EQ(unit_test::error_of([&] { want = io::detail::to_real4(io::detail::read_real(text.data(), text.size())); }), 0) << text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(reals[0]), std::bit_cast<std::uint32_t>(want)) << text;
    EXPECT_EQ(ints[0] * 100 + ints[1] * 10 + ints[2], 123);
  };
  std::string t;
  std::function<void(int)> all = [&](int left) {
    check(t);
    if (left == 0) return;
    for (const char* c = alphabet; *c; ++c) {
      t.push_back(*c);
      all(left - 1);
      t.pop_back();
    }
  };
  all(5);
  std::mt19937 rng(9);
  for (int i = 0; i < 200000; ++i) check(random_value(rng, false, i % 50 == 0));
  // the largest REAL*4 and beyond, in 15 digits and fewer
  for (const char* text : {"340282346638528.E24", "340282350000000000000000000000000000000",
                           "3402823466385288", "0.00000000000000000000001", "999999999999999."})
    check(text);
}

// The integers of a plain record are the integer reader's values.
TEST_F(Rows, PlainRecordIntegersAreTheIntegerReadersValues) {
  std::mt19937 rng(11);
  std::vector<std::string> texts = {"0", "-0", "+0", "2147483647", "-2147483647", "2147483648",
                                    "-2147483648", "9999999999", "0000000001", "00000000001", "+", "-", "1#0"};
  for (int i = 0; i < 100000; ++i) {
    std::string t = i % 3 ? "" : (i % 2 ? "-" : "+");
    const int digits = 1 + static_cast<int>(rng() % 11);
    for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + rng() % 10);
    texts.push_back(t);
  }
  for (const std::string& text : texts) {
    const std::string record = text + " 2 3 4 5\n";
    int4 ints[3];
    real4 reals[2];
    if (!io::detail::read_plain_list_record(record.data(), record.data() + record.size(), ints, 3, reals, 2))
      continue;
    std::int64_t want = 0;
    ASSERT_EQ(unit_test::error_of([&] { want = io::detail::read_integer(text.data(), text.size(), 4); }), 0) << text;
    EXPECT_EQ(ints[0], want) << text;
  }
}

}  // namespace

namespace {

// What the tests make of a record read (three integers, two reals): the record written is
// its number from 1 and its first integer, then its two reals and its number over four.
class Numbered final : public io::ListMaker {
 public:
  void make(std::size_t first, std::size_t n, const int4* ints, const real4* reals, int4* out_ints,
            real4* out_reals) const override {
    for (std::size_t k = 0; k < n; ++k) {
      out_ints[2 * k] = static_cast<int4>(first + k + 1);
      out_ints[2 * k + 1] = ints[3 * k];
      out_reals[3 * k] = reals[2 * k];
      out_reals[3 * k + 1] = reals[2 * k + 1];
      out_reals[3 * k + 2] = static_cast<real4>(first + k) / 4;
    }
  }
};

// What reading `count` records from `name` and writing one for each to `out` gives: the file
// written, the items after the run, the error (number, operation, file) and the line of the
// input that follows (read under (A), "end" at the end of the file).
struct Through {
  std::string written;
  std::vector<int4> ints;
  std::vector<real4> reals;
  io::RunTimeError error{0};
  std::string next;
};

Through through(const std::string& name, const std::string& out, std::size_t count, bool rows,
                io::Action action = io::Action::Default) {
  Through t;
  t.ints.assign(3, -7);  // items a null value leaves as they are
  t.reals.assign(2, 0.25f);
  const Numbered maker;
  io::OPEN(40, {.file = name, .status = io::Status::Old, .action = action});
  io::OPEN(42, {.file = out});
  unit_test::error_of([&] {
    if (rows) {
      io::transform_list_rows(40, t.ints.data(), 3, t.reals.data(), 2, 42, 2, 3, count, maker);
    } else {
      int4 made_ints[2];
      real4 made_reals[3];
      for (std::size_t k = 0; k < count; ++k) {
        io::read(40, io::LIST, std::span<int4>(t.ints), std::span<real4>(t.reals));
        maker.make(k, 1, t.ints.data(), t.reals.data(), made_ints, made_reals);
        io::write(42, io::LIST, std::span<const int4>(made_ints), std::span<const real4>(made_reals));
      }
    }
  }, &t.error);
  if (t.error.number() == 0) {
    io::Chars<40> line;
    t.next = io::read_end(40, "(A)", line) ? std::string(line.view()) : "end";
  }
  io::CLOSE(40);
  unit_test::error_of([] { io::CLOSE(42); });
  if (out != "/dev/full") t.written = support::slurp(out);
  return t;
}

void expect_same(const Through& got, const Through& want) {
  EXPECT_EQ(got.error.number(), want.error.number());
  EXPECT_EQ(got.error.operation(), want.error.operation());
  EXPECT_EQ(got.error.file(), want.error.file());
  EXPECT_EQ(got.next, want.next);
  EXPECT_EQ(got.ints, want.ints);
  for (std::size_t k = 0; k < got.reals.size(); ++k)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.reals[k]), std::bit_cast<std::uint32_t>(want.reals[k])) << "real " << k;
  EXPECT_EQ(got.written.size(), want.written.size());
  if (got.written != want.written) {
    std::size_t at = 0;
    while (at < got.written.size() && at < want.written.size() && got.written[at] == want.written[at]) ++at;
    ADD_FAILURE() << "the files differ from byte " << at << ": "
                  << got.written.substr(at > 80 ? at - 80 : 0, 160) << "\nfor\n"
                  << want.written.substr(at > 80 ? at - 80 : 0, 160);
  }
}

}  // namespace

// Records read from one unit and written to another in one run give what a READ, the
// values made and a WRITE per record give: the file written byte for byte, the items after
// the run (a null value leaves the item as the record before left it, across the chunks of
// the threads too), the error of the first record rejected or of the end of the file, and
// where the input stands after the run; on one processor and on several. The texts of the
// reading test: rejected values now and then, the other forms now and then, plain
// throughout; more lines than records, fewer, and as many.
TEST_F(Rows, RecordsReadAndWrittenThroughAreOneReadAndOneWritePerRecord) {
  against_statements(
      900, [](std::size_t count) { return through("grid.dat", "want.xyz", count, false); },
      [](std::size_t count) { return through("grid.dat", "got.xyz", count, true); },
      [](const Through& got, const Through& want) { expect_same(got, want); });
}

// A write that fails ends the run as the failing WRITE would, naming the operation and the
// output file; the input of a run that cannot go in chunks (a pipe) is read record by record
// with the same result.
TEST_F(Rows, RecordsReadAndWrittenThroughFailAsTheStatements) {
  std::string text;
  for (int k = 0; k < 30000; ++k) text += std::to_string(k) + " 2 3 " + std::to_string(k) + ".5 -1.25\r\n";
  put("grid.dat", text);
  if (exists("/dev/full")) {
    // (the record a write fails at follows the buffers, not the records: the run ends there)
    const Through want = through("grid.dat", "/dev/full", 30000, false);
    const Through got = through("grid.dat", "/dev/full", 30000, true);
    EXPECT_EQ(want.error.number(), 6422);
    EXPECT_EQ(got.error.number(), want.error.number());
    EXPECT_EQ(got.error.operation(), want.error.operation());
    EXPECT_EQ(got.error.file(), want.error.file());
  }
  const Through want = through("grid.dat", "want.xyz", 30000, false);
  EXPECT_EQ(want.error.number(), 0);
  EXPECT_EQ(want.next, "end");
  ASSERT_EQ(mkfifo("grid.pipe", 0600), 0);
  std::thread writer([&] {
    std::FILE* f = std::fopen("grid.pipe", "w");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  });
  // read only: a pipe the run also holds open for writing would never end
  const Through piped = through("grid.pipe", "got.xyz", 30000, true, io::Action::Read);
  writer.join();
  expect_same(piped, want);
}

// A large array's pages taken in before it is written keep what it holds; given back, its
// whole pages read as zeros and the bytes of the pages it shares at its ends with other
// memory are kept. On one processor and on several.
TEST_F(Rows, LargeArraysTakeInAndGiveBackTheirPages) {
  Affinity affinity;
  for (int cpus : {1, 4}) {
    if (cpus > affinity.count()) break;
    SCOPED_TRACE(std::to_string(cpus) + " processors");
    affinity.limit(cpus);
    std::vector<std::uint32_t> memory(5 * 1024 * 1024 + 1000);
    for (std::size_t k = 0; k < memory.size(); ++k) memory[k] = static_cast<std::uint32_t>(k * 2654435761u + 1);
    // the array: from an odd place in the memory to an odd place
    std::uint32_t* a = memory.data() + 333;
    const std::size_t n = memory.size() - 777;
    io::take_in(a, n * sizeof *a);
    for (std::size_t k = 0; k < memory.size(); ++k)
      ASSERT_EQ(memory[k], static_cast<std::uint32_t>(k * 2654435761u + 1)) << "element " << k;
    io::give_back(a, n * sizeof *a);
    std::size_t zeros = 0, inside = 0;
    for (std::size_t k = 0; k < memory.size(); ++k) {
      const auto at = reinterpret_cast<std::uintptr_t>(memory.data() + k);
      const bool whole_page = at >= ((reinterpret_cast<std::uintptr_t>(a) + 4095) & ~std::uintptr_t{4095}) &&
                              at + 4 <= (reinterpret_cast<std::uintptr_t>(a + n) & ~std::uintptr_t{4095});
      if (whole_page) {
        ++inside;
        zeros += memory[k] == 0;
      } else {
        ASSERT_EQ(memory[k], static_cast<std::uint32_t>(k * 2654435761u + 1)) << "element " << k << " outside the whole pages";
      }
    }
    EXPECT_GT(inside, n - 2048);  // all but the two partial pages at its ends
    EXPECT_EQ(zeros, inside);     // every element of the whole pages reads as zero
  }
  affinity.limit(affinity.count());
}
