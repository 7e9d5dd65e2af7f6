// The head lookup FINDHEAD of brevonix, called directly in the test process: the record
// that matches, HEAD after each lookup, the unit left free, the run-time errors of
// damaged files met by the lookup that reaches them, and lookups that follow the head file
// when it changes between them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "brevonix.hpp"
#include "e2e.hpp"
#include "io_hooks.hpp"

namespace brevonix {
void set_head_array_limit(std::size_t values);
}

namespace {

using brevonix::FINDHEAD;
using brevonix::Name;

using Layer = e2e::LayerRecord;

std::string heads_file(const std::vector<Layer>& layers, int ncol, int nrow) {
  return e2e::head_file(layers, ncol, nrow);
}

// The heads of a 3 x 2 layer whose values tell the record apart: 100 x record + cell.
std::vector<float> layer_of(int record) {
  std::vector<float> v;
  for (int i = 1; i <= 6; ++i) v.push_back(100.0f * static_cast<float>(record) + static_cast<float>(i));
  return v;
}

// Sets the modification time of a file to `sec` seconds, so that two versions written within
// the same clock tick still differ in it.
void set_mtime(const std::string& path, long sec) {
  timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FindHead : public ::testing::Test {
 protected:
  void SetUp() override {
    io_hooks::reset();
    brevonix::set_head_array_limit(std::size_t{64} << 20);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    io_hooks::reset();
    std::filesystem::current_path(old_);
  }

  // Two layers saved once in each of two stress periods, then layer 1 again in period 2.
  void write_model() {
    dir_.write("model.hd", heads_file({{1, 1, 1, layer_of(1)},
                                       {1, 1, 2, layer_of(2)},
                                       {1, 2, 1, layer_of(3)},
                                       {1, 2, 2, layer_of(4)},
                                       {2, 2, 1, layer_of(5)}},
                                      3, 2));
  }

  float lookup(int str, int lay, int row, int col, float head = -1.0f) {
    FINDHEAD(buf_, name_, str, 7, lay, row, col, head, 2, 3);
    return head;
  }

  e2e::TempDir dir_;
  std::filesystem::path old_;
  Name name_{"model.hd"};
  float buf_[6] = {};  // one layer of the 2 x 3 model
};

TEST_F(FindHead, FirstRecordOfThePeriodAndLayerGivesTheHead) {
  write_model();
  struct Case {
    int str, lay, row, col;
    float head;
  } cases[] = {
      {2, 1, 1, 1, 301.0f}, {1, 2, 2, 3, 206.0f}, {2, 2, 1, 2, 402.0f},
      {1, 1, 2, 1, 104.0f}, {2, 1, 2, 2, 305.0f},  // the first time step of period 2 wins
      {3, 1, 1, 1, -1.0f},  {0, 1, 1, 1, -1.0f},  {-2, 1, 1, 1, -1.0f},
      {1, 9, 1, 1, -1.0f},  // no match: HEAD unchanged
      {2, 2, 2, 3, 406.0f}, {2, 2, 2, 3, 406.0f},  // the same cell twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.str << " " << c.lay << " " << c.row << " " << c.col);
    EXPECT_EQ(lookup(c.str, c.lay, c.row, c.col), c.head);
  }
}

TEST_F(FindHead, LeavesUnit23FreeAndTheFileUnconnected) {
  write_model();
  EXPECT_EQ(lookup(1, 1, 1, 1), 101.0f);
  // a second unit on the same file would fail if unit 23 still held it
  io::OPEN(24, {.file = "model.hd", .status = io::Status::Old, .form = io::Form::Unformatted});
  float heads[6] = {};
  brevonix::Header h;
  brevonix::RDHEADER(24, h);
  io::read(24, io::UNFORMATTED, std::span<float>(heads, 6));
  EXPECT_EQ(heads[5], 106.0f);
  io::CLOSE(24);
  EXPECT_EQ(lookup(2, 2, 1, 1), 401.0f);
  io::OPEN(23, {.file = "other.dat", .status = io::Status::Unknown});
  io::CLOSE(23, io::Disposition::Delete);
}

// BUF is scratch: what the caller leaves in it does not change the heads found.
TEST_F(FindHead, BufWrittenByTheCallerBetweenLookups) {
  write_model();
  EXPECT_EQ(lookup(2, 1, 1, 1), 301.0f);
  for (float& v : buf_) v = -7.0f;
  EXPECT_EQ(lookup(2, 1, 1, 2), 302.0f);
  EXPECT_EQ(lookup(1, 2, 2, 2), 205.0f);
}

TEST_F(FindHead, ChangedFileIsReadAgain) {
  write_model();
  set_mtime("model.hd", 1000000);
  EXPECT_EQ(lookup(2, 1, 1, 1), 301.0f);
  // the same size, other heads
  dir_.write("model.hd", heads_file({{1, 1, 1, layer_of(6)},
                                     {1, 1, 2, layer_of(7)},
                                     {1, 2, 1, layer_of(8)},
                                     {1, 2, 2, layer_of(9)},
                                     {2, 2, 1, layer_of(5)}},
                                    3, 2));
  set_mtime("model.hd", 1000001);
  EXPECT_EQ(lookup(2, 1, 1, 1), 801.0f);
  // shorter: period 2 is gone
  dir_.write("model.hd", heads_file({{1, 1, 1, layer_of(6)}}, 3, 2));
  EXPECT_EQ(lookup(2, 1, 1, 1, 5.5f), 5.5f);
  EXPECT_EQ(lookup(1, 1, 2, 2), 605.0f);
  // gone altogether
  std::remove("model.hd");
  try {
    lookup(1, 1, 1, 1);
    ADD_FAILURE() << "no error for a missing head file";
  } catch (const io::RunTimeError& e) {
    EXPECT_EQ(e.number(), 6416);
    EXPECT_EQ(e.operation(), "OPEN");
    EXPECT_EQ(e.file(), "model.hd");
  }
}

// A file damaged after some good records: lookups answered before the damage succeed, the
// first lookup that has to pass it fails with the error of the record, as it would reading
// from the start.
TEST_F(FindHead, DamagedRecordFailsTheLookupThatReachesIt) {
  const std::string good = heads_file({{1, 1, 1, layer_of(1)}, {1, 2, 1, layer_of(2)}}, 3, 2);
  std::string wrong_length = good.substr(0, good.size() - 1) +
                             e2e::framed({e2e::header(1, 3, 1, 1, "HEAD", 3, 2, 1)}).substr(1);
  wrong_length[wrong_length.size() - 2] = 43;  // the trailing length byte of the last header
  const std::string cut = good.substr(0, good.size() - 1) +
                          e2e::framed({e2e::header(1, 3, 1, 1, "HEAD", 3, 2, 1)}).substr(1);
  const std::string short_array = good.substr(0, good.size() - 1) +
                                  e2e::framed({e2e::header(1, 3, 1, 1, "HEAD", 3, 2, 1),
                                               e2e::reals({1, 2, 3, 4, 5})})
                                      .substr(1);
  // a record of another grid: more heads than the 2 x 3 of the grid
  const std::string long_array = good.substr(0, good.size() - 1) +
                                 e2e::framed({e2e::header(1, 3, 1, 1, "HEAD", 7, 1, 1),
                                              e2e::reals({1, 2, 3, 4, 5, 6, 7})})
                                     .substr(1);
  struct Case {
    const char* what;
    const std::string& bytes;
    int number;
  } cases[] = {{"wrong length byte", wrong_length, 6419},
               {"cut after a header", cut, 6501},
               {"short array record", short_array, 6508},
               {"long array record", long_array, 6633}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fails = [&](const char* when) {
      SCOPED_TRACE(when);
      try {
        lookup(3, 1, 1, 1);
        ADD_FAILURE() << "no error";
      } catch (const io::RunTimeError& e) {
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.operation(), "READ");
        EXPECT_EQ(e.file(), "model.hd");
        if (c.number == 6633) {
          EXPECT_EQ(e.message(), "the array record holds more values than the grid of the .bas file has cells: "
                                 "7 values, 6 cells (NROW 2 x NCOL 3)");
        }
      }
      io_hooks::reset();  // the run would end here
    };
    io_hooks::reset();
    dir_.write("model.hd", c.bytes);
    set_mtime("model.hd", 2000000 + c.number);
    fails("first lookup of the file");
    EXPECT_EQ(lookup(2, 1, 1, 1), 201.0f);
    EXPECT_EQ(lookup(1, 1, 2, 3), 106.0f);
    fails("after lookups before the damage");
    set_mtime("model.hd", 3000000 + c.number);
    EXPECT_EQ(lookup(2, 1, 1, 2), 202.0f);  // the file read anew, up to the damage
    fails("after the file was read anew");
  }
}

// With less memory for arrays than the file holds, records beyond it are read again from
// the file when a lookup matches them.
TEST_F(FindHead, RecordsBeyondTheArraysKeptAreReadAgain) {
  brevonix::set_head_array_limit(12);  // two layers of 6
  write_model();
  struct Case {
    int str, lay, col;
    float head;
  } cases[] = {{2, 2, 1, 401.0f}, {2, 2, 3, 403.0f}, {1, 1, 1, 101.0f}, {2, 1, 2, 302.0f},
               {2, 1, 2, 302.0f}, {9, 9, 1, -1.0f},  {1, 2, 1, 201.0f}, {2, 2, 2, 402.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.str << " " << c.lay << " " << c.col);
    EXPECT_EQ(lookup(c.str, c.lay, 1, c.col), c.head);
  }
}

}  // namespace
