// Owners of libyaml's parser and event structures, for the readers built on
// its event API (yaml::Read, and the direct YAML-to-JSON path of the bridge):
// every early return frees what libyaml allocated.
#ifndef YAML_EVENTS_H_
#define YAML_EVENTS_H_

#include <yaml.h>

#include <string_view>

namespace yaml {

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

}  // namespace yaml

#endif  // YAML_EVENTS_H_
