// READ and WRITE statements: the statement in progress keeps the operation, the unit, END=
// and its lifetime, and hands the items to the transfer it emplaced when it began
// (statement.hpp).

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>

#include "statement.hpp"

namespace io::detail {

void begin_text_read(Connection& c) {
  if (c.eof) throw EndOfFile{true};
  end_writing(c);
}

bool take_open_record(Connection& c, std::string& copy, const char*& rec, std::size_t& len) {
  if (!c.left_open.read) return false;
  c.left_open.read = false;
  copy.assign(c.left_open.read_data);
  rec = copy.data();
  len = copy.size();
  return true;
}

// Calls `f` with the transfer of the statement in progress (a switch over the kinds: each
// call is a direct one, which a per-record statement notices).
template <class F>
void with_transfer(StatementState& s, F&& f) {
  switch (s.transfer.index()) {
    case 1: f(*std::get_if<ListInput>(&s.transfer)); break;
    case 2: f(*std::get_if<ListOutput>(&s.transfer)); break;
    case 3: f(*std::get_if<Formatted>(&s.transfer)); break;
    case 4: f(*std::get_if<Unformatted>(&s.transfer)); break;
    default: break;  // no statement in progress
  }
}

void StatementState::begin(Op o, int4 unit, const Ctl& control, bool end) {
  if (active) fail(Error::NestedStatement);
  active = true;
  op = o;
  end_branch = end;
  at_end = false;
  c = nullptr;
  try {
    c = &unit_for(unit, op == Op::Write, control.kind == Ctl::Unformatted);
    set_context(op == Op::Read ? "READ" : "WRITE", *c);
    check_kind(control.kind);
    start_transfer(control);
  } catch (const EndOfFile& e) {
    end_of_file(e);
  } catch (...) {
    close();
    throw;
  }
}

// The transfer of the control and direction, emplaced with its fields at their defaults.
void StatementState::start_transfer(const Ctl& control) {
  const bool read = op == Op::Read;
  switch (control.kind) {
    case Ctl::List:
      if (read) transfer.emplace<ListInput>(buffers).begin(*c, control);
      else transfer.emplace<ListOutput>(buffers).begin(*c, control);
      return;
    case Ctl::Unformatted:
      transfer.emplace<Unformatted>(op).begin(*c, control);
      return;
    case Ctl::Text:
    case Ctl::Parsed:
      transfer.emplace<Formatted>(op, buffers).begin(*c, control);
      return;
  }
}

void StatementState::check_kind(Ctl::Kind ctl) const {
  Kind k = c->kind;
  bool formatted = k == Kind::FormattedSeq || k == Kind::Console;
  if (ctl == Ctl::Unformatted) {
    if (k != Kind::UnformattedSeq && k != Kind::BinarySeq) fail(Error::UnformattedOnFormattedUnit);
  } else if (ctl == Ctl::List) {
    if (!formatted) fail(k == Kind::FormattedDirect ? Error::ListOnNonSequentialUnit : Error::FormattedOnUnformattedUnit);
  } else if (!formatted) {
    fail(Error::FormattedOnUnformattedUnit);
  }
}

void StatementState::add(const Item& it) {
  if (at_end) return;
  try {
    with_transfer(*this, [&](auto& t) { t.add(it); });
  } catch (const EndOfFile& e) {
    end_of_file(e);
  } catch (const RunTimeError& e) {
    after_error(e);
    throw;
  }
}

bool StatementState::finish() {
  last_passed_over = 0;
  if (at_end) {
    close();
    return false;
  }
  try {
    with_transfer(*this, [&](auto& t) {
      t.finish();
      last_passed_over = t.passed_over();
    });
  } catch (const EndOfFile& e) {
    end_of_file(e);
    close();
    return false;
  } catch (const RunTimeError& e) {
    after_error(e);
    close();
    throw;
  } catch (...) {
    close();
    throw;
  }
  close();
  return true;
}

void StatementState::abandon() { close(); }

// A run-time error leaves a WRITE: a failed write marks the unit so that its closing does
// not write again; after any other error the record built so far is written out.
void StatementState::after_error(const RunTimeError& e) {
  if (!c || op != Op::Write) return;
  if (e.is(Error::WriteDenied) || e.is(Error::DiskFull)) c->broken = true;
  else if (!c->broken) {
    try {
      with_transfer(*this, [](auto& t) { t.abandon(); });
    } catch (const RunTimeError&) {
      c->broken = true;  // the record could not be written either: the first error stands
    }
  }
}

void StatementState::end_of_file(const EndOfFile& e) {
  if (c) c->eof = true;
  if (!end_branch) {
    close();
    fail(e.again ? Error::StillAtEnd : Error::EndOfFile);
  }
  at_end = true;
}

namespace {
[[gnu::noinline]] StatementState& first_state(Runtime& r) {
  r.statement = {new StatementState, [](StatementState* s) { delete s; }};
  return *r.statement;
}
// The statement of the runtime in use.
inline StatementState& state() {
  Runtime& r = rt();
  return r.statement ? *r.statement : first_state(r);
}
}  // namespace

}  // namespace io::detail

namespace io {

using detail::Op;

Read::Read(int4 unit, const Ctl& ctl) : s_(&detail::state()) { s_->begin(Op::Read, unit, ctl, false); }
Read::Read(int4 unit, const Ctl& ctl, EndTag) : s_(&detail::state()) { s_->begin(Op::Read, unit, ctl, true); }
// A statement object that goes without end() abandons its statement.
Read::~Read() {
  if (!done_) s_->abandon();
}
Read& Read::add(const Item& item) {
  s_->add(item);
  return *this;
}
Read& Read::pass(std::size_t bytes) {
  if (s_->c && s_->c->kind == detail::Kind::UnformattedSeq && s_->op == Op::Read &&
      std::holds_alternative<detail::Unformatted>(s_->transfer)) {
    // no place to store: the framing takes the bytes and drops them
    for (std::size_t n; bytes > 0; bytes -= n) {
      n = std::min<std::size_t>(bytes, kArrayItem);
      s_->add({Item::CH, nullptr, static_cast<std::uint32_t>(n)});
    }
    return *this;
  }
  std::string scratch;
  for (std::size_t n; bytes > 0; bytes -= n) {
    n = std::min<std::size_t>(bytes, kArrayItem);
    scratch.resize(n);
    s_->add({Item::CH, scratch.data(), static_cast<std::uint32_t>(n)});
  }
  return *this;
}

bool Read::end() {
  if (done_) return !s_->at_end;
  done_ = true;
  const bool read = s_->finish();
  // 0 but after an unformatted READ that passed over bytes of its record
  if (read) passed_ = s_->last_passed_over;
  return read;
}

Write::Write(int4 unit, const Ctl& ctl) : s_(&detail::state()) { s_->begin(Op::Write, unit, ctl, false); }
Write::~Write() {
  if (!done_) s_->abandon();
}
Write& Write::add(const Item& item) {
  s_->add(item);
  return *this;
}
void Write::end() {
  if (done_) return;
  done_ = true;
  s_->finish();
}

}  // namespace io
