#include "objtool/flags.h"

#include <algorithm>

namespace objtool {
namespace {

// Parse failures, each followed by the argument or the option's name, and
// the pieces of the usage text.
constexpr std::string_view kBadSyntax = "bad flag syntax: ";
constexpr std::string_view kNotDefined = "flag provided but not defined: -";
constexpr std::string_view kNeedsArgument = "flag needs an argument: -";
constexpr std::string_view kUsageOf = "Usage of ";
constexpr std::string_view kUsageEnd = ":\n";
constexpr std::string_view kEntryStart = "  -";
constexpr std::string_view kEntryKind = " string\n    \t";

}  // namespace

void FlagSet::String(std::string name, std::string usage, std::string* value) {
  flags_.push_back({std::move(name), std::move(usage), value});
}

FlagSet::ParseResult FlagSet::Parse(std::span<const std::string_view> args) {
  auto fail = [](std::string_view text, std::string_view what) {
    return ParseResult{Outcome::kError, std::string(text).append(what)};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options and is dropped
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail(kBadSyntax, arg);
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
      return fail(kNotDefined, name);
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return fail(kNeedsArgument, name);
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
  std::string text(kUsageOf);
  text.append(prog).append(kUsageEnd);
  for (const Flag* f : sorted) {
    text.append(kEntryStart).append(f->name).append(kEntryKind).append(f->usage).push_back('\n');
  }
  return text;
}

}  // namespace objtool
