// Binary record files through the library's statements: the bytes on disk of written
// records, reading hand-made files, partial and empty READs, damaged files, the end of
// file, BACKSPACE, REWIND, the first-write rule and write failures.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/io.hpp"
#include "io_hooks.hpp"
#include "test_support.hpp"
#include "unit_fixture.hpp"

namespace {

using io::Error;

using Bytes = std::vector<unsigned char>;

constexpr unsigned char K = 75;
constexpr unsigned char FULL = 129;
constexpr unsigned char END_BYTE = 130;

Bytes file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  Bytes out;
  char piece[65536];
  while (in.read(piece, sizeof piece) || in.gcount() > 0)
    out.insert(out.end(), piece, piece + in.gcount());
  return out;
}

void put_file(const std::string& name, const Bytes& b) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Record data that differ from record to record.
Bytes data_of(std::size_t n, unsigned seed) {
  Bytes d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>((i * 7 + seed * 31 + 3) % 251);
  return d;
}

// A record framed with the given length bytes, one per block (129: 128 bytes, the record
// goes on).
Bytes framed_with(const Bytes& data, const std::vector<int>& leads) {
  Bytes out;
  std::size_t at = 0;
  for (int l : leads) {
    std::size_t n = l == FULL ? 128 : static_cast<std::size_t>(l);
    out.push_back(static_cast<unsigned char>(l));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(static_cast<unsigned char>(l));
    at += n;
  }
  EXPECT_EQ(at, data.size()) << "length bytes do not cover the record";
  return out;
}

// A record framed by the block rule: full blocks while more than 128 bytes remain.
Bytes framed(const Bytes& data) {
  Bytes out;
  support::append_record(out, data.data(), data.size());
  return out;
}

// A whole file: marker, the records, end-of-file byte.
Bytes file_of(const std::vector<Bytes>& records) {
  Bytes out{K};
  for (const Bytes& r : records) {
    Bytes f = framed(r);
    out.insert(out.end(), f.begin(), f.end());
  }
  out.push_back(END_BYTE);
  return out;
}

void append_le32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

using unit_test::error_of;

template <class F>
io::RunTimeError caught(F&& f) {
  try {
    f();
  } catch (const io::RunTimeError& e) {
    return e;
  }
  ADD_FAILURE() << "no run-time error";
  return io::RunTimeError(0);
}

struct OpenOpts {
  io::Status status = io::Status::Unknown;
  int blocksize = 0;
  io::Action action = io::Action::Default;
};

void open_unf(io::int4 unit, const std::string& name, OpenOpts o = {}) {
  io::OpenSpec s;
  s.file = name;
  s.status = o.status;
  s.form = io::Form::Unformatted;
  s.blocksize = o.blocksize;
  s.action = o.action;
  io::OPEN(unit, s);
}

// WRITE of one record in items of at most `chunk` bytes, with or without its length.
void write_record(io::int4 unit, const Bytes& d, bool known, std::size_t chunk = 65535) {
  io::Write w(unit, known ? io::unformatted_length(static_cast<std::int64_t>(d.size()))
                          : io::Ctl(io::UNFORMATTED));
  for (std::size_t at = 0; at < d.size(); at += chunk) {
    std::size_t n = std::min(chunk, d.size() - at);
    w(std::string_view(reinterpret_cast<const char*>(d.data()) + at, n));
  }
  w.end();
}

// READ of n bytes in items of at most `chunk` bytes, with END=: false at the end of file.
bool read_bytes(io::int4 unit, Bytes& out, std::size_t n, std::size_t chunk = 65535) {
  out.assign(n, 0);
  io::Read r(unit, io::UNFORMATTED, io::END);
  for (std::size_t at = 0; at < n; at += chunk)
    r.chars(reinterpret_cast<char*>(out.data()) + at,
            static_cast<std::uint32_t>(std::min(chunk, n - at)));
  return r.end();
}

// READ of n bytes without END=.
Bytes read_plain(io::int4 unit, std::size_t n) {
  Bytes out(n, 0);
  io::Read r(unit, io::UNFORMATTED);
  if (n > 0) r.chars(reinterpret_cast<char*>(out.data()), static_cast<std::uint32_t>(n));
  r.end();
  return out;
}

using BinaryRecords = unit_test::LibraryTest;

// The worked example: a 44-byte header record and a 40-byte array record, 90 bytes.
Bytes worked_example(const float (&heads)[10]) {
  Bytes b{K, 0x2C};
  append_le32(b, 1);                        // KSTP
  append_le32(b, 1);                        // KPER
  append_le32(b, 0x3F800000);               // PERTIM 1.0
  append_le32(b, 0x3F800000);               // TOTIM 1.0
  for (char ch : std::string_view("            HEAD")) b.push_back(static_cast<unsigned char>(ch));
  append_le32(b, 5);                        // NCOL
  append_le32(b, 2);                        // NROW
  append_le32(b, 1);                        // ILAY
  b.push_back(0x2C);
  b.push_back(0x28);
  for (float h : heads) append_le32(b, std::bit_cast<std::uint32_t>(h));
  b.push_back(0x28);
  b.push_back(END_BYTE);
  return b;
}

TEST_F(BinaryRecords, WorkedExampleReadFromHandMadeBytesAndWrittenIdentical) {
  const float heads[10] = {10.5f, -3.25f, 0.0f, 1e-3f, 7.0f, 100.125f, -0.5f, 2.75f, 3e4f, 9.0f};
  Bytes expected = worked_example(heads);
  ASSERT_EQ(expected.size(), 90u);
  put_file("in.hd", expected);

  open_unf(10, "in.hd", {.status = io::Status::Old});
  io::int4 kstp = 0, kper = 0, ncol = 0, nrow = 0, ilay = 0;
  io::real4 pertim = 0, totim = 0;
  io::Chars<16> text;
  {
    io::Read r(10, io::UNFORMATTED);
    r(kstp)(kper)(pertim)(totim)(text)(ncol)(nrow)(ilay);
    r.end();
  }
  EXPECT_EQ(kstp, 1);
  EXPECT_EQ(kper, 1);
  EXPECT_EQ(pertim, 1.0f);
  EXPECT_EQ(totim, 1.0f);
  EXPECT_EQ(text.view(), "            HEAD");
  ASSERT_EQ(ncol, 5);
  ASSERT_EQ(nrow, 2);
  EXPECT_EQ(ilay, 1);
  std::vector<io::real4> got(10, -1.0f);
  {
    io::Read r(10, io::UNFORMATTED);
    for (int row = 0; row < nrow; ++row) r(std::span<io::real4>(got.data() + row * ncol, 5));
    r.end();
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], heads[i]) << i;
  EXPECT_FALSE(io::read_end(10, io::UNFORMATTED));
  io::CLOSE(10);
  EXPECT_EQ(file_bytes("in.hd"), expected) << "reading changed the file";

  open_unf(11, "out.hd");
  io::write(11, io::unformatted_length(44), kstp, kper, pertim, totim, text, ncol, nrow, ilay);
  {
    io::Write w(11, io::UNFORMATTED);
    for (int row = 0; row < nrow; ++row) w(std::span<const io::real4>(got.data() + row * ncol, 5));
    w.end();
  }
  io::CLOSE(11);
  EXPECT_EQ(file_bytes("out.hd"), expected);
}

// Length bytes of records of various sizes, as the block rule gives them.
struct FramingCase {
  std::size_t n;
  std::vector<int> leads;
};

std::vector<FramingCase> framing_cases() {
  std::vector<int> long_leads(15, FULL);
  long_leads.push_back(80);
  return {
      {0, {0}},
      {1, {1}},
      {44, {44}},
      {128, {128}},
      {129, {FULL, 1}},
      {256, {FULL, 128}},
      {300, {FULL, FULL, 44}},
      {2000, long_leads},
  };
}

TEST_F(BinaryRecords, RecordsAreFramedInBlocksOfAtMost128Bytes) {
  const int blocksizes[] = {0, 512};
  for (const FramingCase& fc : framing_cases()) {
    Bytes data = data_of(fc.n, static_cast<unsigned>(fc.n));
    Bytes rec = framed_with(data, fc.leads);
    ASSERT_EQ(rec.size(), fc.n + 2 * fc.leads.size());
    Bytes expected{K};
    expected.insert(expected.end(), rec.begin(), rec.end());
    expected.push_back(END_BYTE);

    for (int bs : blocksizes) {
      for (bool known : {true, false}) {
        for (std::size_t chunk : {std::size_t{7}, std::size_t{128}, std::size_t{65535}}) {
          SCOPED_TRACE(testing::Message() << "n=" << fc.n << " known=" << known
                                          << " chunk=" << chunk << " blocksize=" << bs);
          open_unf(12, "w.bin", {.blocksize = bs});
          write_record(12, data, known, chunk);
          io::CLOSE(12);
          EXPECT_EQ(file_bytes("w.bin"), expected);
          std::filesystem::remove("w.bin");
        }
      }
      // read back from the hand-framed bytes
      put_file("r.bin", expected);
      for (std::size_t chunk : {std::size_t{5}, std::size_t{65535}}) {
        SCOPED_TRACE(testing::Message() << "read n=" << fc.n << " chunk=" << chunk << " blocksize=" << bs);
        open_unf(13, "r.bin", {.status = io::Status::Old, .blocksize = bs});
        Bytes got;
        ASSERT_TRUE(read_bytes(13, got, fc.n, chunk));
        EXPECT_EQ(got, data);
        EXPECT_FALSE(read_bytes(13, got, 0));
        io::CLOSE(13);
      }
    }
  }
}

// WRITE of one record in items whose sizes follow `pattern` over and over, announcing
// `announced` bytes (-1: no length given).
void write_in_pieces(io::int4 unit, const Bytes& d, std::int64_t announced,
                     const std::vector<std::size_t>& pattern) {
  io::Write w(unit, announced >= 0 ? io::unformatted_length(announced) : io::Ctl(io::UNFORMATTED));
  std::size_t at = 0;
  for (std::size_t k = 0; at < d.size(); ++k) {
    std::size_t n = std::min(pattern[k % pattern.size()], d.size() - at);
    w.add({io::Item::CH, const_cast<unsigned char*>(d.data()) + at, static_cast<std::uint32_t>(n)});
    at += n;
  }
  w.end();
}

// Records around multiples of the block, large ones among them, written one after the
// other so that blocks stand at every offset of buffers of several sizes; items cut at odd
// places or holding a whole record (as an array of heads is written), with the length
// given or not. Every file is the block rule's bytes.
TEST_F(BinaryRecords, LongItemsAreWrittenInTheBlockLayoutWhereverBlocksAndBuffersEnd) {
  const std::size_t lengths[] = {0,   1,   127, 128,    129,    255,    256,    257,    383,
                                 384, 385, 1000, 131071, 131072, 131073, 400003, 1000003};
  std::vector<Bytes> records;
  for (std::size_t n : lengths) records.push_back(data_of(n, static_cast<unsigned>(records.size())));
  const Bytes want = file_of(records);
  const std::vector<std::vector<std::size_t>> patterns = {
      {65535}, {128}, {7, 300, 129, 1, 4099, 127, 256, 131073}, {1u << 20}};
  for (int blocksize : {512, 1000, 0, 4096, 1 << 20}) {
    for (bool known : {true, false}) {
      for (const auto& pattern : patterns) {
        SCOPED_TRACE(testing::Message() << "buffer " << blocksize << " known=" << known
                                        << " first item " << pattern[0]);
        open_unf(30, "big.bin", {.blocksize = blocksize});
        for (const Bytes& r : records)
          write_in_pieces(30, r, known ? static_cast<std::int64_t>(r.size()) : -1, pattern);
        io::CLOSE(30);
        Bytes got = file_bytes("big.bin");
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
        std::filesystem::remove("big.bin");
      }
    }
  }
}

// With the length given, every leading byte is right when it is written: records go to a
// pipe, which cannot be written at an earlier position, and arrive whole. Each case puts
// the leading byte of the second record's last block in one buffer-full of 512 bytes and
// its trailing byte in the next, where without the length the byte is patched on disk: to
// a pipe that WRITE fails.
TEST_F(BinaryRecords, GivenLengthNeedsNoPatchSoRecordsCanGoToAPipe) {
  const std::string fifo = std::filesystem::absolute("records.pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::size_t, std::size_t> cases[] = {{504, 131072}, {501, 131073}, {620, 1000064}};
  for (auto [before, n] : cases) {
    const Bytes first = data_of(before, 1), second = data_of(n, 2);
    for (bool known : {true, false}) {
      for (std::size_t item : {std::size_t{100}, std::size_t{65535}, n}) {
        SCOPED_TRACE(testing::Message() << before << " then " << n << " known=" << known << " items of " << item);
        Bytes got;
        std::thread reader([&] { got = file_bytes(fifo); });
        int number = 0;
        try {
          open_unf(33, fifo, {.status = io::Status::Old, .blocksize = 512, .action = io::Action::Write});
          write_record(33, first, true);
          write_in_pieces(33, second, known ? static_cast<std::int64_t>(n) : -1, {item});
          io::CLOSE(33);
        } catch (const io::RunTimeError& e) {
          number = e.number();
        }
        io_hooks::reset();
        reader.join();
        if (known) {
          EXPECT_EQ(number, 0);
          EXPECT_TRUE(got == file_of({first, second}));
        } else {
          EXPECT_NE(number, 0) << "a provisional leading byte cannot be patched in a pipe";
        }
      }
    }
  }
  std::filesystem::remove(fifo);
}

// A length given that is not the length of the items: the record holds what the items
// hold, framed by the block rule, as when no length is given.
TEST_F(BinaryRecords, WrongLengthGivenStillFramesWhatIsWritten) {
  for (std::size_t n : {std::size_t{129}, std::size_t{256}, std::size_t{3000}, std::size_t{131072}}) {
    const Bytes d = data_of(n, 3);
    for (std::int64_t announced : {std::int64_t{0}, static_cast<std::int64_t>(n) - 1, static_cast<std::int64_t>(n) + 1,
                                   static_cast<std::int64_t>(n) + 1000}) {
      for (std::size_t item : {std::size_t{100}, n}) {
        SCOPED_TRACE(testing::Message() << n << " bytes announced as " << announced << ", items of " << item);
        open_unf(31, "wrong.bin", {.blocksize = 512});
        write_in_pieces(31, d, announced, {item});
        io::CLOSE(31);
        EXPECT_EQ(file_bytes("wrong.bin"), file_of({d}));
        std::filesystem::remove("wrong.bin");
      }
    }
  }
}

TEST_F(BinaryRecords, ThreeHundredByteRecordMatchesTheDocumentedLayout) {
  Bytes data = data_of(300, 9);
  open_unf(14, "t.bin");
  write_record(14, data, false);
  io::CLOSE(14);
  Bytes f = file_bytes("t.bin");
  ASSERT_EQ(f.size(), 306u + 2u);
  Bytes rec(f.begin() + 1, f.end() - 1);
  const std::pair<std::size_t, unsigned char> length_bytes[] = {
      {0, 0x81}, {129, 0x81}, {130, 0x81}, {259, 0x81}, {260, 0x2C}, {305, 0x2C}};
  for (auto [at, value] : length_bytes) EXPECT_EQ(rec[at], value) << "offset " << at;
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 128, rec.begin() + 1));
  EXPECT_TRUE(std::equal(data.begin() + 128, data.begin() + 256, rec.begin() + 131));
  EXPECT_TRUE(std::equal(data.begin() + 256, data.end(), rec.begin() + 261));
}

TEST_F(BinaryRecords, ReadTakesLeadingBytesAndSkipsTheRestOfTheRecord) {
  struct Case {
    std::size_t record;
    std::size_t wanted;
    unit_test::Expected error;
  };
  const Case cases[] = {
      {44, 32, 0},   {44, 44, 0},    {44, 48, Error::RecordTooShort},  {300, 0, 0},  {300, 200, 0},
      {300, 301, Error::RecordTooShort}, {0, 0, 0}, {0, 1, Error::RecordTooShort},
      {128, 129, Error::RecordTooShort}, {129, 128, 0},
      {2000, 0, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << "record " << tc.record << " read " << tc.wanted);
    Bytes first = data_of(tc.record, 1), second = data_of(20, 2);
    put_file("p.bin", file_of({first, second}));
    open_unf(15, "p.bin", {.status = io::Status::Old, .blocksize = 512});
    if (tc.error == 0) {
      Bytes got = read_plain(15, tc.wanted);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin()));
      EXPECT_EQ(read_plain(15, 20), second);
    } else {
      io::RunTimeError e = caught([&] { read_plain(15, tc.wanted); });
      EXPECT_EQ(e.number(), tc.error);
      EXPECT_EQ(e.operation(), "READ");
      EXPECT_EQ(e.file(), "p.bin");
    }
    io_hooks::reset();
  }
}

// Bytes passed over (Read::pass) are taken as an item of their length would take them, and
// not stored: the items after them get the bytes after them, over blocks and buffers of any
// size, and a pass beyond the record's end is F6508 as an item would be. Under formatted
// control it is an item of that many characters.
TEST_F(BinaryRecords, PassedBytesAreTakenLikeAnItemAndDropped) {
  struct Case {
    std::size_t record, pass, read, pass_after;
    int error;
  };
  const Case cases[] = {
      {44, 0, 44, 0, 0},      {44, 40, 4, 0, 0},      {44, 44, 0, 0, 0},     {44, 45, 0, 0, 6508},
      {300, 128, 4, 0, 0},    {300, 127, 10, 100, 0}, {300, 1, 128, 171, 0}, {300, 296, 4, 1, 6508},
      {3000, 2000, 8, 992, 0}, {3000, 0, 4, 2996, 0}, {129, 128, 1, 0, 0},   {0, 1, 0, 0, 6508},
  };
  for (const Case& tc : cases)
    for (int blocksize : {512, 4096}) {
      SCOPED_TRACE(testing::Message() << "record " << tc.record << " pass " << tc.pass << " read "
                                      << tc.read << " pass " << tc.pass_after << " buffer " << blocksize);
      const Bytes first = data_of(tc.record, 3), second = data_of(20, 4);
      put_file("p.bin", file_of({first, second}));
      open_unf(15, "p.bin", {.status = io::Status::Old, .blocksize = blocksize});
      std::string got(tc.read, '?');
      int e = error_of([&] {
        io::Read r(15, io::UNFORMATTED);
        r.pass(tc.pass);
        if (tc.read > 0) r.chars(got.data(), static_cast<std::uint32_t>(tc.read));
        r.pass(tc.pass_after);
        r.end();
      });
      EXPECT_EQ(e, tc.error);
      if (tc.error == 0) {
        EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin() + static_cast<std::ptrdiff_t>(tc.pass),
                               [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
        EXPECT_EQ(read_plain(15, 20), second);
      }
      io_hooks::reset();
    }
  put("t.txt", "abcdefgh\r\n");
  io::OPEN(16, {.file = "t.txt", .status = io::Status::Old});
  char two[2];
  io::Read r(16, "(A3,A2)");
  r.pass(3);
  r.chars(two, 2);
  r.end();
  EXPECT_EQ(std::string(two, 2), "de");
}

// What a record holds beyond the items read, as passed_over() tells it after the READ: the
// bytes passed over, the position then at the next record. Records framed by the block rule and by hand (a full
// block followed by an empty last block), with the buffer ending inside blocks; a damaged
// trailer in the part passed over is still found.
TEST_F(BinaryRecords, PassedOverTellsTheBytesBeyondTheItems) {
  struct Case {
    std::size_t record;
    std::size_t wanted;
    std::vector<int> leads;  // hand-made framing; empty: the block rule
  };
  const Case cases[] = {
      {0, 0, {}},       {44, 44, {}},      {44, 40, {}},     {44, 0, {}},
      {128, 128, {}},   {128, 100, {}},    {129, 128, {}},   {129, 129, {}},
      {256, 256, {}},   {300, 4, {}},      {300, 300, {}},   {2000, 1000, {}},
      {5000, 4999, {}}, {128, 128, {FULL, 0}}, {256, 128, {FULL, FULL, 0}}, {130, 4, {FULL, 2}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << "record " << tc.record << " read " << tc.wanted);
    const Bytes first = data_of(tc.record, 3), second = data_of(20, 4);
    Bytes file{K};
    const Bytes f = tc.leads.empty() ? framed(first) : framed_with(first, tc.leads);
    file.insert(file.end(), f.begin(), f.end());
    const Bytes g = framed(second);
    file.insert(file.end(), g.begin(), g.end());
    file.push_back(END_BYTE);
    put_file("r.bin", file);
    open_unf(15, "r.bin", {.status = io::Status::Old, .blocksize = 512});
    Bytes got(tc.wanted);
    {
      io::Read rd(15, io::UNFORMATTED);
      if (tc.wanted > 0) rd.chars(reinterpret_cast<char*>(got.data()), static_cast<std::uint32_t>(tc.wanted));
      EXPECT_EQ(rd.passed_over(), 0u);  // not before the READ has ended
      EXPECT_TRUE(rd.end());
      EXPECT_EQ(rd.passed_over(), tc.record - tc.wanted);
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin()));
    EXPECT_EQ(read_plain(15, 20), second);
    io_hooks::reset();
  }

  // a damaged trailing byte in the part passed over, and the end of the file inside it
  Bytes damaged = file_of({data_of(300, 5)});
  damaged[1 + 130 + 129] = 7;  // the trailer of the second block
  put_file("d.bin", damaged);
  open_unf(15, "d.bin", {.status = io::Status::Old});
  EXPECT_EQ(error_of([] {
              io::int4 v = 0;
              io::Read rd(15, io::UNFORMATTED);
              rd(v);
              rd.end();
            }),
            Error::DamagedRecordFile);
  io_hooks::reset();
  Bytes cut = file_of({data_of(300, 5)});
  cut.resize(200);
  put_file("c.bin", cut);
  open_unf(15, "c.bin", {.status = io::Status::Old});
  EXPECT_EQ(error_of([] {
              io::int4 v = 0;
              io::Read rd(15, io::UNFORMATTED);
              rd(v);
              rd.end();
            }),
            Error::EndOfFile);
  io_hooks::reset();

  // a READ of a text file has no record to pass over
  put_file("t.txt", {'1', '\n'});
  io::OPEN(16, {.file = "t.txt", .status = io::Status::Old});
  io::int4 v = 0;
  io::Read rd(16, io::LIST);
  rd(v);
  rd.end();
  EXPECT_EQ(rd.passed_over(), 0u);
  EXPECT_EQ(v, 1);
  // nor a READ that met the end of the file
  io::OPEN(17, {.file = "r.bin", .status = io::Status::Old, .form = io::Form::Unformatted});
  for (int k = 0; k < 2; ++k) io::read(17, io::UNFORMATTED);  // the file's two records
  io::Read past(17, io::UNFORMATTED, io::END);
  EXPECT_FALSE(past.end());
  EXPECT_EQ(past.passed_over(), 0u);
}

// Items of every size over runs of full blocks, with the buffer ending inside blocks: the
// bytes arrive in order, and a damaged trailer in the middle of a run is still found.
TEST_F(BinaryRecords, ItemsOfAnySizeOverRunsOfFullBlocks) {
  const Bytes first = data_of(3000, 5), second = data_of(20, 6);
  for (std::size_t chunk : {1u, 100u, 127u, 128u, 129u, 256u, 700u, 800u, 3000u}) {
    for (int blocksize : {512, 4096}) {
      SCOPED_TRACE(testing::Message() << "items of " << chunk << ", buffer " << blocksize);
      put_file("r.bin", file_of({first, second}));
      open_unf(15, "r.bin", {.status = io::Status::Old, .blocksize = blocksize});
      Bytes got;
      EXPECT_TRUE(read_bytes(15, got, first.size(), chunk));
      EXPECT_EQ(got, first);
      EXPECT_EQ(read_plain(15, 20), second);
      io_hooks::reset();
    }
  }
  Bytes damaged = file_of({first, second});
  damaged[1 + 5 * 130 + 129] = 128;  // the trailer of the sixth full block
  for (std::size_t chunk : {128u, 800u, 3000u}) {
    SCOPED_TRACE(testing::Message() << "damaged, items of " << chunk);
    put_file("r.bin", damaged);
    open_unf(15, "r.bin", {.status = io::Status::Old, .blocksize = 512});
    Bytes got;
    EXPECT_EQ(error_of([&] { (void)read_bytes(15, got, first.size(), chunk); }), Error::DamagedRecordFile);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 5 * 128, first.begin()))
        << "the blocks before the damaged one are in the items";
    io_hooks::reset();
  }
}

// A file longer than the stretch of it held in memory at a time (a few MiB): records that
// run from one stretch into the next are read whole, in small and in large items; BACKSPACE
// moves back over such records; a WRITE after a partial READ cuts the file there.
TEST_F(BinaryRecords, RecordsAcrossTheStretchesOfALongFile) {
  std::vector<Bytes> recs;
  for (unsigned k = 0; k < 9; ++k) recs.push_back(data_of(1000003 + 977 * k, k));
  const Bytes whole = file_of(recs);
  ASSERT_GT(whole.size(), std::size_t{8} << 20);
  const Bytes added = data_of(333, 40);
  for (std::size_t chunk : {800u, 65536u, 2000000u}) {
    SCOPED_TRACE(testing::Message() << "items of " << chunk);
    put_file("long.bin", whole);
    open_unf(16, "long.bin", {.status = io::Status::Old});
    Bytes got;
    for (std::size_t k = 0; k < 7; ++k) {
      ASSERT_TRUE(read_bytes(16, got, recs[k].size(), chunk));
      EXPECT_TRUE(got == recs[k]) << "record " << k;
    }
    for (int k = 0; k < 3; ++k) io::BACKSPACE(16);
    ASSERT_TRUE(read_bytes(16, got, recs[4].size(), chunk));
    EXPECT_TRUE(got == recs[4]) << "record 4 after BACKSPACE";
    const Bytes head = read_plain(16, 10);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), recs[5].begin()));
    write_record(16, added, false);
    io::CLOSE(16);
    EXPECT_TRUE(file_bytes("long.bin") ==
                file_of({recs[0], recs[1], recs[2], recs[3], recs[4], recs[5], added}));
    open_unf(16, "long.bin", {.status = io::Status::Old});
    for (std::size_t k = 0; k < 6; ++k) ASSERT_TRUE(read_bytes(16, got, recs[k].size(), chunk));
    ASSERT_TRUE(read_bytes(16, got, added.size(), chunk));
    EXPECT_EQ(got, added);
    EXPECT_FALSE(read_bytes(16, got, 0));
    io::CLOSE(16);
  }
}

TEST_F(BinaryRecords, FirstByteOtherThanMarkerFailsAtTheFirstRead) {
  for (unsigned char first : {static_cast<unsigned char>('k'), static_cast<unsigned char>(0), END_BYTE}) {
    SCOPED_TRACE(static_cast<int>(first));
    put_file("m.bin", {first, 0, 0, END_BYTE});
    EXPECT_EQ(error_of([] { open_unf(16, "m.bin", {.status = io::Status::Old}); }), 0);
    io::RunTimeError e = caught([] { (void)io::read_end(16, io::UNFORMATTED); });
    EXPECT_EQ(e.number(), Error::DamagedRecordFile);
    EXPECT_EQ(e.file(), "m.bin");
    io_hooks::reset();
  }
}

TEST_F(BinaryRecords, EndOfFileFlagMakesFurtherReadsMeetTheEndAgain) {
  put_file("e.bin", {K, END_BYTE});
  open_unf(17, "e.bin", {.status = io::Status::Old});
  EXPECT_FALSE(io::read_end(17, io::UNFORMATTED));
  EXPECT_FALSE(io::read_end(17, io::UNFORMATTED)) << "END= is taken again";
  EXPECT_EQ(error_of([] { read_plain(17, 0); }), Error::StillAtEnd);
  EXPECT_EQ(error_of([] { write_record(17, data_of(4, 0), true); }), Error::StillAtEnd);
  io::CLOSE(17);
  EXPECT_EQ(file_bytes("e.bin"), (Bytes{K, END_BYTE}));

  open_unf(17, "e.bin", {.status = io::Status::Old});
  EXPECT_EQ(error_of([] { read_plain(17, 0); }), Error::EndOfFile) << "a first end of file without END=";
}

TEST_F(BinaryRecords, DamagedOrShortFiles) {
  Bytes b44 = data_of(44, 3);
  Bytes full = data_of(128, 4);
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::size_t good_reads;  // records read whole before the READ that fails
    unit_test::Expected error;               // 0: that READ meets the end of file
  };
  const Case cases[] = {
      {"length byte 131", {K, 131, 0, 131, END_BYTE}, 0, Error::DamagedRecordFile},
      {"length byte 200", {K, 200, END_BYTE}, 0, Error::DamagedRecordFile},
      {"length byte 255 after a record", cat({{K, 0, 0, 255}}), 1, Error::DamagedRecordFile},
      {"trailer differs", {K, 2, 1, 2, 3, END_BYTE}, 0, Error::DamagedRecordFile},
      {"full block trailer differs", cat({{K, FULL}, full, {128, 1, 9, 1, END_BYTE}}), 0,
       Error::DamagedRecordFile},
      {"cut in a block", cat({{K, 44}, Bytes(b44.begin(), b44.begin() + 10)}), 0, 0},
      {"cut before a trailer", cat({{K, 44}, b44}), 0, 0},
      {"cut after a full block", cat({{K, FULL}, full, {FULL}}), 0, 0},
      {"end byte where a block continues", cat({{K, FULL}, full, {FULL, END_BYTE}}), 0, 0},
      {"no end-of-file byte", {K, 0, 0}, 1, 0},
      // the record has ended with its trailer, the file after it: the items want more
      {"short last record, no end byte", {K, 1, 0xAA, 1}, 0, Error::RecordTooShort},
      {"empty last record, no end byte", {K, 0, 0}, 0, Error::RecordTooShort},
      {"marker only", {K}, 0, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    put_file("d.bin", tc.bytes);
    open_unf(18, "d.bin", {.status = io::Status::Old});
    for (std::size_t i = 0; i < tc.good_reads; ++i) EXPECT_EQ(error_of([] { read_plain(18, 0); }), 0);
    if (tc.error) {
      EXPECT_EQ(error_of([] { Bytes g; (void)read_bytes(18, g, 44); }), tc.error);
      // the same without END=
      io_hooks::reset();
      open_unf(18, "d.bin", {.status = io::Status::Old});
      for (std::size_t i = 0; i < tc.good_reads; ++i) (void)read_plain(18, 0);
      EXPECT_EQ(error_of([] { (void)read_plain(18, 44); }), tc.error);
    } else {
      Bytes g;
      EXPECT_FALSE(read_bytes(18, g, 44));
      EXPECT_EQ(error_of([] { read_plain(18, 0); }), Error::StillAtEnd) << "the end-of-file flag stays set";
    }
    io_hooks::reset();
  }
}

TEST_F(BinaryRecords, BackspaceAfterWriteLetsTheNextWriteReplaceTheRecord) {
  Bytes a = data_of(44, 1), b = data_of(300, 2), c = data_of(10, 3);
  struct Case {
    int backspaces;
    std::vector<Bytes> kept;
  };
  const Case cases[] = {{1, {a}}, {2, {}}, {3, {}}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.backspaces);
    open_unf(19, "b.bin");
    write_record(19, a, true);
    write_record(19, b, false);
    for (int i = 0; i < tc.backspaces; ++i) io::BACKSPACE(19);
    write_record(19, c, false);
    io::CLOSE(19);
    std::vector<Bytes> want = tc.kept;
    want.push_back(c);
    EXPECT_EQ(file_bytes("b.bin"), file_of(want));
    std::filesystem::remove("b.bin");
  }
}

TEST_F(BinaryRecords, BackspaceAfterEndOfFile) {
  Bytes a = data_of(44, 5), b = data_of(300, 6);
  put_file("f.bin", file_of({a, b}));
  open_unf(20, "f.bin", {.status = io::Status::Old});
  Bytes got;
  io::BACKSPACE(20);  // at the start: nothing happens
  ASSERT_TRUE(read_bytes(20, got, 44));
  EXPECT_EQ(got, a);
  ASSERT_TRUE(read_bytes(20, got, 300));
  EXPECT_EQ(got, b);
  ASSERT_FALSE(read_bytes(20, got, 0));

  // once: on the end-of-file byte; the next READ meets the end again (a new end: F6501)
  io::BACKSPACE(20);
  EXPECT_EQ(error_of([] { read_plain(20, 0); }), Error::EndOfFile);
  io::BACKSPACE(20);
  EXPECT_FALSE(read_bytes(20, got, 0));

  // twice: the last record again, then the one before it
  io::BACKSPACE(20);
  io::BACKSPACE(20);
  ASSERT_TRUE(read_bytes(20, got, 300));
  EXPECT_EQ(got, b);
  io::BACKSPACE(20);
  io::BACKSPACE(20);
  ASSERT_TRUE(read_bytes(20, got, 44));
  EXPECT_EQ(got, a);
  io::CLOSE(20);
  EXPECT_EQ(file_bytes("f.bin"), file_of({a, b}));
}

TEST_F(BinaryRecords, BackspaceOnWriteOnlyUnitFailsAfterFinishingTheFile) {
  Bytes a = data_of(44, 7);
  open_unf(21, "wo.bin", {.action = io::Action::Write});
  write_record(21, a, true);
  io::RunTimeError e = caught([] { io::BACKSPACE(21); });
  EXPECT_EQ(e.number(), Error::BackspaceWriteOnly);
  EXPECT_EQ(e.operation(), "BACKSPACE");
  EXPECT_EQ(file_bytes("wo.bin"), file_of({a}));
}

TEST_F(BinaryRecords, WriteCutsTheFileAtThePosition) {
  Bytes a = data_of(44, 1), b = data_of(300, 2), c = data_of(5, 3), d = data_of(140, 4);
  struct Case {
    int reads_before;
    std::vector<Bytes> want;
  };
  const Case cases[] = {{0, {d}}, {1, {a, d}}, {3, {a, b, c, d}}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.reads_before);
    put_file("c.bin", file_of({a, b, c}));
    open_unf(22, "c.bin", {.status = io::Status::Old});
    for (int i = 0; i < tc.reads_before; ++i) read_plain(22, 0);
    write_record(22, d, false);
    io::CLOSE(22);
    EXPECT_EQ(file_bytes("c.bin"), file_of(tc.want));
  }
}

TEST_F(BinaryRecords, CreatedFileIsFinishedWithMarkerAndEndByte) {
  // closed at once; read first; rewound and read
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    open_unf(23, "n.bin", {.status = io::Status::New});
    if (variant == 2) io::REWIND(23);
    if (variant > 0) {
      EXPECT_FALSE(io::read_end(23, io::UNFORMATTED));
    }
    io::CLOSE(23);
    EXPECT_EQ(file_bytes("n.bin"), (Bytes{K, END_BYTE}));
    std::filesystem::remove("n.bin");
  }
  // opening an existing file and closing it changes nothing
  Bytes old = file_of({data_of(3, 1)});
  put_file("o.bin", old);
  open_unf(24, "o.bin");
  io::CLOSE(24);
  EXPECT_EQ(file_bytes("o.bin"), old);
}

TEST_F(BinaryRecords, ReadAfterWriteMeetsTheEndAndRewindReadsBack) {
  Bytes a = data_of(44, 1), b = data_of(300, 2);
  open_unf(25, "rw.bin", {.blocksize = 512});
  write_record(25, a, true);
  write_record(25, b, false);
  Bytes got;
  EXPECT_FALSE(read_bytes(25, got, 0));
  EXPECT_EQ(file_bytes("rw.bin"), file_of({a, b}));
  io::REWIND(25);
  ASSERT_TRUE(read_bytes(25, got, 44));
  EXPECT_EQ(got, a);
  ASSERT_TRUE(read_bytes(25, got, 300));
  EXPECT_EQ(got, b);
  EXPECT_FALSE(read_bytes(25, got, 0));
  io::REWIND(25);
  write_record(25, b, true);
  io::CLOSE(25);
  EXPECT_EQ(file_bytes("rw.bin"), file_of({b}));
}

TEST_F(BinaryRecords, ProvisionalLengthBytePatchedAcrossBufferBoundary) {
  // A first record of `before` bytes puts the second record's last leading byte just below
  // the 512-byte buffer boundary; its data cross it, so the byte is patched on disk.
  struct Case {
    std::size_t before;
    std::size_t second;
  };
  const Case cases[] = {{420, 100}, {502, 60},    {500, 2},     {970, 100},
                        {1230, 300}, {504, 131072}, {501, 131073}, {620, 1000064}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.before << " then " << tc.second);
    Bytes first = data_of(tc.before, 1), second = data_of(tc.second, 2);
    Bytes want = file_of({first, second});
    std::size_t last_block = tc.second - (tc.second - 1) / 128 * 128;
    std::size_t trailer = want.size() - 2, lead = trailer - last_block - 1;
    ASSERT_LT(lead / 512, trailer / 512) << "the case does not cross a buffer boundary";
    for (bool known : {true, false}) {
      for (std::size_t chunk : {std::size_t{10}, std::size_t{65535}, tc.second}) {
        open_unf(26, "x.bin", {.blocksize = 512});
        write_record(26, first, true);
        write_record(26, second, known, chunk);
        io::CLOSE(26);
        EXPECT_EQ(file_bytes("x.bin"), want) << "known=" << known << " items of " << chunk;
        std::filesystem::remove("x.bin");
      }
    }
  }
}

// The file may grow only to `limit` bytes while `f` runs: writes beyond fail as on a full
// disk (the signal for an oversized file is ignored meanwhile).
template <class F>
void with_file_size_limit(rlim_t limit, F&& f) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit lim = old;
  lim.rlim_cur = limit;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  f();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
}

// The disk fills in the middle of a run of full blocks: the WRITE fails naming the file,
// what reached the file is the record's bytes up to that point, and closing does not
// report the failure again.
TEST_F(BinaryRecords, DiskFullInTheMiddleOfARunOfBlocks) {
  const Bytes first = data_of(300, 1), big = data_of(200000, 2);
  const Bytes want = file_of({first, big});
  for (int blocksize : {512, 1000, 65536}) {
    for (bool known : {true, false}) {
      for (rlim_t limit : {rlim_t{4000}, rlim_t{70001}}) {
        SCOPED_TRACE(testing::Message() << "buffer " << blocksize << " known=" << known << " limit " << limit);
        int number = 0;
        std::string file, op;
        with_file_size_limit(limit, [&] {
          open_unf(32, "full.bin", {.blocksize = blocksize});
          write_record(32, first, true);
          try {
            write_in_pieces(32, big, known ? static_cast<std::int64_t>(big.size()) : -1, {big.size()});
          } catch (const io::RunTimeError& e) {
            number = e.number();
            file = e.file();
            op = e.operation();
          }
          EXPECT_EQ(error_of([] { io::CLOSE(32); }), 0) << "the failure is reported once";
        });
        EXPECT_EQ(number, Error::DiskFull);
        EXPECT_EQ(op, "WRITE");
        EXPECT_EQ(std::filesystem::path(file).filename(), "full.bin");
        Bytes got = file_bytes("full.bin");
        EXPECT_EQ(got.size(), static_cast<std::size_t>(limit));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "the bytes written are the record's";
        std::filesystem::remove("full.bin");
      }
    }
  }
}

TEST_F(BinaryRecords, WriteFailureOnFullDiskNamesTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // a record larger than the buffer fails in the WRITE; a small one when it is closed
  open_unf(27, "/dev/full", {.blocksize = 512});
  io::RunTimeError e = caught([] { write_record(27, data_of(2000, 1), false); });
  EXPECT_EQ(e.number(), Error::DiskFull);
  EXPECT_EQ(e.file(), "/dev/full");
  EXPECT_EQ(e.operation(), "WRITE");
  EXPECT_EQ(error_of([] { io::CLOSE(27); }), 0) << "the failure is reported once";

  open_unf(28, "/dev/full");
  EXPECT_EQ(error_of([] { write_record(28, data_of(44, 1), true); }), 0);
  io::RunTimeError at_close = caught([] { io::CLOSE(28); });
  EXPECT_EQ(at_close.number(), Error::DiskFull);
  EXPECT_EQ(at_close.file(), "/dev/full");
}

// ACCESS='APPEND' positions on the end-of-file byte, which the first record written
// replaces, also on a unit opened for writing only; a READ there meets the end of the file,
// and BACKSPACE walks back from it. A file that APPEND creates is an empty binary record
// file when it is closed.
TEST_F(BinaryRecords, AppendPositionsOnTheEndOfFileByte) {
  const Bytes a = data_of(44, 1), b = data_of(300, 2), c = data_of(7, 3);
  auto open_append = [](const std::string& name) {
    io::OPEN(29, {.file = name, .access = io::Access::Append, .form = io::Form::Unformatted});
  };
  put_file("ap.bin", file_of({a, b}));
  open_append("ap.bin");
  write_record(29, c, false);
  io::CLOSE(29);
  EXPECT_EQ(file_bytes("ap.bin"), file_of({a, b, c}));

  open_append("ap.bin");
  Bytes got;
  EXPECT_FALSE(read_bytes(29, got, 0));
  io::BACKSPACE(29);  // on the end-of-file byte
  io::BACKSPACE(29);  // at the start of the last record
  ASSERT_TRUE(read_bytes(29, got, c.size()));
  EXPECT_EQ(got, c);
  io::CLOSE(29);
  EXPECT_EQ(file_bytes("ap.bin"), file_of({a, b, c})) << "reading changes nothing";

  // for writing only: the end-of-file byte is found all the same
  io::OPEN(29, {.file = "ap.bin", .access = io::Access::Append, .form = io::Form::Unformatted,
                .action = io::Action::Write});
  write_record(29, a, false);
  io::CLOSE(29);
  EXPECT_EQ(file_bytes("ap.bin"), file_of({a, b, c, a}));

  open_append("new.bin");
  io::CLOSE(29);
  EXPECT_EQ(file_bytes("new.bin"), (Bytes{K, END_BYTE}));
  std::filesystem::remove("new.bin");
  open_append("new.bin");
  write_record(29, a, true);
  io::CLOSE(29);
  EXPECT_EQ(file_bytes("new.bin"), file_of({a}));
}

// A reading of the framing rules on a plain byte string: position, flags and the bytes of
// the file as READ, WRITE, BACKSPACE, REWIND, CLOSE and OPEN leave them.
class FramingModel {
 public:
  Bytes f;
  std::size_t pos = 0;
  bool at_start = true, writing = false, eof = false;

  // OPEN of the file `bytes` (none: created), sequential or for appending.
  void open(const Bytes* bytes, bool append) {
    f = bytes ? *bytes : Bytes{};
    writing = !bytes;
    eof = false;
    pos = 0;
    at_start = true;
    if (append) {
      pos = f.size();
      if (pos > 0 && f[pos - 1] == END_BYTE) --pos;
      at_start = f.empty();
    }
  }
  // A READ with END=: 0 read, -1 end of file, else the error number.
  int read(std::size_t n, Bytes& out) {
    if (eof) return -1;
    if (writing) {
      finish();
      eof = true;
      return -1;
    }
    if (at_start) {
      at_start = false;
      if (pos >= f.size()) return dry();
      if (f[pos++] != K) return static_cast<int>(Error::DamagedRecordFile);
    }
    Bytes rec;
    for (;;) {
      if (pos >= f.size()) return dry();
      const int l = f[pos++];
      if (l == END_BYTE) return dry();
      if (l > END_BYTE) return static_cast<int>(Error::DamagedRecordFile);
      const std::size_t len = l == FULL ? 128 : static_cast<std::size_t>(l);
      if (pos + len + 1 > f.size()) return dry();
      rec.insert(rec.end(), f.begin() + static_cast<std::ptrdiff_t>(pos),
                 f.begin() + static_cast<std::ptrdiff_t>(pos + len));
      pos += len;
      if (f[pos++] != l) return static_cast<int>(Error::DamagedRecordFile);
      if (l != FULL) break;
    }
    if (n > rec.size()) return static_cast<int>(Error::RecordTooShort);
    out.assign(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(n));
    return 0;
  }
  int write(const Bytes& d) {
    if (eof) return static_cast<int>(Error::StillAtEnd);
    if (!writing) {
      f.resize(pos);  // the first-write rule
      writing = true;
    }
    if (at_start) {
      at_start = false;
      f.push_back(K);
    }
    Bytes r = framed(d);
    f.insert(f.end(), r.begin(), r.end());
    pos = f.size();
    return 0;
  }
  void backspace() {
    if (pos <= 1) {
      eof = false;
      return;
    }
    if (writing) finish();
    const bool was_eof = eof;
    eof = false;
    std::size_t p = pos;
    if (f[p - 1] == END_BYTE) {
      if (was_eof) {
        pos = p - 1;
        return;
      }
      --p;
    }
    if (p > 1) {
      p -= std::min<std::size_t>(f[p - 1], 128) + 2;
      while (p > 1 && f[p - 1] == FULL) p -= 130;
    }
    pos = std::max<std::size_t>(p, 1);
  }
  void rewind() {
    eof = false;
    if (writing) finish();
    pos = 0;
    at_start = true;
  }
  void close() {
    if (writing) finish();
  }

 private:
  int dry() {
    eof = true;
    return -1;
  }
  void finish() {
    if (at_start) {
      f.assign(1, K);
      pos = 1;
      at_start = false;
    }
    f.resize(pos);
    f.push_back(END_BYTE);
    ++pos;
    writing = false;
  }
};

// Random runs of READ (in items of random sizes, more or fewer bytes than the record holds),
// WRITE (with and without the length), BACKSPACE, REWIND, CLOSE and OPEN (also for
// appending), on a file that grows to several stretches of what is held in memory at a
// time, and that another writer extends while it is read: every statement agrees with the
// framing rules, and the file is theirs byte for byte whenever it is closed.
TEST_F(BinaryRecords, RandomStatementsAgreeWithTheFramingRules) {
  long large = 0;
  std::size_t longest = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int blocksize = seed % 2 ? 0 : 512 * static_cast<int>(1 + seed % 3);
    const std::string name = "random.bin";
    FramingModel m;
    auto size_of_record = [&]() -> std::size_t {
      const unsigned r = rng() % 20;
      if (r < 8) return rng() % 300;
      if (r < 14) return rng() % 5000;
      if (r < 19) return rng() % 200000;
      return 1000000 + rng() % 2000000;
    };
    auto open = [&](bool append) {
      const bool there = std::filesystem::exists(name);
      const Bytes old = there ? file_bytes(name) : Bytes{};
      io::OpenSpec s;
      s.file = name;
      s.form = io::Form::Unformatted;
      s.blocksize = blocksize;
      if (append) s.access = io::Access::Append;
      io::OPEN(33, s);
      m.open(there ? &old : nullptr, append);
    };
    // the file to start from: none (OPEN creates it), or records of all sizes, some of
    // them megabytes long
    std::filesystem::remove(name);
    if (seed % 3 != 0) {
      std::vector<Bytes> first;
      for (unsigned k = 0; k < 16; ++k)
        first.push_back(data_of(k % 4 == 1 ? 2000000 + rng() % 2000000 : rng() % 3000, k));
      put_file(name, file_of(first));
    }
    open(false);
    for (int step = 0; step < 250; ++step) {
      const unsigned what = rng() % 100;
      const std::size_t chunk = 1 + (rng() % 3 == 0 ? rng() % 200 : rng() % 100000);
      std::string op;
      int got = 0, want = 0;
      if (what < 35) {
        std::size_t n = rng() % 3 == 0 ? 0 : size_of_record();
        op = "READ of " + std::to_string(n);
        Bytes expected, read;
        want = m.read(n, expected);
        try {
          got = read_bytes(33, read, n, chunk) ? 0 : -1;
        } catch (const io::RunTimeError& e) {
          got = e.number();
        }
        if (got == 0 && want == 0) {
          ASSERT_TRUE(read == expected) << "step " << step << " " << op;
        }
      } else if (what < 62) {
        const Bytes d = data_of(size_of_record(), rng());
        const bool known = rng() % 2;
        op = "WRITE of " + std::to_string(d.size());
        if (d.size() > 1000000) ++large;
        want = m.write(d);
        got = error_of([&] { write_record(33, d, known, chunk); });
      } else if (what < 76) {
        op = "BACKSPACE";
        m.backspace();
        got = error_of([] { io::BACKSPACE(33); });
      } else if (what < 82) {
        op = "REWIND";
        m.rewind();
        got = error_of([] { io::REWIND(33); });
      } else if (what < 90) {
        op = "CLOSE";
        m.close();
        io::CLOSE(33);
        ASSERT_TRUE(file_bytes(name) == m.f) << "step " << step << " " << op;
        open(rng() % 2 == 0);
        continue;
      } else {
        // another writer adds a record (and, every other time, the end-of-file byte) to a
        // file that is not being written and not yet read to its last byte
        if (m.writing || m.at_start || m.pos + 1 >= m.f.size()) continue;
        op = "another writer";
        Bytes more = framed(data_of(size_of_record(), rng()));
        if (m.f.back() == END_BYTE) m.f.pop_back();
        m.f.insert(m.f.end(), more.begin(), more.end());
        if (rng() % 2) m.f.push_back(END_BYTE);
        put_file(name, m.f);
      }
      ASSERT_EQ(got, want) << "step " << step << " " << op << " at byte " << m.pos << " of " << m.f.size();
      longest = std::max(longest, m.f.size());
      if (got > 0 && got != Error::StillAtEnd) {  // the error ends a run: start over on the file as it is
        io_hooks::reset();
        open(false);
      }
    }
    m.close();
    io::CLOSE(33);
    EXPECT_TRUE(file_bytes(name) == m.f);
  }
  EXPECT_GT(large, 0) << "no record written longer than a stretch of the file";
  EXPECT_GT(longest, std::size_t{8} << 20) << "the file never reached beyond two stretches";
}

}  // namespace

namespace {

// A long record passed over (Read::pass of a megabyte and more) or read into an item, and
// what came of it: the error, the bytes the READ passed over beyond the ones asked for, the
// item (all of it: what a failed READ did not reach keeps what it held before), and what the
// next READ of the record after it gave.
struct PassOutcome {
  int error = 0;
  std::uint64_t beyond = 0;
  std::string item;
  int next_error = 0;
  Bytes next;
  bool operator==(const PassOutcome&) const = default;
};

PassOutcome pass_long(const std::string& name, std::size_t bytes, bool into_item) {
  PassOutcome o;
  open_unf(15, name, {.status = io::Status::Old});
  if (into_item) o.item.assign(bytes, 'Z');
  o.error = error_of([&] {
    io::Read rd(15, io::UNFORMATTED);
    if (into_item) rd.chars(o.item.data(), static_cast<std::uint32_t>(bytes));
    else rd.pass(bytes);
    rd.end();
    o.beyond = rd.passed_over();
  });
  o.next_error = error_of([&] { o.next = read_plain(15, 20); });
  io::CLOSE(15);
  io_hooks::reset();
  return o;
}

}  // namespace

// A long stretch passed over or read meets what the block-by-block walk meets, on one
// processor and on several (where the full blocks are looked at, and copied, in chunks on
// threads): the same error, the same bytes beyond, the same item to the last byte, the next
// record where it stands. Records with a short last block, a
// last block of 128 bytes and an empty last block; a length byte spoiled (to a short block,
// to an empty one, to the end-of-file byte, to no block at all, a trailer that differs from
// its leader) in the first blocks, at the edges of the threads' chunks, in the middle and in
// the last blocks; the file cut inside the record; passes of the whole record, of less and
// of more.
TEST_F(BinaryRecords, ThreadedPassAndReadMeetWhatTheWalkMeets) {
  unit_test::Affinity affinity;
  struct Spoil {
    std::size_t block;  // the block whose length byte is changed
    bool trailer;
    unsigned char to;
  };
  const std::size_t sizes[] = {1536 * 1024 + 7, std::size_t{2} << 20, 3 * 1024 * 1024 + 100};
  for (std::size_t size : sizes)
    for (bool empty_last : {false, true}) {
      if (empty_last && size % 128 != 0) continue;
      const Bytes first = data_of(size, 9), second = data_of(20, 4);
      Bytes file{K};
      Bytes f = empty_last ? framed_with(first, std::vector<int>(size / 128, FULL)) : framed(first);
      if (empty_last) f.insert(f.end(), {0, 0});
      file.insert(file.end(), f.begin(), f.end());
      const Bytes g = framed(second);
      file.insert(file.end(), g.begin(), g.end());
      file.push_back(END_BYTE);
      const std::size_t blocks = (f.size() + 129) / 130;
      // a chunk of the threads is 256 KiB of the file: 2016 blocks, from the second block on
      const std::size_t at[] = {0, 1, 2, 2016, 2017, 2018, blocks / 2, blocks - 3, blocks - 2, blocks - 1};
      const unsigned char to[] = {5, 0, END_BYTE, 200, 7};
      std::vector<Spoil> spoils{{0, false, FULL}};  // spoil 0: none
      for (std::size_t k = 0; k < std::size(at); ++k)
        for (int t = 0; t < 2; ++t) {
          const unsigned char v = to[(2 * k + t) % std::size(to)];
          spoils.push_back({at[k], v == 7, v});
        }
      const std::size_t cuts[] = {1 + 130 * 2017 + 60, f.size() / 2, f.size()};
      for (std::size_t spoil = 0; spoil < spoils.size() + std::size(cuts); ++spoil) {
        Bytes spoiled = file;
        if (spoil == 0) {
          // the file as written
        } else if (spoil < spoils.size()) {
          const Spoil& s = spoils[spoil];
          const std::size_t lead = 1 + 130 * s.block;
          const std::size_t len = file[lead] == FULL ? 128 : file[lead];
          const std::size_t p = s.trailer ? lead + len + 1 : lead;
          spoiled[p] = spoiled[p] == s.to ? static_cast<unsigned char>(s.to + 1) : s.to;
        } else {
          spoiled.resize(cuts[spoil - spoils.size()]);
        }
        put_file("long.bin", spoiled);
        for (std::size_t asked : {size, size - 5000, size + 3000})
          for (bool into_item : {false, true}) {
            SCOPED_TRACE(testing::Message() << "record " << size << (empty_last ? " with an empty last block" : "")
                                            << ", spoil " << spoil << (into_item ? ", read " : ", pass ") << asked);
            affinity.limit(1);
            const PassOutcome walk = pass_long("long.bin", asked, into_item);
            if (spoil == 0) {  // the file as written
              EXPECT_EQ(walk.error, asked > size ? unit_test::Expected(Error::RecordTooShort) : unit_test::Expected(0));
              if (asked <= size) {
                EXPECT_EQ(walk.beyond, size - asked);
                EXPECT_EQ(walk.next, second);
                if (into_item) {
                  EXPECT_TRUE(std::equal(walk.item.begin(), walk.item.end(), first.begin(),
                                         [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
                }
              }
            } else if (asked <= size && spoil != spoils.size() + std::size(cuts) - 1) {
              EXPECT_TRUE(walk.error != 0 || walk.beyond != size - asked) << "the spoiled byte went unseen";
            }
            for (int cpus : {2, 4}) {
              if (cpus > affinity.count()) break;
              affinity.limit(cpus);
              const PassOutcome threaded = pass_long("long.bin", asked, into_item);
              EXPECT_TRUE(threaded == walk) << cpus << " processors: error " << threaded.error << " for "
                                            << walk.error << ", beyond " << threaded.beyond << " for " << walk.beyond
                                            << (threaded.item == walk.item ? "" : ", the items differ");
            }
          }
      }
      affinity.limit(affinity.count());
    }
}
