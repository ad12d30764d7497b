// The event loop that both YAML readers run over libyaml (yaml::Read, and the
// direct YAML-to-JSON path of the bridge), and the rules about events that
// they share: the %YAML version, the nesting limit, which tags fit which
// nodes, and which scalars read as text. The composing of nodes into a tree
// is the reader's; what the direct path declines is its own choice, made
// with these rules.
#ifndef YAML_EVENTS_H_
#define YAML_EVENTS_H_

#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "tree/value.h"
#include "yaml/reader.h"

namespace pbconv::yaml {

// A parser over a string that outlives it.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    ok_ = yaml_parser_initialize(&p_) != 0;
    if (ok_) yaml_parser_set_input_string(&p_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&p_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  // False when libyaml could not allocate the parser.
  bool ok() const { return ok_; }
  yaml_parser_t* get() { return &p_; }

 private:
  yaml_parser_t p_;
  bool ok_;
};

class Event {
 public:
  // yaml_parser_parse clears the whole event itself; until then only the
  // type matters to yaml_event_delete.
  Event() { e_.type = YAML_NO_EVENT; }
  ~Event() { yaml_event_delete(&e_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  yaml_event_t* get() { return &e_; }
  const yaml_event_t& operator*() const { return e_; }

 private:
  yaml_event_t e_;
};

// A string of libyaml's (anchor, tag) as a view; empty when absent.
inline std::string_view View(const yaml_char_t* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The failures of the event loop, each beginning with "yaml: ": the syntax
// error of `p` over the input `in` ("yaml: line N: " and libyaml's
// description, N counted from 1; "yaml: cannot allocate memory" when libyaml
// ran out), the %YAML version that is not 1.1 at `mark` of `in` ("yaml: line
// N: found incompatible YAML document"), and nesting past kMaxDepth ("yaml:
// exceeded max depth of 10000"). The line shown is a position of the error
// (with the column where libyaml knows it).
// With `with_column`, a syntax error found by the scanner or parser shows
// "yaml: line N:C: " (C the column from 1) instead.
base::Error SyntaxError(const yaml_parser_t& p, std::string_view in, bool with_column = false);
base::Error IncompatibleVersion(std::string_view in, const yaml_mark_t& mark);

// Byte offsets in the input `in` of the character indexes of libyaml's marks
// (characters from the first after a byte-order mark; CR LF counts two), for
// the positions of errors. Asked in increasing order it reads `in` once;
// asking for an earlier index reads again from the start.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::string_view in);
  std::uint64_t Of(std::uint64_t index);

 private:
  std::string_view in_;
  bool utf16_ = false, little_endian_ = false;
  std::size_t start_ = 0;
  std::size_t byte_ = 0;
  std::uint64_t index_ = 0;
};

// The position of `mark` in `in`: its byte offset, line and column from 1.
base::Position PositionOf(std::string_view in, const yaml_mark_t& mark);
base::Error TooDeep();
base::Error NoMemory();

// What a caller of ReadEvents may relax: `pbconv`'s rules show the column of
// a syntax error and take a %YAML 1.2 directive too; the default is demo's.
struct EventRules {
  bool column_in_errors = false;
  bool accept_1_2 = false;
};

// Runs `sink` over the events of the first document of `text`, stopping at
// its end, at the first syntax error or at the sink's first error (which it
// returns as it is). The sink provides, each returning base::Result<void>:
//   Scalar(const yaml_event_t&), Alias(const yaml_event_t&),
//   Open(const yaml_event_t&, bool is_map), Close().
// Open is called only within kMaxDepth levels; the %YAML directive must give
// 1.1 (libyaml also takes 1.2).
template <typename Sink>
base::Result<void> ReadEvents(std::string_view text, Sink& sink, const EventRules& rules = {}) {
  Parser parser(text);
  if (!parser.ok()) return NoMemory();
  std::size_t depth = 0;
  for (;;) {
    Event ev;
    if (!yaml_parser_parse(parser.get(), ev.get())) return SyntaxError(*parser.get(), text, rules.column_in_errors);
    const yaml_event_t& e = *ev;
    switch (e.type) {
      case YAML_NO_EVENT:
      case YAML_STREAM_START_EVENT:
        break;
      case YAML_DOCUMENT_START_EVENT: {
        const yaml_version_directive_t* v = e.data.document_start.version_directive;
        if (v && (v->major != 1 || (v->minor != 1 && !(rules.accept_1_2 && v->minor == 2)))) return IncompatibleVersion(text, e.start_mark);
        break;
      }
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        return {};
      case YAML_ALIAS_EVENT:
        PBCONV_RETURN_IF_ERROR(sink.Alias(e));
        break;
      case YAML_SCALAR_EVENT:
        PBCONV_RETURN_IF_ERROR(sink.Scalar(e));
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        if (depth >= static_cast<std::size_t>(kMaxDepth)) return TooDeep();
        ++depth;
        PBCONV_RETURN_IF_ERROR(sink.Open(e, e.type == YAML_MAPPING_START_EVENT));
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth;
        PBCONV_RETURN_IF_ERROR(sink.Close());
        break;
    }
  }
}

// The tags that the reader gives a meaning to, in their long form
// ("tag:yaml.org,2002:int", which "!!int" stands for).
enum class TagKind { kNone, kNonSpecific, kStr, kBinary, kNull, kBool, kInt, kFloat, kTimestamp, kMap, kSeq, kOther };
TagKind ClassifyTag(std::string_view tag);

// The short form of a tag the reader gives a meaning to ("!!str" for kStr);
// empty for kNone, kNonSpecific and kOther.
std::string_view ShortTag(TagKind tag);

// The tag that a value as read has by its kind: kInt for both integer
// kinds, kMap for both mappings, kStr for text (bytes of !!binary too).
TagKind TagOfValue(const tree::Value& v);

// Its short form, as errors name it.
inline std::string_view ResolvedTag(const tree::Value& v) { return ShortTag(TagOfValue(v)); }

// The tag of a node event (scalar, sequence or mapping start); empty when
// it has none.
inline std::string_view TagOf(const yaml_event_t& e) {
  switch (e.type) {
    case YAML_SCALAR_EVENT:
      return View(e.data.scalar.tag);
    case YAML_SEQUENCE_START_EVENT:
      return View(e.data.sequence_start.tag);
    case YAML_MAPPING_START_EVENT:
      return View(e.data.mapping_start.tag);
    default:
      return {};
  }
}

// The anchor a node event defines; empty when none.
inline std::string_view AnchorOf(const yaml_event_t& e) {
  switch (e.type) {
    case YAML_SCALAR_EVENT:
      return View(e.data.scalar.anchor);
    case YAML_SEQUENCE_START_EVENT:
      return View(e.data.sequence_start.anchor);
    case YAML_MAPPING_START_EVENT:
      return View(e.data.mapping_start.anchor);
    default:
      return {};
  }
}

// Whether a collection takes `tag` as it is: no tag, the non-specific "!",
// !!map on a mapping, !!seq on a sequence, and tags the reader gives no
// meaning to (the author's own, !!set, ...). A scalar's tag (!!str, !!int,
// ...) or the other collection's does not fit.
bool CollectionTagFits(TagKind tag, bool is_map);

// For a scalar event without a tag: true when it reads as text (quoted, a
// block scalar, or plain and resolving to itself, the merge key included);
// otherwise false, with the value it resolves to in *resolved.
bool UntaggedReadsAsText(const yaml_event_t& e, tree::Value* resolved);

// For a scalar event without a tag: whether it is the merge key "<<" when
// it stands as a key (plain only).
bool IsPlainMergeKey(const yaml_event_t& e);

// The scalar's text as libyaml gives it (escapes applied, folded).
inline std::string_view ScalarText(const yaml_event_t& e) {
  return std::string_view(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
}

}  // namespace pbconv::yaml

#endif  // YAML_EVENTS_H_
