// READ and WRITE statements: the statement in progress keeps the operation, the unit, END=
// and its lifetime, and hands the items to the transfer chosen when it began
// (statement.hpp).

#include <cxxabi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "statement.hpp"

namespace io::detail {

namespace {
// The exception-handling globals of the C++ ABI for the calling thread: the exceptions
// caught and the count of those thrown and not yet caught. std::uncaught_exceptions() looks
// them up on every call (calls into the shared C++ run-time library and a thread-local
// lookup there, a noticeable part of a short statement's end); their address, fixed for the
// life of the thread, is taken once per thread here.
struct AbiExceptionGlobals {
  void* caught;
  unsigned int uncaught;
};
thread_local const char* t_exception_globals = reinterpret_cast<const char*>(abi::__cxa_get_globals());
}  // namespace

int exceptions_in_flight() {
  unsigned int n;
  std::memcpy(&n, t_exception_globals + offsetof(AbiExceptionGlobals, uncaught), sizeof n);
  return static_cast<int>(n);
}

void begin_text_read(Connection& c) {
  if (c.eof) throw EndOfFile{true};
  end_writing(c);
}

bool take_open_record(Connection& c, std::string& copy, const char*& rec, std::size_t& len) {
  if (!c.record_open) return false;
  c.record_open = false;
  copy.assign(c.open_record);
  rec = copy.data();
  len = copy.size();
  return true;
}

// The one statement in progress.
struct StatementState {
  bool active = false;
  Op op = Op::Read;
  Connection* c = nullptr;
  Transfer* transfer = nullptr;
  bool end_branch = false;  // END= given
  bool at_end = false;      // the END branch was taken: the rest of the statement does nothing
  // The transfer of each control kind in each direction, looked up once.
  Transfer* transfers[4][2] = {
      {&list_input(), &list_output()},
      {&unformatted(Op::Read), &unformatted(Op::Write)},
      {&formatted(Op::Read), &formatted(Op::Write)},
      {&formatted(Op::Read), &formatted(Op::Write)},
  };
  static_assert(Ctl::List == 0 && Ctl::Unformatted == 1 && Ctl::Text == 2 && Ctl::Parsed == 3);

  void begin(Op o, int4 unit, const Ctl& control, bool end) {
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
      transfer = transfers[control.kind][op == Op::Write];
      transfer->begin(*c, control);
    } catch (const EndOfFile& e) {
      end_of_file(e);
    } catch (...) {
      active = false;
      throw;
    }
  }

  void check_kind(Ctl::Kind ctl) const {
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

  void add(const Item& it) {
    if (at_end) return;
    try {
      transfer->add(it);
    } catch (const EndOfFile& e) {
      end_of_file(e);
    } catch (const RunTimeError& e) {
      after_error(e);
      throw;
    }
  }

  bool finish() {
    if (at_end) {
      active = false;
      return false;
    }
    try {
      transfer->finish();
    } catch (const EndOfFile& e) {
      end_of_file(e);
      active = false;
      return false;
    } catch (const RunTimeError& e) {
      after_error(e);
      active = false;
      throw;
    } catch (...) {
      active = false;
      throw;
    }
    active = false;
    return true;
  }

  // The end of a statement object: finished, unless an exception is leaving its scope (the
  // statement is then abandoned).
  void end_of_scope(bool& done) {
    if (done) return;
    if (exceptions_in_flight() > 0) {
      active = false;
      return;
    }
    done = true;
    finish();
  }

  // A run-time error leaves a WRITE: a failed write marks the unit so that its closing does
  // not write again; after any other error the record built so far is written out.
  void after_error(const RunTimeError& e) {
    if (!c || op != Op::Write) return;
    if (e.is(Error::WriteDenied) || e.is(Error::DiskFull)) c->broken = true;
    else if (!c->broken) {
      try {
        transfer->abandon();
      } catch (const RunTimeError&) {
        c->broken = true;  // the record could not be written either: the first error stands
      }
    }
  }

  void end_of_file(const EndOfFile& e) {
    if (c) c->eof = true;
    if (!end_branch) {
      active = false;
      fail(e.again ? Error::StillAtEnd : Error::EndOfFile);
    }
    at_end = true;
  }
};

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
Read::~Read() noexcept(false) { s_->end_of_scope(done_); }
Read& Read::add(const Item& item) {
  s_->add(item);
  return *this;
}
Read& Read::pass(std::size_t bytes) {
  if (s_->c && s_->c->kind == detail::Kind::UnformattedSeq && s_->transfer == &detail::unformatted(Op::Read)) {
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
  // a connection's count is 0 but after an unformatted READ that passed over bytes
  if (read) passed_ = s_->c->passed;
  return read;
}

Write::Write(int4 unit, const Ctl& ctl) : s_(&detail::state()) { s_->begin(Op::Write, unit, ctl, false); }
Write::~Write() noexcept(false) { s_->end_of_scope(done_); }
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
