// Format texts: compiling them and walking the parsed format, observed through a record
// side that logs what the walk does.
#include "formats.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/errors.hpp"
#include "unit_fixture.hpp"

namespace {

using io::Error;

using io::Format;
using io::detail::FItem;
using io::detail::FKind;
using io::detail::kMaxColumn;
using io::detail::Walk;

// A record side that writes like an output statement and logs the walk as tokens: 'text'
// for a literal, / for a record end, @c when the walk moved the column to c, the descriptor
// returned for each item (I5, F8.2, E12.4E3, A, ...), k=n / SP / SS / BZ / BN when a setting
// changed, null when the walk found no descriptor, $ when the record was left open, and
// F<number> for a run-time error. Repeated tokens are logged as n*token.
class Log final : public io::detail::RecordSide {
 public:
  bool ignore_q = false;  // the literal 'q' does nothing and is not logged

  void literal(const char* s, std::size_t n) override {
    if (ignore_q && std::string_view(s, n) == "q") return;
    note_column();
    add("'" + std::string(s, n) + "'");
    column += static_cast<std::int64_t>(n);
    known_ = column;
  }
  void next_record() override {
    add("/");
    column = 1;
    known_ = 1;
  }
  void note_column() {
    if (column != known_) add("@" + std::to_string(column));
    known_ = column;
  }
  // A field of the descriptor's width written at the column.
  void field(const FItem& d) {
    note_column();
    add(describe(d));
    column += d.w >= 0 ? d.w : 1;
    known_ = column;
  }
  void add(const std::string& token) {
    if (!tokens_.empty() && tokens_.back().text == token) {
      ++tokens_.back().count;
    } else {
      tokens_.push_back({token, 1});
    }
  }
  std::string text() const {
    std::string s;
    for (const Token& t : tokens_) {
      if (!s.empty()) s += ' ';
      if (t.count > 1) s += std::to_string(t.count) + "*";
      s += t.text;
    }
    return s;
  }

  static std::string describe(const FItem& d) {
    std::string s(1, "IFEDGALZ"[static_cast<int>(d.kind)]);
    if (d.w >= 0) s += std::to_string(d.w);
    if (d.d >= 0) s += "." + std::to_string(d.d);
    if (d.e >= 0) s += "E" + std::to_string(d.e);
    return s;
  }

 private:
  struct Token {
    std::string text;
    std::int64_t count;
  };
  std::vector<Token> tokens_;
  std::int64_t known_ = 1;
};

// Compiles `text` and walks it for `items` items and the finish, as a WRITE does.
std::string walk(std::string_view text, int items, bool blank_zero = false,
                 bool ignore_q = false) {
  const Format f(text);
  Walk w(f, blank_zero);
  Log log;
  log.ignore_q = ignore_q;
  std::int64_t scale = 0;
  bool plus = false, zero = blank_zero;
  try {
    for (int i = 0; i < items; ++i) {
      const FItem* d = w.next(log);
      if (d == nullptr) {
        log.note_column();
        log.add("null");
        return log.text();
      }
      if (w.scale() != scale) log.add("k=" + std::to_string(scale = w.scale()));
      if (w.sign_plus() != plus) log.add((plus = w.sign_plus()) ? "SP" : "SS");
      if (w.blank_zero() != zero) log.add((zero = w.blank_zero()) ? "BZ" : "BN");
      log.field(*d);
    }
    w.finish(log);
    if (w.left_open()) log.add("$");
  } catch (const io::RunTimeError& e) {
    log.add("F" + std::to_string(e.number()));
  }
  return log.text();
}

struct Case {
  std::string text;
  int items;
  std::string log;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(walk(c.text, c.items), c.log) << "format «" << c.text << "» with " << c.items
                                            << " items";
  }
}

TEST(FormatWalk, RepeatCountsGroupsAndReversion) {
  check({
      {"(10F8.2)", 25, "10*F8.2 / 10*F8.2 / 5*F8.2"},
      {"(10F8.2)", 20, "10*F8.2 / 10*F8.2"},
      {"(10F8.2)", 0, ""},
      {"(I5,2(F8.2,I3))", 9, "I5 F8.2 I3 F8.2 I3 / F8.2 I3 F8.2 I3"},
      {"(2I5,3(F6.1))", 11, "2*I5 3*F6.1 / 3*F6.1 / 3*F6.1"},
      {"(I1,2(I2,3(I3)),I4)", 11, "I1 I2 3*I3 I2 3*I3 I4 / I2"},
      {"((I5),'x')", 2, "I5 'x' / I5 'x'"},
      {"(I5,1X,I3)", 3, "I5 @7 I3 / I5"},
      {"(2P,F8.2,3(I5))", 5, "k=2 F8.2 3*I5 / I5"},
      {"(I5)", 3, "I5 / I5 / I5"},
      // no reversion point: no data edit descriptor in or after the last outer group
      {"(I5,2('x'))", 2, "I5 2*'x' null"},
      {"('x',(I5),2('y'))", 2, "'x' I5 2*'y' null"},
      {"()", 1, "null"},
      {"('title')", 0, "'title'"},
      {"(A,A20,L2,Z,Z8,E12.4E3,G10.3E2,D15.7,I6.4)", 9,
       "A A20 L2 Z Z8 E12.4E3 G10.3E2 D15.7 I6.4"},
  });
}

TEST(FormatWalk, FinishAfterTheLastItem) {
  check({
      {"(I5,' m',/)", 1, "I5 ' m' /"},
      {"(3I5,' m')", 2, "2*I5"},
      {"(I5,' m')", 1, "I5 ' m'"},
      {"(I5/I3)", 2, "I5 / I3"},
      {"(I5,:,' m')", 1, "I5"},
      {"(I5,' a',:,' m')", 2, "I5 ' a' ' m' / I5 ' a'"},
      {"(I5,$)", 1, "I5 $"},
      {"(I5,\\)", 1, "I5 $"},
      {"(I5,$,I3)", 1, "I5 $"},
      {"($,I5)", 1, "I5"},
      {"(I5,:,$)", 1, "I5"},
      {"(10F8.2", 9, "9*F8.2"},
      {"(10F8.2", 10, "10*F8.2 F6988"},
  });
}

TEST(FormatWalk, Positioning) {
  check({
      {"(I3,TL2,I2,T10,I1,TR2,I1)", 4, "I3 @2 I2 @10 I1 @13 I1"},
      {"(TL5,I2)", 1, "I2"},
      {"(5X,TL9,I2)", 1, "I2"},
      {"(I3,T0,I1)", 2, "I3 @1 I1"},
      {"(I1,T5,'ab',TL10,'c')", 1, "I1 @5 'ab' @1 'c'"},
      {"(T67108864,I1)", 1, "@67108864 I1"},
      // far columns cost nothing in the walk (a WRITE fails only where it fills them)
      {"(T67108865,I1)", 1, "@67108865 I1"},
      {"(TR67108863,I1)", 1, "@67108864 I1"},
      {"(I1,TR67108863,I1)", 2, "I1 @67108865 I1"},
      {"(2147483647X,I1)", 1, "@2147483648 I1"},
      {"(T2147483647,TL2147483600,I1)", 1, "@47 I1"},
      {"(T2147483647R1)", 1, "F6989"},
  });
}

TEST(FormatWalk, Settings) {
  check({
      {"(SP,I5,S,I5,SP,I5,SS,I5)", 4, "SP I5 SS I5 SP I5 SS I5"},
      {"(BZ,I5,BN,I5)", 2, "BZ I5 BN I5"},
      {"(-2P,F8.2,+1P,E12.4,0P,F8.2)", 3, "k=-2 F8.2 k=1 E12.4 k=0 F8.2"},
      {"(1P,I1,(I2,2P))", 3, "k=1 I1 I2 / k=2 I2"},
  });
  // the unit's blank mode is the start
  EXPECT_EQ(walk("(I5,BN,I5,BZ,I5)", 3, true), "I5 BN I5 BZ I5");
}

std::string nested(int depth) {
  return std::string(depth, '(') + "I5" + std::string(depth, ')');
}

TEST(FormatCompile, Notation) {
  const std::string eleven = "10*F8.2 / F8.2";
  check({
      {"(10F8.2)", 11, eleven},
      {"(10f8.2)", 11, eleven},
      {"( 10F8.2 )            ", 11, eleven},
      {"(10F8.2,)", 11, eleven},
      {"(1 0F8.2)", 11, eleven},
      {"\t(\t1\t0 F 8 . 2 )", 11, eleven},
      {"(10F8.2)xyz'(", 11, eleven},
      {"(F 8 . 2)", 1, "F8.2"},
      {"(1X,9F8.2/10F8.2)", 20, "@2 9*F8.2 / 10*F8.2 / @2 F8.2"},
      {"(I5I6)", 2, "I5 I6"},
      {"(2PF8.2)", 1, "k=2 F8.2"},
      {"(+1PF8.2)", 1, "k=1 F8.2"},
      {"(I5,/,I6)", 2, "I5 / I6"},
      {"((,I5),I6)", 2, "I5 I6"},
      {"(i5,2hab,'it''s',3H )x)", 1, "I5 'ab' 'it's' ' )x'"},
      {"(e12.4e3,g10.3,d15.7,a20,l2,z8,i6.4)", 7, "E12.4E3 G10.3 D15.7 A20 L2 Z8 I6.4"},
      {"(sp,-1p,bz,i1,s,bn,i1)", 2, "k=-1 SP BZ I1 SS BN I1"},
      {"(B Z,I5,S P,I5,T L 2,T R 3,I1)", 3, "BZ I5 SP I5 @12 I1"},
      {"(I5.5)", 1, "I5.5"},
      {"(I2147483647)", 1, "I2147483647"},
      {"(2147483647I1)", 2, "2*I1"},
      {"(" + nested(16) + ")", 1, "I5"},
  });
}

TEST(FormatCompile, FaultsAreRaisedWhereTheWalkMeetsThem) {
  check({
      {"(FREE)", 1, "F6980"},
      {"(T)", 1, "F6980"},
      {"(TL)", 1, "F6980"},
      {"(E12.4E)", 1, "F6980"},
      {"(I5.)", 1, "F6980"},
      {"(F8.)", 1, "F6980"},
      {"(L)", 1, "F6980"},
      {"(-P)", 1, "F6980"},
      {"", 1, "F6981"},
      {"                    ", 1, "F6981"},
      {"                    ", 0, "F6981"},
      {"I5", 1, "F6981"},
      {"x(I5)", 1, "F6981"},
      {"(0F8.2)", 1, "F6982"},
      {"(0X)", 1, "F6982"},
      {"(-2F8.2)", 1, "F6982"},
      {"(I5,-1)", 2, "I5 F6982"},
      {"(2/)", 1, "F6983"},
      {"(2'ab')", 1, "F6983"},
      {"(2T5)", 1, "F6983"},
      {"(I5,5)", 2, "I5 F6983"},
      {"(I5,5", 2, "I5 F6983"},
      {"(X)", 1, "F6984"},
      {"(H)", 1, "F6984"},
      {"(P,I5)", 1, "F6984"},
      {"(I5,BQ)", 1, "I5 F6985"},
      {"(" + nested(17) + ")", 1, "F6986"},
      {"(I1," + nested(17) + ")", 2, "I1 F6986"},
      {"(F8)", 1, "F6987"},
      {"(I5,E12)", 2, "I5 F6987"},
      {"('abc", 1, "F6988"},
      {"(I5,5Habc", 2, "I5 F6988"},
      {"(I5", 2, "I5 F6988"},
      {"(I5,R)", 2, "I5 F6989"},
      {"(,I5)", 1, "F6989"},
      {"(I5,,I6)", 2, "I5 F6989"},
      {"(.)", 1, "F6989"},
      {"(\"x\")", 1, "F6989"},
      {"(I5,2(F8.2,Q", 3, "I5 F8.2 F6989"},
      {"(I3.5)", 1, "F6990"},
      {"(3000000000X)", 1, "F6991"},
      {"(I2147483648)", 1, "F6991"},
      {"(I5,99999999999999999999999999999999F8.2)", 2, "I5 F6991"},
      // items before the fault work, a fault after a colon is not reached
      {"(I5,:,Q)", 1, "I5"},
      {"(I5,Q)", 1, "I5 F6989"},
      {"(I5,'a',Q)", 1, "I5 'a' F6989"},
  });
}

TEST(FormatCompile, ParsedFormat) {
  const Format f("(I5,'it''s',2(F8.2,4HA''B),TL3)");
  ASSERT_EQ(f.items.size(), 7u);
  EXPECT_EQ(f.literals.substr(f.items[1].lit_pos, f.items[1].lit_len), "it's");
  EXPECT_EQ(f.literals.substr(f.items[4].lit_pos, f.items[4].lit_len), "A''B");
  EXPECT_EQ(f.items[2].kind, FKind::GroupOpen);
  EXPECT_EQ(f.items[2].rep, 2);
  EXPECT_EQ(f.items[2].link, 5);
  EXPECT_EQ(f.items[5].link, 2);
  EXPECT_EQ(f.reversion, 2);
  EXPECT_EQ(f.items[6].kind, FKind::TL);
  EXPECT_EQ(f.items[6].w, 3);

  Format g("(I1)");
  g.compile("(F8)");  // compiling again replaces the items
  ASSERT_EQ(g.items.size(), 1u);
  EXPECT_EQ(g.items[0].kind, FKind::Fault);
  EXPECT_EQ(g.items[0].w, Error::FormatPointMissing);
}

// Repetitions of groups that only position and set must end at once, exactly as if each
// repetition were performed.
TEST(FormatWalk, IdleGroupsEndQuickly) {
  check({
      {"(2147483647(1X),I5)", 1, "@2147483648 I5"},
      {"(2147483647(TL1))", 1, "null"},
      {"(2147483647(TL1))", 0, ""},
      {"(2147483647(TL1),I5)", 1, "I5"},
      {"(1000(1000000(TR1),TL999999))", 1, "@1001 null"},
      {"(1000(1000000(TR1),TL999999),I5)", 1, "@1001 I5"},
      {"(100(1000000(TR1)),I5)", 1, "@100000001 I5"},
      {"(2147483647(TR67108863,TL67108863),I5)", 1, "I5"},
      {"(I1,2147483647(TR67108863,TL67108863),I5)", 2, "I1 I5"},
      {"(2147483647(T67108864,TL67108863),I5)", 1, "I5"},
      {"(2147483647(T67108865,TL67108863),I5)", 1, "@2 I5"},
      {"(2147483647(2147483647(2147483647(TR2147483647))),TL99,I5)", 1, "@2305843009213693853 I5"},
      {"(2147483647(TR1073741823),2147483647(TL1073741822),I5)", 1, "@2147483648 I5"},
      {"(2147483647(SP,-2P,BZ,T5,TR2),I5)", 1, "k=-2 SP BZ @7 I5"},
      {"(2147483647(2147483647(2147483647())),I5)", 1, "I5"},
      {"(3(2(TR5,TL3),TL1),I1)", 1, "@10 I1"},
      {"(T9,3(TL4),I1)", 1, "I1"},
      {"(T9,2(TL4),I1)", 1, "I1"},
      {"(T10,2(TL4),I1)", 1, "@2 I1"},
  });
}

// Whether a walk's log moves to a column beyond the largest record.
bool reaches_beyond_a_record(const std::string& log) {
  for (std::size_t at = log.find('@'); at != std::string::npos; at = log.find('@', at + 1)) {
    if (std::stoll(log.substr(at + 1)) > kMaxColumn) return true;
  }
  return false;
}

// Random groups of positioning and settings: performing all repetitions at once must agree
// with performing them one by one (a literal in every group, which the log ignores, makes
// the walk do that).
TEST(FormatWalk, IdleGroupsAgreeWithStepByStep) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto amount = [&]() -> std::int64_t {
    switch (pick(6)) {
      case 0: return kMaxColumn - 3 + pick(6);
      case 1: return kMaxColumn / 2 + pick(3) - 1;
      default: return pick(12);
    }
  };
  std::function<void(int, std::string&, std::string&)> items = [&](int depth, std::string& a,
                                                                   std::string& b) {
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
      std::string s;
      switch (pick(depth < 4 ? 8 : 7)) {
        case 0: s = "TR" + std::to_string(amount()); break;
        case 1: s = "TL" + std::to_string(amount()); break;
        case 2: s = "T" + std::to_string(amount()); break;
        case 3: s = std::to_string(1 + amount()) + "X"; break;
        case 4: s = pick(2) ? "SP" : "SS"; break;
        case 5: s = std::to_string(pick(7) - 3) + "P"; break;
        case 6: s = pick(2) ? "BZ" : "BN"; break;
        default: {
          const std::string rep = std::to_string(1 + pick(4));
          a += rep + "(";
          b += rep + "('q',";
          items(depth + 1, a, b);
          a += "),";
          b += "),";
          continue;
        }
      }
      a += s + ",";
      b += s + ",";
    }
  };
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string head = pick(2) ? "(I1," : "(TR" + std::to_string(amount()) + ",";
    std::string a = head, b = head;
    const std::string rep = std::to_string(1 + pick(5));
    a += rep + "(";
    b += rep + "('q',";
    items(1, a, b);
    a += "),I2)";
    b += "),I2)";
    const std::string fast = walk(a, 2), slow = walk(b, 2, false, true);
    EXPECT_EQ(fast, slow) << a;
    checked += reaches_beyond_a_record(fast) ? 0 : 1;
  }
  // columns within and beyond the largest record both occur often
  EXPECT_GT(checked, 300);
  EXPECT_LT(checked, 2700);
}

// A walk without a record side limit, counting what it does; as input, literals fail.
struct Counter final : io::detail::RecordSide {
  bool input = false;
  std::int64_t literals = 0, records = 0;
  void literal(const char*, std::size_t n) override {
    if (input) io::fail(io::Error::LiteralInRead);
    ++literals;
    column += static_cast<std::int64_t>(n);
  }
  void next_record() override {
    ++records;
    column = 1;
  }
};

// The walk's result: 0 when it found a descriptor for every item and finished, -1 when an
// item found none, else the run-time error.
int count_walk(std::string_view text, std::int64_t items, Counter& c, bool* left_open = nullptr) {
  const Format f(text);
  Walk w(f, false);
  try {
    for (std::int64_t i = 0; i < items; ++i) {
      if (w.next(c) == nullptr) return -1;
    }
    w.finish(c);
  } catch (const io::RunTimeError& e) {
    return e.number();
  }
  if (left_open) *left_open = w.left_open();
  return 0;
}

// Records and characters written are output: a walk that writes them goes on as long as its
// format says. Groups that write nothing are performed at once, whatever their repeat counts:
// counted one by one, their items would exceed what a walk may perform without output.
TEST(FormatWalk, OutputIsNeverCutShortAndIdleGroupsEndAtOnce) {
  struct Row {
    std::string text;
    std::int64_t items;
    int result;
    std::int64_t literals, records;
    bool left_open = false;
  };
  const std::int64_t many = (std::int64_t(1) << 23) + 5;
  const std::vector<Row> rows = {
      {"(20000000(/),I5)", 1, 0, 0, 20000000},
      {"(I5,3000000(/))", 1, 0, 0, 3000000},
      {"(6000000('a',TL1),I5)", 1, 0, 6000000, 0},
      {"(2(3000000(/),1000000(TR1,'ab',TL3)),I5)", 1, 0, 2000000, 6000000},
      // a data edit descriptor reached ends the items performed in a row
      {"(2147483647(1X,F8.2))", many, 0, 0, 0},
      // nothing written while items remain
      {"(2147483647($),I5)", 1, 0, 0, 0},
      {"(2147483647(((((()))))((())),$),I5)", 1, 0, 0, 0},
      {"(2147483647(2147483647(:,TL1,\\)),I5)", 1, 0, 0, 0},
      {"(2147483647('',2147483647(SP,'',TR1)),I5)", 1, 0, 1, 0},
      {"(I5,2147483647(2147483647(1P,:,TL1)),I5)", 2, 0, 0, 0},
      {"(1000000(/,2147483647(2147483647(TR1,$))),I5)", 1, 0, 0, 1000000},
      // at the finish a colon stops the walk, \ or $ leaves the record open
      {"(I5,2147483647(2147483647(TL1,$)))", 1, 0, 0, 0, true},
      {"(I5,2147483647(2147483647(TL1),:,'x'))", 1, 0, 0, 0},
      {"(I5,2147483647(TL1,:,$))", 1, 0, 0, 0},
      {"(I5,2147483647(TL1,$,:))", 1, 0, 0, 0, true},
  };
  for (const Row& r : rows) {
    Counter c;
    bool left_open = false;
    EXPECT_EQ(count_walk(r.text, r.items, c, &left_open), r.result) << r.text;
    EXPECT_EQ(c.literals, r.literals) << r.text;
    EXPECT_EQ(c.records, r.records) << r.text;
    EXPECT_EQ(left_open, r.left_open) << r.text;
  }
  // a READ that meets an empty literal fails, also in a group performed at once
  Counter in;
  in.input = true;
  EXPECT_EQ(count_walk("(2147483647(TR1,2147483647('',TL1)),I5)", 1, in), Error::LiteralInRead);
}

}  // namespace
