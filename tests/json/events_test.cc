/*
 * Checks in which order ReadEvents calls its sink and how reading ends. The Recorder turns the
 * calls into one line of text and can decline a chosen call by returning false. One test lets
 * every call pass and expects kComplete; the other declines at some call and expects kDeclined, or
 * the error of a fault that comes before that call.
 */
#include "json/events.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/number_text.h"
#include "tests/testing/escaped.h"

namespace pbconv::json {
namespace {

using demo_testing::Escaped;

// Writes each call down; the call numbered `stop_at` (from 1) returns false.
class Recorder {
 public:
  // Calls count from 1, so the default 0 matches none of them and the sink accepts everything.
  explicit Recorder(int stop_at = 0) : stop_at_(stop_at) {}

  bool Null() { return Note("null"); }
  bool Bool(bool b) { return Note(b ? "true" : "false"); }
  bool Number(double d) {
    std::string s = "num(";
    base::AppendShortestDouble(s, d);
    return Note(s + ")");
  }
  bool String(std::string_view s) { return Note("str(" + std::string(s) + ")"); }
  bool BeginArray() { return Note("["); }
  bool EndArray() { return Note("]"); }
  bool BeginObject() { return Note("{"); }
  bool Key(std::string_view k) { return Note("key(" + std::string(k) + ")"); }
  bool EndObject() { return Note("}"); }

  const std::string& calls() const { return calls_; }

 private:
  // The call is written down before the answer is given, so a declined call is still the last one
  // in the log.
  bool Note(const std::string& call) {
    if (!calls_.empty()) calls_ += ' ';
    calls_ += call;
    return ++count_ != stop_at_;
  }

  int stop_at_;
  int count_ = 0;
  std::string calls_;
};

TEST(JsonEvents, HandsTheValueToTheSinkDepthFirst) {
  struct Case {
    std::string_view json, calls;
  };
  // Members arrive as written, neither sorted nor merged: b is handed over twice, around a.
  // Numbers too small for a double become zero and keep their sign, as num(-0) shows.
  constexpr Case cases[] = {
      {" 1 ", "num(1)"},
      {"[]", "[ ]"},
      {R"({"b":[1,true,null,"x\n"],"a":{},"b":-0.5})",
       "{ key(b) [ num(1) true null str(x\n) ] key(a) { } key(b) num(-0.5) }"},
      {"[[{}],[false]]", "[ [ { } ] [ false ] ]"},
      {"[1e-400,-1e-400]", "[ num(0) num(-0) ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.json));
    Recorder sink;
    base::Result<ReadEnd> got = ReadEvents(c.json, sink);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, ReadEnd::kComplete);
    EXPECT_EQ(Escaped(sink.calls()), Escaped(c.calls));
  }
}

// A sink that says no ends the reading there: no later call, and no fault
// further on is looked for. A fault before the stop still wins.
TEST(JsonEvents, StopsWhereTheSinkDeclines) {
  struct Case {
    std::string_view json;
    int stop_at;
    std::string_view calls, error;
  };
  // With stop_at 5 the fifth call, num(2), is declined, and the stray x further on goes
  // unreported. Declining the very last call, as in "{}" with 2, still counts as declined. In
  // [1,,2] only two calls are made before the fault, so stop 3 is never reached and the error is
  // what comes back.
  constexpr Case cases[] = {
      {R"({"a":[1,2],"b":3} x)", 5, "{ key(a) [ num(1) num(2)", ""},
      {R"({"a":[1,2],"b":3} x)", 6, "{ key(a) [ num(1) num(2) ]", ""},
      {R"({"a":[1,2],"b":3} x)", 7, "{ key(a) [ num(1) num(2) ] key(b)", ""},
      {R"({"a":[1,2],"b":3} x)", 9, "{ key(a) [ num(1) num(2) ] key(b) num(3) }", ""},
      {R"({"a":[1,2],"b":3})", 1, "{", ""},
      {"{}", 2, "{ }", ""},
      {R"([1,,2])", 3, "[ num(1)", "unexpected token , at line 1, column 4"},
      {R"({"a" 1})", 3, "{ key(a)", "unexpected token 1 at line 1, column 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.json) + " stop at " + std::to_string(c.stop_at));
    Recorder sink(c.stop_at);
    base::Result<ReadEnd> got = ReadEvents(c.json, sink);
    EXPECT_EQ(sink.calls(), c.calls);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, ReadEnd::kDeclined);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace pbconv::json
