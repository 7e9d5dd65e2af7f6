// Runs of records under one format (io::write_rows): the file holds the same bytes as one
// WRITE statement per record, whatever the format (plain fields, formatted in chunks on
// threads; anything else, one statement per record), the layout of the values in memory and
// the number of processors the run may use; and a failure is the statements' failure.

#include <gtest/gtest.h>
#include <sched.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/io.hpp"
#include "unit_fixture.hpp"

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

// The processors the test may use, restored at the end of the scope.
class Affinity {
 public:
  Affinity() { sched_getaffinity(0, sizeof saved_, &saved_); }
  ~Affinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
  int count() const { return CPU_COUNT(&saved_); }
  // Leaves the first `n` processors of the saved set.
  void limit(int n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < n; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &set);
        ++taken;
      }
    sched_setaffinity(0, sizeof set, &set);
  }

 private:
  cpu_set_t saved_;
};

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

}  // namespace
