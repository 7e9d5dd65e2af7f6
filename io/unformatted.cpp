// Unformatted READ and WRITE: the items' bytes to and from a binary record file (through
// the block framing of binary_records.cpp) or a raw binary file.

#include "statement.hpp"

namespace io::detail {

namespace {

class Unformatted final : public Transfer {
 public:
  explicit Unformatted(Op op) : op_(op) {}

  void begin(Connection& c, const Ctl& control) override {
    c_ = &c;
    if (c.kind == Kind::BinarySeq) {
      if (op_ == Op::Write) begin_text_write(c);
      else begin_text_read(c);
      return;
    }
    if (op_ == Op::Read) bin_read_begin(c);
    else bin_write_begin(c, control.record_length);
  }

  void add(const Item& it) override {
    std::size_t n = it.type == Item::CH ? it.count : item_bytes(it.type) * it.count;
    if (c_->kind == Kind::BinarySeq) {
      if (op_ == Op::Read) {
        if (c_->fb.read(it.p, n) != n) throw EndOfFile{};
      } else {
        c_->fb.write(it.p, n);
      }
      return;
    }
    if (op_ == Op::Read) bin_read_item(*c_, it.p, n);
    else bin_write_item(*c_, it.p, n);
  }

  void finish() override {
    if (c_->kind != Kind::UnformattedSeq) return;
    if (op_ == Op::Read) bin_read_end(*c_);
    else bin_write_end(*c_);
  }

 private:
  const Op op_;
  Connection* c_ = nullptr;
};

}  // namespace

Transfer& unformatted(Op op) {
  static Unformatted reader(Op::Read), writer(Op::Write);
  return op == Op::Read ? static_cast<Transfer&>(reader) : writer;
}

}  // namespace io::detail
