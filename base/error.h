// Error: the text of a failure, and the places in the input it points to as
// data. The module that knows the text fills it (base/fill.h FillError shows
// each position by a form of its own); a caller that reads the input from
// elsewhere (a record of a stream, a YAML document turned into JSON) moves
// the positions, and the text follows. Nobody parses an error's text.
#ifndef BASE_ERROR_H_
#define BASE_ERROR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pbconv::base {

// A place in the input: its byte offset, and where known (0 where not, as in
// binary input) its line and column, both from 1, the column in characters.
struct Position {
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Position& p) {
    return os << "{offset " << p.offset << ", line " << p.line << ", column " << p.column << "}";
  }
};

// What a fault in a message's input is about, where the reader that found it
// knows: the data a caller needs to explain it (a command's hint line).
struct Subject {
  enum class Kind : std::uint8_t {
    kUnknownMember,  // `message`: the message type's full name; `name`: the member as decoded
    kValue,          // a value its field does not take; `name`: the field's full name
  };
  Kind kind = Kind::kValue;
  std::string message;
  std::string name;

  friend bool operator==(const Subject&, const Subject&) = default;
};

// The text of a failure, exactly as the user will see it behind the tool's
// words, and its positions. An error without positions is its text alone.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error();  // out of line, so that each of the many places a Result dies stays small

  const std::string& text() const { return text_; }

  // In the order they were added (the order of the text for those it shows).
  std::span<const Position> positions() const;

  // Adds to the end of the text: `text`; or `at`, shown as `form` with its
  // "{line}", "{column}" and "{offset}" filled (an empty form shows nothing;
  // the form is kept, so it must be a constant); or another error's text and
  // positions.
  Error& Append(std::string_view text);
  Error& Append(const Position& at, std::string_view form);
  Error& Append(const Error& more);

  // What the fault is about, if its reader said; kept by copies, by
  // MovePositions, and by Append(const Error&) when this error has none.
  const Subject* subject() const;
  Error& SetSubject(Subject subject);

  // Hands each position to `move`, which may change it, or return false to
  // drop it with the text that shows it. The text then shows every position
  // kept as it now is.
  void MovePositions(const std::function<bool(Position&)>& move);

  friend std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.text_; }

 private:
  // Where the text shows positions[i]: text_[begin, begin + size), made
  // from `form`. Spans are in order and do not overlap.
  struct Shown {
    std::size_t begin, size;
    std::string_view form;
  };
  struct Places {
    std::vector<Position> positions;
    std::vector<Shown> shown;
    std::optional<Subject> subject;
  };

  // Only errors that point somewhere pay for their places.
  std::string text_;
  std::unique_ptr<Places> places_;
};

}  // namespace pbconv::base

#endif  // BASE_ERROR_H_
