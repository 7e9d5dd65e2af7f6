// Text records: reading records of a formatted file or the console, writing records with
// CR LF endings, the first-write rule, and the console's carriage control and owed line end.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime.hpp"

namespace io::detail {

void console_raw(const char* data, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    ssize_t w = ::write(1, data + done, len - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      Error number = (errno == ENOSPC || errno == EDQUOT) ? Error::DiskFull : Error::WriteDenied;
      fail(number, "WRITE", "CON");
    }
    done += static_cast<std::size_t>(w);
  }
}

void console_settle() {
  Console& c = console();
  if (c.owed) {
    c.owed = false;
    console_raw("\r\n", 2);
  }
  c.open_line = false;
}

void console_write_record(const char* data, std::size_t len, bool left_open) {
  Console& c = console();
  std::string out;
  out.reserve(len + 8);
  if (c.open_line) {
    // the line was left open: the record is written whole, its first character included
    out.append(data, len);
  } else {
    char cc = len > 0 ? data[0] : ' ';
    switch (cc) {
      case '+':
        out += '\r';
        break;
      case '0':
        out += c.owed ? "\r\n\r\n" : "\r\n";
        break;
      case '1':
        out += "\r\n\f\b \r";
        break;
      default:
        if (c.owed) out += "\r\n";
        break;
    }
    if (len > 1) out.append(data + 1, len - 1);
  }
  console_raw(out.data(), out.size());
  c.owed = !left_open;
  c.open_line = left_open;
}

bool console_next_line(const char*& data, std::size_t& len) {
  Console& c = console();
  if (c.shared) {
    if (c.owed && !c.open_line) console_raw("\r\n", 2);
    c.owed = false;
    c.open_line = false;
  }
  if (!c.in.fb.next_line(data, len)) return false;
  if (c.in_terminal && len > 130) fail(Error::ConsoleLineTooLong);
  if (len > 0 && data[len - 1] == 0x1A) return false;  // Ctrl-Z ends the console input
  return true;
}

bool next_record(Connection& c, const char*& data, std::size_t& len) {
  if (c.kind == Kind::Console) return console_next_line(data, len);
  return c.fb.next_line(data, len);
}

void write_record(Connection& c, const char* data, std::size_t len, bool left_open) {
  if (c.kind == Kind::Console) {
    console_write_record(data, len, left_open);
    return;
  }
  if (!left_open) {
    // a record that fits the buffer goes in with its line end in one step
    char* p;
    if (c.fb.room(p) >= len + 2) {
      std::memcpy(p, data, len);
      p[len] = '\r';
      p[len + 1] = '\n';
      c.fb.commit(len + 2);
      c.left_open.written = false;
      return;
    }
  }
  c.fb.write(data, len);
  if (!left_open) {
    c.fb.put('\r');
    c.fb.put('\n');
  }
  c.left_open.written = left_open;
}

void begin_writing(Connection& c) {
  if (c.kind == Kind::Console) return;
  if (!c.writing) {
    c.fb.truncate_here();
    c.writing = true;
  }
  c.left_open.read = false;
}

void end_writing(Connection& c) {
  if (!c.writing) return;
  if (c.kind == Kind::UnformattedSeq) {
    bin_finish(c);
    return;
  }
  if (c.kind == Kind::Console) return;
  if (c.left_open.written) {  // a record left open by \ or $ is completed with its line end
    c.fb.write("\r\n", 2);
    c.left_open.written = false;
  }
  c.fb.flush();
  c.writing = false;
}

}  // namespace io::detail
