/*
 * Keeps an error's text and the input positions it shows in step. Each position has a span that
 * records where the text shows it and from which form, at the same index in a parallel vector.
 * Appending extends text and spans together, and moving positions rebuilds the text from those
 * spans. The places are allocated when a position or subject first needs them.
 */
#include "base/error.h"

#include <utility>

#include "base/fill.h"

namespace pbconv::base {
namespace {

void AppendShown(std::string& out, const Position& at, std::string_view form) {
  if (form.empty()) return;
  // The Decimal strings are temporaries that the places merely view; they live until this whole
  // expression ends, after Fill has copied them.
  out += Fill(form, {{"line", Decimal(at.line)}, {"column", Decimal(at.column)}, {"offset", Decimal(at.offset)}});
}

}  // namespace

Error::Error(const Error& other)
    : text_(other.text_), places_(other.places_ ? std::make_unique<Places>(*other.places_) : nullptr) {}

Error& Error::operator=(const Error& other) {
  // The copy is made in full before it is moved in, so a failed allocation leaves this error as it
  // was.
  if (this != &other) *this = Error(other);
  return *this;
}

Error::~Error() = default;

std::span<const Position> Error::positions() const {
  if (!places_) return {};
  return places_->positions;
}

const Subject* Error::subject() const { return places_ && places_->subject ? &*places_->subject : nullptr; }

Error& Error::SetSubject(Subject subject) {
  if (!places_) places_ = std::make_unique<Places>();
  places_->subject = std::move(subject);
  return *this;
}

Error& Error::Append(std::string_view text) {
  text_ += text;
  return *this;
}

Error& Error::Append(const Position& at, std::string_view form) {
  if (!places_) places_ = std::make_unique<Places>();
  const std::size_t begin = text_.size();
  AppendShown(text_, at, form);
  places_->positions.push_back(at);
  // An empty form still gets a span, of size 0, so both vectors keep the same length.
  places_->shown.push_back(Shown{begin, text_.size() - begin, form});
  return *this;
}

Error& Error::Append(const Error& more) {
  const std::size_t base = text_.size();
  text_ += more.text_;
  if (!more.places_) return *this;
  if (!places_) places_ = std::make_unique<Places>();
  places_->positions.insert(places_->positions.end(), more.places_->positions.begin(), more.places_->positions.end());
  for (Shown s : more.places_->shown) {
    // The spans count from the start of the other text, which now begins at base.
    s.begin += base;
    places_->shown.push_back(s);
  }
  if (!places_->subject) places_->subject = more.places_->subject;
  return *this;
}

void Error::MovePositions(const std::function<bool(Position&)>& move) {
  if (!places_) return;
  std::vector<Position>& positions = places_->positions;
  std::vector<Shown>& shown = places_->shown;
  std::string text;
  text.reserve(text_.size());
  std::size_t from = 0, kept = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    Shown s = shown[i];
    text.append(text_, from, s.begin - from);
    from = s.begin + s.size;
    Position at = positions[i];
    if (!move(at)) continue;
    s.begin = text.size();
    AppendShown(text, at, s.form);
    s.size = text.size() - s.begin;
    // kept is at most i, so this overwrites no entry still to be visited.
    positions[kept] = at;
    shown[kept] = s;
    ++kept;
  }
  text.append(text_, from, std::string::npos);
  positions.resize(kept);
  shown.resize(kept);
  text_ = std::move(text);
}

}  // namespace pbconv::base
