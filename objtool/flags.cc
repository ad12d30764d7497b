#include "objtool/flags.h"

#include <algorithm>

namespace objtool {

void FlagSet::String(std::string name, std::string usage, std::string* value) {
  flags_.push_back({std::move(name), std::move(usage), value});
}

FlagSet::ParseResult FlagSet::Parse(std::span<const std::string_view> args) {
  auto fail = [](std::string message) { return ParseResult{Outcome::kError, std::move(message)}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options and is dropped
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + std::string(arg));
    bool has_value = false;
    std::string_view value;
    if (std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto it = std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
    if (it == flags_.end()) {
      if (name == "help" || name == "h") return ParseResult{Outcome::kHelp, {}};
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    it->value->assign(value);
  }
  return {};
}

std::string FlagSet::Usage(std::string_view prog) const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string text = "Usage of " + std::string(prog) + ":\n";
  for (const Flag* f : sorted) text += "  -" + f->name + " string\n    \t" + f->usage + "\n";
  return text;
}

}  // namespace objtool
