// Connections: OPEN statuses, one file to one unit, reopening, the first-write rule, CLOSE,
// REWIND and BACKSPACE of text files, blank names from the command line, error reports.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "unit_fixture.hpp"

namespace {

using io::Error;

using io::int4;

class Units : public unit_test::LibraryTest {};

TEST_F(Units, UnknownExistingFileIsReplacedOnlyByAWrite) {
  put("old.txt", "line one\nline two\n");
  io::OPEN(20, {.file = "old.txt", .status = io::Status::Unknown});
  io::Chars<8> l;
  io::read(20, "(A)", l);
  io::CLOSE(20);
  EXPECT_EQ(get("old.txt"), "line one\nline two\n");

  io::OPEN(20, {.file = "old.txt", .status = io::Status::Unknown});
  io::write(20, io::LIST, 42);
  io::CLOSE(20);
  EXPECT_EQ(get("old.txt"), "          42\r\n");
}

TEST_F(Units, WriteAfterReadKeepsTheRecordsBeforeThePosition) {
  put("f.txt", "a\r\nb\r\nc\r\n");
  io::OPEN(20, {.file = "f.txt"});
  io::Chars<1> x;
  io::read(20, "(A)", x);
  io::write(20, "(A)", "new");
  io::CLOSE(20);
  EXPECT_EQ(get("f.txt"), "a\r\nnew\r\n");
}

TEST_F(Units, UnknownMissingFileIsCreatedEmpty) {
  io::OPEN(21, {.file = "fresh.txt", .status = io::Status::Unknown});
  io::CLOSE(21);
  EXPECT_TRUE(exists("fresh.txt"));
  EXPECT_EQ(get("fresh.txt"), "");
}

TEST_F(Units, OpenErrors) {
  put("there.txt", "x\n");
  EXPECT_EQ(error_of([] { io::OPEN(20, {.file = "missing.txt", .status = io::Status::Old}); }),
            Error::FileMissing);
  EXPECT_EQ(last_.operation(), "OPEN");
  EXPECT_EQ(last_.file(), "missing.txt");
  EXPECT_EQ(error_of([] { io::OPEN(20, {.file = "there.txt", .status = io::Status::New}); }),
            Error::FileExists);
  EXPECT_EQ(error_of([] { io::OPEN(20, {.file = "x", .status = io::Status::Scratch}); }),
            Error::ScratchWithName);
  EXPECT_EQ(error_of([] { io::OPEN(io::STAR, {.file = "y"}); }), Error::ReservedUnit);
  EXPECT_EQ(error_of([] { io::OPEN(20, {.file = "nodir/f.txt", .status = io::Status::Unknown}); }),
            Error::FileMissing);
  ::mkdir("adir", 0755);
  EXPECT_EQ(error_of([] { io::OPEN(20, {.file = "adir", .status = io::Status::Old}); }), Error::AccessDenied);
}

TEST_F(Units, OneFileToOneUnit) {
  put("a.dat", "1\n2\n");
  ::mkdir("sub", 0755);
  io::OPEN(20, {.file = "a.dat", .status = io::Status::Old});
  EXPECT_EQ(error_of([] { io::OPEN(21, {.file = "A.DAT"}); }), Error::AlreadyConnected);
  EXPECT_EQ(error_of([] { io::OPEN(21, {.file = "./sub/../a.dat"}); }), Error::AlreadyConnected);
  // the null device may be connected to several units
  io::OPEN(22, {.file = "NUL"});
  io::OPEN(23, {.file = "nul"});
  io::write(22, io::LIST, 1);
}

// The device names, as OPEN takes them and as the programs ask about them: CON, PRN, COM1,
// NUL and AUX also with an extension, the others only bare; USER and the stem's letter case
// and the blanks around the name do not matter.
TEST(DeviceNames, WhichNamesAreDevices) {
  struct Case {
    const char* name;
    bool device;
  } cases[] = {
      {"CON", true},      {"con", true},       {"  Con  ", true},   {"CON.dat", true},
      {"USER", true},     {"user", true},      {"USER.txt", false}, {"PRN.hd", true},
      {"COM1.x", true},   {"NUL", true},       {"nul.bas", true},   {"AUX.riv", true},
      {"ERR", true},      {"ERR.txt", false},  {"LPT1", true},      {"LPT4.dat", false},
      {"LINE", true},     {"LINE.x", false},   {"CONX", false},     {"CO", false},
      {"model.hd", false}, {"dir/CON", false}, {"", false},         {"CON.", true},
  };
  for (const Case& c : cases) EXPECT_EQ(io::is_device_name(c.name), c.device) << "'" << c.name << "'";
}

TEST_F(Units, ReopeningTheSameFileKeepsThePosition) {
  put("a.dat", "1\n2\n3\n");
  io::OPEN(20, {.file = "a.dat", .status = io::Status::Old});
  int4 v = 0;
  io::read(20, io::LIST, v);
  io::OPEN(20, {.file = "A.dat", .status = io::Status::Old});
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(error_of([] {
              io::OPEN(20, {.file = "a.dat", .form = io::Form::Unformatted});
            }),
            Error::ReopenedOtherKind);
}

TEST_F(Units, ReopeningOnAnotherFileClosesTheFirst) {
  io::OPEN(20, {.file = "one.txt"});
  io::write(20, io::LIST, 1);
  io::OPEN(20, {.file = "two.txt"});
  EXPECT_EQ(get("one.txt"), "           1\r\n");
  io::OPEN(21, {.file = "one.txt"});  // free again
}

// OPEN of a unit already connected to the same file keeps the connection as it is, its
// position included, whatever the new STATUS or ACCESS says; without FILE it reopens the
// unit's own file.
TEST_F(Units, ReopeningTheSameFileLooksAtNeitherStatusNorAppend) {
  put("a.dat", "1\n2\n3\n4\n");
  io::OPEN(20, {.file = "a.dat", .status = io::Status::Old});
  int4 v = 0;
  io::read(20, io::LIST, v);
  io::OPEN(20, {.file = "a.dat", .status = io::Status::New});
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 2);
  io::OPEN(20, {.file = "a.dat", .access = io::Access::Append});
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 3);
  io::OPEN(20, {});
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 4);
  io::CLOSE(20);
  EXPECT_EQ(get("a.dat"), "1\n2\n3\n4\n");
}

// ACCESS='APPEND' on a text file: the position is the end of the file, so a READ meets the
// end and a WRITE adds records after the old ones.
TEST_F(Units, AppendAddsRecordsAfterTheOldOnes) {
  put("log.txt", "one\r\ntwo\r\n");
  io::OPEN(20, {.file = "log.txt", .access = io::Access::Append});
  io::Chars<3> s;
  EXPECT_FALSE(io::read_end(20, "(A)", s));
  io::BACKSPACE(20);  // clears the end-of-file flag only
  io::write(20, "(A)", "three");
  io::CLOSE(20);
  EXPECT_EQ(get("log.txt"), "one\r\ntwo\r\nthree\r\n");
}

// A unit opened with ACTION='READ' is refused the write; its file is left as it was.
TEST_F(Units, WriteOnAUnitOpenedForReadingIsDenied) {
  put("ro.txt", "kept\r\n");
  io::OPEN(20, {.file = "ro.txt", .action = io::Action::Read});
  EXPECT_EQ(error_of([] { io::write(20, "(A)", "new"); }), Error::WriteDenied);
  EXPECT_EQ(last_.operation(), "WRITE");
  EXPECT_EQ(last_.file(), "ro.txt");
  io_hooks::close_all();
  EXPECT_EQ(get("ro.txt"), "kept\r\n");
}

// The device names: the console on one unit at a time, REWIND and BACKSPACE of it refused,
// the null device for any number of units and never deleted,
// devices this system does not have missing, and no device but as formatted or binary
// sequential. Each report names the name being opened.
TEST_F(Units, DeviceConnections) {
  io::OPEN(20, {.file = "Con"});
  EXPECT_EQ(error_of([] { io::OPEN(21, {.file = "CON.txt"}); }), Error::AlreadyConnected);
  EXPECT_EQ(last_.file(), "CON.txt");
  EXPECT_EQ(error_of([] { io::REWIND(20); }), Error::RewindConsole);
  EXPECT_EQ(last_.operation(), "REWIND");
  EXPECT_EQ(error_of([] { io::BACKSPACE(20); }), Error::BackspaceConsole);
  EXPECT_EQ(last_.operation(), "BACKSPACE");
  io::CLOSE(20);
  io::OPEN(21, {.file = "CON"});  // free again
  io::CLOSE(21);

  io::OPEN(22, {.file = "NUL"});
  io::OPEN(23, {.file = "nul.dat", .form = io::Form::Binary});
  io::write(22, "(A)", "nothing");
  io::CLOSE(22, io::Disposition::Delete);
  EXPECT_TRUE(std::filesystem::exists("/dev/null"));

  struct Case {
    const char* name;
    io::Form form;
    io::Access access;
    unit_test::Expected error;
  } cases[] = {
      {"NUL", io::Form::Unformatted, io::Access::Sequential, Error::DeviceForm},
      {"CON", io::Form::Default, io::Access::Direct, Error::DeviceForm},
      {"ERR", io::Form::Formatted, io::Access::Direct, Error::DeviceForm},
      {"PRN", io::Form::Default, io::Access::Sequential, Error::FileMissing},
      {"lpt1", io::Form::Binary, io::Access::Sequential, Error::FileMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { io::OPEN(24, {.file = c.name, .access = c.access, .form = c.form}); }), c.error);
    EXPECT_EQ(last_.operation(), "OPEN");
    EXPECT_EQ(last_.file(), c.name);
  }
  EXPECT_FALSE(std::filesystem::exists("PRN") || std::filesystem::exists("lpt1") || std::filesystem::exists("NUL"));
}

// A name the system rejects (a part longer than it allows) is F6412 naming it; a name longer
// than 260 characters is cut to its first 260 before its blanks are removed.
TEST_F(Units, NamesTooLongAndNamesCut) {
  const std::string long_part(258, 'n');
  EXPECT_EQ(error_of([&] { io::OPEN(20, {.file = long_part}); }), Error::InvalidName);
  EXPECT_EQ(last_.operation(), "OPEN");
  EXPECT_EQ(last_.file(), long_part);

  const std::string padded = "  cut.txt" + std::string(251, ' ') + "beyond";
  ASSERT_GT(padded.size(), 260u);
  io::OPEN(21, {.file = padded});
  io::write(21, "(A)", "x");
  io::CLOSE(21);
  EXPECT_EQ(get("cut.txt"), "x\r\n");
}

// A unit opened without FILE is a scratch file in the current directory: deleted when it is
// closed, also by the end of the run; STATUS='DELETE' deletes any file.
TEST_F(Units, ScratchFilesAreDeletedWhenClosed) {
  auto files_here = [] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) n += e.is_regular_file();
    return n;
  };
  io::OPEN(20, {});
  io::OpenSpec old_without_file;
  old_without_file.status = io::Status::Old;  // forced to SCRATCH
  io::OPEN(21, old_without_file);
  io::write(20, io::LIST, 1);
  io::write(21, io::LIST, 2);
  EXPECT_EQ(files_here(), 2u);
  io::CLOSE(20);
  EXPECT_EQ(files_here(), 1u);
  io_hooks::close_all();
  EXPECT_EQ(files_here(), 0u);

  put("old.txt", "x\n");
  io::OPEN(22, {.file = "old.txt", .status = io::Status::Old, .action = io::Action::Read});
  io::CLOSE(22, io::Disposition::Delete);
  EXPECT_FALSE(exists("old.txt"));
}

// OPEN and CLOSE with nothing read or written, over every STATUS, ACTION and sequential
// ACCESS, for text and binary record files, existing or not: the errors of STATUS, no
// STATUS cuts a file at OPEN, and a file that OPEN creates is left empty (text) or as the
// two bytes of an empty binary record file.
TEST_F(Units, OpenAndCloseOverEveryStatusActionAndAccess) {
  const std::string old_text = "old\r\n", old_binary("K\x04\x01\0\0\0\x04\x82", 8);
  const io::Status statuses[] = {io::Status::Default, io::Status::Old, io::Status::New,
                                 io::Status::Scratch, io::Status::Unknown};
  const io::Action actions[] = {io::Action::Default, io::Action::Read, io::Action::Write,
                                io::Action::ReadWrite};
  for (io::Status status : statuses)
    for (bool there : {false, true})
      for (io::Action action : actions)
        for (io::Access access : {io::Access::Sequential, io::Access::Append})
          for (bool binary : {false, true}) {
            // a binary record file created for reading only cannot be given its two bytes
            if (!there && binary && action == io::Action::Read) continue;
            SCOPED_TRACE(testing::Message() << "status " << int(status) << (there ? " existing" : " missing")
                                            << " action " << int(action) << " access " << int(access)
                                            << (binary ? " binary" : " text"));
            std::filesystem::remove("f.dat");
            const std::string old = binary ? old_binary : old_text;
            if (there) put("f.dat", old);
            unit_test::Expected want = 0;
            if (status == io::Status::Scratch) want = Error::ScratchWithName;
            else if (status == io::Status::Old && !there) want = Error::FileMissing;
            else if (status == io::Status::New && there) want = Error::FileExists;
            EXPECT_EQ(error_of([&] {
                        io::OPEN(20, {.file = "f.dat", .status = status, .access = access,
                                      .form = binary ? io::Form::Unformatted : io::Form::Formatted,
                                      .action = action});
                      }),
                      want);
            if (want) {
              EXPECT_EQ(last_.file(), "f.dat");
            }
            EXPECT_EQ(error_of([] { io::CLOSE(20); }), 0);
            if (there) {
              EXPECT_EQ(get("f.dat"), old);
            } else if (want) {
              EXPECT_FALSE(exists("f.dat"));
            } else {
              EXPECT_EQ(get("f.dat"), binary ? std::string("K\x82") : std::string());
            }
          }
}

TEST_F(Units, BlankNamesTakeTheCommandLineWordsInOrder) {
  io_hooks::reset({"first.txt", "  second.txt  "});
  io::OPEN(20, {.file = "    "});
  io::OPEN(21, {.file = ""});
  io::write(20, io::LIST, 1);
  io::write(21, io::LIST, 2);
  io::CLOSE(20);
  io::CLOSE(21);
  EXPECT_EQ(get("first.txt"), "           1\r\n");
  EXPECT_EQ(get("second.txt"), "           2\r\n");
}

TEST_F(Units, ImplicitConnection) {
  io_hooks::reset({"implicit.txt"});
  io::write(30, io::LIST, 7);
  io::CLOSE(30);
  EXPECT_EQ(get("implicit.txt"), "           7\r\n");
  io_hooks::reset({"nothere.txt"});
  int4 v;
  EXPECT_EQ(error_of([&] { io::read(31, io::LIST, v); }), Error::FileMissing);
  EXPECT_EQ(last_.operation(), "OPEN");
}

TEST_F(Units, CloseRewindBackspaceOfUnconnectedUnitsDoNothing) {
  io::CLOSE(40);
  io::REWIND(40);
  io::BACKSPACE(40);
  EXPECT_EQ(error_of([] { io::REWIND(io::STAR); }), Error::RewindConsole);
  EXPECT_EQ(error_of([] { io::BACKSPACE(5); }), Error::BackspaceConsole);
}

TEST_F(Units, ScratchFilesAndDelete) {
  io::OPEN(20, {});
  io::write(20, io::LIST, 5);
  io::REWIND(20);
  int4 v = 0;
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(error_of([] { io::CLOSE(20, io::Disposition::Keep); }), Error::KeepScratch);
  io_hooks::reset();
  io::OPEN(20, {.file = "gone.txt"});
  io::CLOSE(20, io::Disposition::Delete);
  EXPECT_FALSE(exists("gone.txt"));
}

TEST_F(Units, TextBackspaceAndEndOfFile) {
  put("b.txt", "1\r\n2\r\n3");  // the last line has no line end
  io::OPEN(20, {.file = "b.txt", .status = io::Status::Old});
  int4 v = 0;
  io::read(20, io::LIST, v);
  io::BACKSPACE(20);
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 1);
  io::read(20, io::LIST, v);
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(io::read_end(20, io::LIST, v));
  // after the end of the file: one BACKSPACE clears the flag only, a second goes back one record
  io::BACKSPACE(20);
  EXPECT_FALSE(io::read_end(20, io::LIST, v));
  io::BACKSPACE(20);
  io::BACKSPACE(20);
  v = 0;
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 3);
  // a WRITE after the end of the file without BACKSPACE or REWIND
  EXPECT_FALSE(io::read_end(20, io::LIST, v));
  EXPECT_EQ(error_of([] { io::write(20, io::LIST, 1); }), Error::StillAtEnd);
  io::REWIND(20);
  io::read(20, io::LIST, v);
  EXPECT_EQ(v, 1);
}

TEST_F(Units, BackspaceAcrossBuffers) {
  std::string big(200000, 'z');
  put("long.txt", "first\n" + big + "\nlast\n");
  io::OPEN(20, {.file = "long.txt", .status = io::Status::Old, .blocksize = 512});
  io::Chars<5> s;
  io::read(20, "(A)", s);
  io::read(20, "(A)", s);
  io::read(20, "(A)", s);
  EXPECT_EQ(s.view(), "last ");
  io::BACKSPACE(20);
  io::BACKSPACE(20);
  io::read(20, "(A)", s);
  EXPECT_EQ(s.view(), "zzzzz");
  io::BACKSPACE(20);
  io::BACKSPACE(20);
  io::read(20, "(A)", s);
  EXPECT_EQ(s.view(), "first");
}

TEST_F(Units, BackspaceAfterWriteAndOnWriteOnlyUnit) {
  io::OPEN(20, {.file = "w.txt"});
  io::write(20, io::LIST, 1);
  io::write(20, io::LIST, 2);
  io::BACKSPACE(20);
  io::write(20, io::LIST, 3);
  io::CLOSE(20);
  EXPECT_EQ(get("w.txt"), "           1\r\n           3\r\n");
  io::OPEN(21, {.file = "w.txt", .action = io::Action::Write});
  EXPECT_EQ(error_of([] { io::BACKSPACE(21); }), Error::BackspaceWriteOnly);
}

TEST_F(Units, TooManyUnits) {
  for (int u = 1; u <= 63; ++u) io::OPEN(100 + u, {.file = "f" + std::to_string(u)});
  EXPECT_EQ(error_of([] { io::OPEN(200, {.file = "one.more"}); }), Error::TooManyUnits);
}

TEST_F(Units, WrongKindOfStatement) {
  io::OPEN(20, {.file = "u.bin", .form = io::Form::Unformatted});
  int4 v = 0;
  EXPECT_EQ(error_of([&] { io::write(20, io::LIST, v); }), Error::FormattedOnUnformattedUnit);
  EXPECT_EQ(error_of([&] { io::write(20, "(I5)", v); }), Error::FormattedOnUnformattedUnit);
  io::OPEN(21, {.file = "t.txt"});
  EXPECT_EQ(error_of([&] { io::write(21, io::UNFORMATTED, v); }), Error::UnformattedOnFormattedUnit);
}

TEST_F(Units, EndOfRunClosingKeepsWhatWasWritten) {
  io::OPEN(20, {.file = "kept.txt"});
  io::write(20, "(A)", "before the error");
  EXPECT_EQ(error_of([] { io::OPEN(21, {.file = "missing", .status = io::Status::Old}); }),
            Error::FileMissing);
  io_hooks::close_all();
  EXPECT_EQ(get("kept.txt"), "before the error\r\n");
}

// A run has a runtime of its own: its units are not those of the code around it, and its end
// closes its own units only.
TEST_F(Units, RunUsesARuntimeOfItsOwn) {
  io::OPEN(20, {.file = "outside.txt"});
  io::write(20, "(A)", "outside");
  char name[] = "program";
  char* argv[] = {name, nullptr};
  const int status = io::run(1, argv, [] {
    io::OPEN(20, {.file = "inside.txt"});  // unit 20 is free here: nothing of outside.txt closes
    io::write(20, "(A)", "inside");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(get("inside.txt"), "inside\r\n");  // closed by the end of the run
  io::write(20, "(A)", "after");                // still connected to outside.txt
  io::CLOSE(20);
  EXPECT_EQ(get("outside.txt"), "outside\r\nafter\r\n");
}

// The signal handlers of a run (a floating-point trap, a file cut under the reader) jump back
// into the run's frame: when the run is over, the caller's own handlers are in place again.
TEST_F(Units, RunGivesBackTheCallersSignalHandlers) {
  struct Handler {
    static void on_signal(int) {}
  };
  struct sigaction mine{}, before_fpe{}, before_bus{};
  mine.sa_handler = Handler::on_signal;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(::sigaction(SIGFPE, &mine, &before_fpe), 0);
  ASSERT_EQ(::sigaction(SIGBUS, &mine, &before_bus), 0);
  char name[] = "program";
  char* argv[] = {name, nullptr};
  void (*during)(int) = nullptr;
  static void (**seen)(int) = nullptr;
  seen = &during;
  EXPECT_EQ(io::run(1, argv, [] {
              struct sigaction now{};
              ::sigaction(SIGBUS, nullptr, &now);
              *seen = now.sa_handler;
            }),
            0);
  EXPECT_NE(during, &Handler::on_signal) << "the run puts its own handler in place";
  struct sigaction after{};
  ::sigaction(SIGFPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, &Handler::on_signal);
  ::sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_handler, &Handler::on_signal);
  ::sigaction(SIGFPE, &before_fpe, nullptr);
  ::sigaction(SIGBUS, &before_bus, nullptr);
}

// FLUSH puts what was written on disk and leaves the connection as it was: a binary record
// file gets its end-of-file byte only when it is closed, and writing goes on after it.
TEST_F(Units, FlushWritesOutWhatWasWrittenAndKeepsTheConnection) {
  io::OPEN(23, {.file = "arc.dat", .status = io::Status::Unknown, .form = io::Form::Unformatted});
  io::write(23, io::UNFORMATTED, int4{1});
  io::FLUSH(23);
  EXPECT_EQ(get("arc.dat"), std::string("K\x04\x01\0\0\0\x04", 7));
  io::write(23, io::UNFORMATTED, int4{2});
  io::FLUSH(23);
  EXPECT_EQ(get("arc.dat"), std::string("K\x04\x01\0\0\0\x04\x04\x02\0\0\0\x04", 13));
  io::CLOSE(23);
  EXPECT_EQ(get("arc.dat"), std::string("K\x04\x01\0\0\0\x04\x04\x02\0\0\0\x04\x82", 14));

  put("old.txt", "old contents\r\n");
  io::OPEN(22, {.file = "old.txt", .status = io::Status::Unknown});
  io::FLUSH(22);  // nothing written yet: the file keeps its contents
  EXPECT_EQ(get("old.txt"), "old contents\r\n");
  io::write(22, "(A)", "new");
  io::FLUSH(22);
  EXPECT_EQ(get("old.txt"), "new\r\n");
  io::write(22, "(A)", "more");
  io::CLOSE(22);
  EXPECT_EQ(get("old.txt"), "new\r\nmore\r\n");

  EXPECT_EQ(error_of([] { io::FLUSH(40); }), 0);  // not connected: nothing happens
  EXPECT_EQ(error_of([] { io::FLUSH(6); }), 0);   // the console
}

TEST_F(Units, FlushToAFullDiskIsTheWriteThatFailed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  io::OPEN(23, {.file = "/dev/full", .form = io::Form::Unformatted});
  io::write(23, io::UNFORMATTED, int4{1});
  EXPECT_EQ(error_of([] { io::FLUSH(23); }), Error::DiskFull);
  EXPECT_EQ(last_.operation(), "WRITE");
  EXPECT_EQ(last_.file(), "/dev/full");
  // reported once: closing does not write the end-of-file byte after the lost bytes
  EXPECT_EQ(error_of([] { io::CLOSE(23); }), 0);
}

// The end-of-run closing closes every unit whatever fails on the way: the first unit's disk
// is full, and the units after it still write out what they hold (a binary record file gets
// its end-of-file byte); the first error is the one raised, and the table is empty after it.
TEST_F(Units, ClosingGoesOnAfterAnErrorAndRaisesTheFirst) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  io::OPEN(21, {.file = "/dev/full"});
  io::OPEN(23, {.file = "arc.dat", .status = io::Status::Unknown, .form = io::Form::Unformatted});
  io::OPEN(24, {.file = "rows.txt", .status = io::Status::Unknown});
  io::write(21, "(A)", "lost");
  io::write(23, io::UNFORMATTED, int4{1});
  io::write(24, "(A)", "kept");
  EXPECT_EQ(error_of([] { io_hooks::close_all(); }), Error::DiskFull);
  EXPECT_EQ(last_.operation(), "WRITE");
  EXPECT_EQ(last_.file(), "/dev/full");
  EXPECT_EQ(get("arc.dat"), std::string("K\x04\x01\0\0\0\x04\x82", 8));
  EXPECT_EQ(get("rows.txt"), "kept\r\n");
  for (const auto& c : io::detail::rt().slots) EXPECT_EQ(c, nullptr);
}

// The statement's file name stays in the error context after the string it came from is gone
// (a name passed by value, a connection freed with its slot).
TEST(Report, ContextOwnsTheFileName) {
  const std::string long_name = "a-file-name-longer-than-any-small-string-buffer.dat";
  {
    std::string gone = long_name;
    io::detail::set_error_context("OPEN", gone);
  }
  std::string reuse(long_name.size(), 'x');  // takes the freed memory when nothing owns it
  try {
    io::fail(io::Error::FileMissing);
    ADD_FAILURE() << "fail() returned";
  } catch (const io::RunTimeError& e) {
    EXPECT_EQ(e.operation(), "OPEN");
    EXPECT_EQ(e.file(), long_name);
  }
  io::detail::set_error_context("", "");
}

// A statement names its unit's file without copying it; when the unit is closed, or reopened
// on another file, an error raised afterwards still names the file the last statement named.
TEST_F(Units, ContextNamesTheFileOfAUnitClosedSince) {
  const std::string first = "a-file-name-longer-than-any-small-string-buffer-1.txt";
  const std::string second = "a-file-name-longer-than-any-small-string-buffer-2.txt";
  auto raised = [] {
    try {
      io::fail(io::Error::FileMissing);
    } catch (const io::RunTimeError& e) {
      return std::string(e.operation()) + "(" + e.file() + ")";
    }
    return std::string("nothing raised");
  };
  io::OPEN(24, {.file = first});
  io::write(24, "(I3)", 1);
  EXPECT_EQ(raised(), "WRITE(" + first + ")");
  io::CLOSE(24);
  std::string reuse(first.size(), 'x');  // takes the freed memory when nothing owns it
  EXPECT_EQ(raised(), "CLOSE(" + first + ")");

  io::OPEN(24, {.file = first});
  io::write(24, "(I3)", 2);
  io::REWIND(24);
  io::OPEN(24, {.file = second});  // closes the first file
  std::string reuse2(first.size(), 'y');
  EXPECT_EQ(raised(), "OPEN(" + second + ")");
  io::write(24, "(I3)", 3);
  io::CLOSE(24, io::Disposition::Delete);
  std::string reuse3(second.size(), 'z');
  EXPECT_EQ(raised(), "CLOSE(" + second + ")");
  EXPECT_EQ(get(first), "  2\r\n");
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST(Report, ExactBytes) {
  EXPECT_EQ(io::report_text(io::RunTimeError(6501, "READ", "statchar.dat")),
            "\r\nrun-time error F6501: READ(statchar.dat)\r\n- end of file\r\n");
  EXPECT_EQ(io::report_text(io::RunTimeError(6103, true)),
            "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
  EXPECT_EQ(io::report_text(io::RunTimeError(6101, true)),
            "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
  EXPECT_EQ(io::report_text(io::RunTimeError(6104, true)),
            "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
  // every library error of the list has its own text, the one the list gives it, and every
  // other name of a number has that number's text
  struct Listed {
    Error error;
    std::string_view text;
  };
  const Listed listed[] = {
#define IO_ERROR(name, number, text) {Error::name, text},
#define IO_ERROR_CAUSE(name, same) {Error::name, io::message_text(static_cast<int>(Error::same))},
#include "io/errors.def"
  };
  std::set<int> numbers;
  std::set<std::string_view> texts;
  for (const Listed& l : listed) {
    const int n = static_cast<int>(l.error);
    SCOPED_TRACE(n);
    EXPECT_FALSE(l.text.empty());
    EXPECT_EQ(io::message_text(n), l.text);
    EXPECT_EQ(io::report_text(io::RunTimeError(n, "READ", "f")),
              "\r\nrun-time error F" + std::to_string(n) + ": READ(f)\r\n- " + std::string(l.text) + "\r\n");
    numbers.insert(n);
    texts.insert(l.text);
  }
  EXPECT_EQ(texts.size(), numbers.size());
}

}  // namespace
