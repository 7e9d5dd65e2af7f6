// Small programs on the library, one per scenario named by the first command-line word,
// for the tests of the console, the file-name question, the error report and the
// end-of-run closing as a real run sees them.

#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "io/io.hpp"

namespace {

std::string g_scenario;

// Two prompts and their answers, as the programs' dialogues do.
void dialogue() {
  io::Chars<80> name;
  io::int4 a = 0, b = 0;
  io::write(io::STAR, io::LIST, "Enter the name of the xyz file");
  io::read(io::STAR, "(A)", name);
  io::write(io::STAR, io::LIST, "Enter two numbers");
  io::read(io::STAR, io::LIST, a, b);
  io::write(io::STAR, io::LIST, a + b);
}

// A list-directed READ that needs more values than the typed line holds, then two one-letter
// answers under (A); the values read are shown at the end.
void answers() {
  io::int4 a = 0, b = 0, c = 0;
  io::Chars<1> first, second;
  io::write(io::STAR, io::LIST, "Enter three numbers");
  io::read(io::STAR, io::LIST, a, b, c);
  io::write(io::STAR, io::LIST, "Continue?");
  io::read(io::STAR, "(A)", first);
  io::write(io::STAR, io::LIST, "Sure?");
  io::read(io::STAR, "(A)", second);
  io::write(io::STAR, "(1X,3I3,1X,3A1)", a, b, c, first, second, "|");
}

// Carriage control on the console: blank, '0', '1', '+', an empty record, an open record.
void carriage() {
  io::write(io::STAR, "(A)", " plain");
  io::write(io::STAR, "(A)", "0after an empty line");
  io::write(io::STAR, "(A)", "1new page");
  io::write(io::STAR, "(A)", "+over");
  io::write(io::STAR, "(A)", "");
  io::write(io::STAR, "(A,$)", " open ");
  io::write(io::STAR, "(A)", "xcontinued");
}

// Carriage control from the first record of the run on, through units 6, 0 and *, which
// write one console: a '0' with no line end owed, a record longer than the console buffer,
// and a record left open when the run ends.
void carriage_from_start() {
  io::write(io::STAR, "(A)", "0first");
  io::write(6, "(A)", "1page");
  io::write(0, io::LIST, "zero");
  io::write(6, "(A)", " " + std::string(300, 'w') + "+");
  io::write(io::STAR, "(A,\\)", " left open");
}

// A blank file name on units 20, 21 and 22: the first two from the command line (after the
// scenario word), then the console question.
void blank_names() {
  for (io::int4 u = 20; u <= 22; ++u) {
    io::OPEN(u, {.file = "  "});
    io::write(u, io::LIST, u);
  }
}

// Records written, then a run-time error: the records stay.
void error_after_write() {
  io::OPEN(30, {.file = "written.txt"});
  io::write(30, "(A)", "kept");
  io::OPEN(31, {.file = "bin.dat", .form = io::Form::Unformatted});
  io::write(31, io::UNFORMATTED, 1);
  io::OPEN(32, {.file = "missing.txt", .status = io::Status::Old});
}

volatile float g_zero = 0.0f, g_one = 1.0f, g_big = 3e38f;

// Records written, then a floating-point error in the program's arithmetic.
void math(int which) {
  io::OPEN(30, {.file = "before.txt"});
  io::write(30, "(A)", "kept");
  io::OPEN(31, {.file = "before.dat", .form = io::Form::Unformatted});
  io::write(31, io::UNFORMATTED, 1);
  volatile float r = 0;
  if (which == 0) r = g_one / g_zero;
  if (which == 1) r = g_zero / g_zero;
  if (which == 2) r = g_big * g_big;
  io::write(io::STAR, io::LIST, static_cast<float>(r));
}

// A binary record file of three records of 64 KiB, read back while another program cuts it
// short after the first record: the second READ finds its bytes gone.
void cut_while_reading() {
  // static: the run ends by a jump out of the READ, past every destructor
  static std::vector<io::real4> values(16384, 1.5f);
  io::OPEN(30, {.file = "cut.dat", .form = io::Form::Unformatted});
  for (int k = 0; k < 3; ++k) io::Write(30, io::UNFORMATTED)(std::span<const io::real4>(values)).end();
  io::CLOSE(30);
  io::OPEN(30, {.file = "cut.dat", .status = io::Status::Old, .form = io::Form::Unformatted});
  io::Read(30, io::UNFORMATTED)(std::span<io::real4>(values)).end();
  if (::truncate("cut.dat", 100) != 0) return;
  io::Read(30, io::UNFORMATTED)(std::span<io::real4>(values)).end();
  io::write(io::STAR, io::LIST, "read on after the cut");
}

// One pass over the records of unit 30 to its end, each of 1,000,000 bytes read in items of
// 800 bytes: the number of records and a sum of their bytes on the console.
void sum_records() {
  static char item[800];
  io::int4 records = 0, sum = 0;
  for (;;) {
    io::Read r(30, io::UNFORMATTED, io::END);
    io::int4 record_sum = sum;
    for (int k = 0; k < 1250; ++k) {
      r.chars(item, sizeof item);
      for (char b : item)
        record_sum = static_cast<io::int4>((record_sum * 31LL + static_cast<unsigned char>(b)) % 1000000007);
    }
    if (!r.end()) break;
    sum = record_sum;
    ++records;
  }
  io::write(io::STAR, io::LIST, records, sum);
}

// Every record of the binary record file long.bin, in one pass.
void read_long() {
  io::OPEN(30, {.file = "long.bin", .status = io::Status::Old, .form = io::Form::Unformatted});
  sum_records();
}

// The records of long.bin read in three passes, REWIND between them: the records and the
// sum of their bytes of each pass.
void read_passes() {
  io::OPEN(30, {.file = "long.bin", .status = io::Status::Old, .form = io::Form::Unformatted});
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) io::REWIND(30);
    sum_records();
  }
}

// A unit opened with a buffer of almost 2 GB, more than the run may have.
void large_buffer() {
  io::OPEN(30, {.file = "small.txt"});
  io::write(30, "(A)", "kept");
  io::OPEN(31, {.file = "large.txt", .blocksize = 2000000000});
  io::write(31, "(A)", "never");
}

// A file written and then closed with STATUS='DELETE'.
void close_delete() {
  io::OPEN(30, {.file = "gone.txt"});
  io::write(30, "(A)", "short-lived");
  io::CLOSE(30, io::Disposition::Delete);
  io::write(io::STAR, io::LIST, "deleted");
}

void main_program() {
  if (g_scenario == "dialogue") dialogue();
  else if (g_scenario == "answers") answers();
  else if (g_scenario == "carriage") carriage();
  else if (g_scenario == "carriage_from_start") carriage_from_start();
  else if (g_scenario == "blank_names") blank_names();
  else if (g_scenario == "error_after_write") error_after_write();
  else if (g_scenario == "divide") math(0);
  else if (g_scenario == "invalid") math(1);
  else if (g_scenario == "overflow") math(2);
  else if (g_scenario == "cut_while_reading") cut_while_reading();
  else if (g_scenario == "read_long") read_long();
  else if (g_scenario == "read_passes") read_passes();
  else if (g_scenario == "large_buffer") large_buffer();
  else if (g_scenario == "close_delete") close_delete();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_scenario = argv[1];
  // the words after the scenario are the run's command line
  argv[1] = argv[0];
  return io::run(argc - 1, argv + 1, main_program);
}
