// The option table: text-valued options, parsed by the command's rules
// ("-name value", "-name=value", one or two leading dashes, "--" and any
// non-option argument end the parsing, "-h"/"-help" ask for the usage text).
#ifndef OBJTOOL_FLAGS_H_
#define OBJTOOL_FLAGS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pbconv::objtool {

class FlagSet {
 public:
  // Declares the text option `name`; `*value` receives its last occurrence.
  void String(std::string name, std::string usage, std::string* value);

  enum class Outcome { kOk, kHelp, kError };
  struct ParseResult {
    Outcome outcome = Outcome::kOk;
    std::string message;  // for kError: "flag provided but not defined: -x" and the like
  };
  // Parses `args` (the arguments after the program name).
  ParseResult Parse(std::span<const std::string_view> args);

  // "Usage of PROG:\n" and one entry per option, in byte order of the names.
  std::string Usage(std::string_view prog) const;

 private:
  struct Flag {
    std::string name, usage;
    std::string* value;
  };
  std::vector<Flag> flags_;
};

}  // namespace pbconv::objtool

#endif  // OBJTOOL_FLAGS_H_
