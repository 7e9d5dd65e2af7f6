// Unformatted READ and WRITE: the items' bytes to and from a binary record file (through
// the block framing of binary_records.cpp) or a raw binary file.

#include "statement.hpp"

namespace io::detail {

void Unformatted::begin(Connection& c, const Ctl& control) {
  c_ = &c;
  if (c.kind == Kind::BinarySeq) {
    if (op_ == Op::Write) begin_text_write(c);
    else begin_text_read(c);
    return;
  }
  if (op_ == Op::Read) bin_read_begin(c, blocks_);
  else bin_write_begin(c, blocks_, control.record_length);
}

void Unformatted::add(const Item& it) {
  std::size_t n = it.type == Item::CH ? it.count : item_bytes(it.type) * it.count;
  if (c_->kind == Kind::BinarySeq) {
    if (op_ == Op::Read) {
      if (c_->fb.read(it.p, n) != n) throw EndOfFile{};
    } else {
      c_->fb.write(it.p, n);
    }
    return;
  }
  if (op_ == Op::Read) bin_read_item(*c_, blocks_, it.p, n);
  else bin_write_item(*c_, blocks_, it.p, n);
}

void Unformatted::finish() {
  if (c_->kind != Kind::UnformattedSeq) return;
  if (op_ == Op::Read) bin_read_end(*c_, blocks_);
  else bin_write_end(*c_, blocks_);
}

}  // namespace io::detail
