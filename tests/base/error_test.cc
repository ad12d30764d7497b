// Errors with positions as data: the text shows each position by its form,
// and moving a position changes the text with it.
#include "base/error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fill.h"

namespace pbconv::base {
namespace {

constexpr std::string_view kParen = "(line {line}:{column}): ";
constexpr std::string_view kLine = "{line}";

std::vector<Position> Positions(const Error& e) { return {e.positions().begin(), e.positions().end()}; }

TEST(Error, FillErrorShowsEachPositionByItsForm) {
  const Position a{10, 2, 5}, b{3, 1, 4}, hidden{77, 0, 0};
  Error e = FillError("syntax error {at}{problem}; see line {b}", {{"problem", "bad {at}"}},
                      {{"at", a, kParen}, {"b", b, kLine}, {"unshown", hidden, ""}});
  EXPECT_EQ(e.text(), "syntax error (line 2:5): bad {at}; see line 1");
  // In the order of the text; one the pattern does not name comes last.
  EXPECT_EQ(Positions(e), (std::vector<Position>{a, b, hidden}));
  EXPECT_EQ(FillError("byte {at}", {}, {{"at", Position{9, 0, 0}, "{offset}"}}).text(), "byte 9");
}

TEST(Error, MovingPositionsChangesOnlyTheTextThatShowsThem) {
  Error e{std::string("yaml: unmarshal errors:\n  ")};
  e.Append(FillError("line {line}: mapping key \"k\" already defined at line {earlier}", {},
                     {{"line", Position{20, 9, 1}, kLine}, {"earlier", Position{0, 1, 1}, kLine}}));
  e.Append("\n  ");
  e.Append(FillError("line {line}: mapping key \"line 3\" already defined at line {earlier}", {},
                     {{"line", Position{40, 99, 3}, kLine}, {"earlier", Position{30, 3, 3}, kLine}}));
  ASSERT_EQ(e.positions().size(), 4u);
  // Widths change (9 to 10, 99 to 100), and a key that looks like a place
  // stays as written.
  e.MovePositions([](Position& at) {
    at.line += 1;
    at.offset += 1000;
    return true;
  });
  EXPECT_EQ(e.text(),
            "yaml: unmarshal errors:\n  line 10: mapping key \"k\" already defined at line 2\n  "
            "line 100: mapping key \"line 3\" already defined at line 4");
  EXPECT_EQ(Positions(e), (std::vector<Position>{{1020, 10, 1}, {1000, 2, 1}, {1040, 100, 3}, {1030, 4, 3}}));
  // Moving again works on the text as it now is.
  e.MovePositions([](Position& at) {
    at.line -= 1;
    return true;
  });
  EXPECT_EQ(e.text(),
            "yaml: unmarshal errors:\n  line 9: mapping key \"k\" already defined at line 1\n  "
            "line 99: mapping key \"line 3\" already defined at line 3");
}

TEST(Error, DroppingAPositionDropsTheTextThatShowsIt) {
  Error e{std::string("proto: ")};
  e.Append(FillError("syntax error {at}{problem}", {{"problem", "unexpected token ]"}},
                     {{"at", Position{4, 1, 5}, kParen}}));
  e.Append(Position{4, 0, 0}, "");
  e.MovePositions([](Position& at) { return at.line == 0; });
  EXPECT_EQ(e.text(), "proto: syntax error unexpected token ]");
  EXPECT_EQ(Positions(e), (std::vector<Position>{{4, 0, 0}}));
  e.MovePositions([](Position&) { return false; });
  EXPECT_EQ(e.text(), "proto: syntax error unexpected token ]");
  EXPECT_TRUE(e.positions().empty());
}

TEST(Error, CopiesMoveApart) {
  const Error original = FillError("at {at}", {}, {{"at", Position{0, 1, 1}, kLine}});
  Error copy = original;
  copy.MovePositions([](Position& at) {
    at.line = 7;
    return true;
  });
  EXPECT_EQ(original.text(), "at 1");
  EXPECT_EQ(copy.text(), "at 7");
  copy = original;
  EXPECT_EQ(Positions(copy), Positions(original));
}

TEST(Error, SubjectFollowsTheFaultIntoTheErrorsThatCarryIt) {
  Error inner = FillError("at {at}", {}, {{"at", Position{3, 1, 4}, kLine}});
  inner.SetSubject(Subject{Subject::Kind::kUnknownMember, "shop.Order", "nick"});
  // A stream's words before it, and its place moved into the stream.
  Error named{std::string("record 2: ")};
  named.Append(inner);
  named.MovePositions([](Position& at) {
    at.line += 5;
    return true;
  });
  ASSERT_NE(named.subject(), nullptr);
  EXPECT_EQ(*named.subject(), (Subject{Subject::Kind::kUnknownMember, "shop.Order", "nick"}));
  EXPECT_EQ(named.text(), "record 2: at 6");
  // A subject of its own is not replaced by what is appended.
  Error other{std::string("x")};
  other.SetSubject(Subject{Subject::Kind::kValue, "", "shop.Order.id"});
  other.Append(inner);
  EXPECT_EQ(other.subject()->name, "shop.Order.id");
  Error copy = other;
  EXPECT_EQ(*copy.subject(), *other.subject());
  EXPECT_EQ(Error(std::string("plain")).subject(), nullptr);
}

TEST(Error, WithoutPositionsItIsItsText) {
  Error e{std::string("read x: no such file or directory")};
  bool called = false;
  e.MovePositions([&](Position&) { return called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(e.positions().empty());
  EXPECT_EQ(e.text(), "read x: no such file or directory");
}

}  // namespace
}  // namespace pbconv::base
