/*
 * Matches arguments against a table of declared text options and builds the usage text from the
 * same table. Options must be declared before parsing; each holds a pointer to a caller's string,
 * written as soon as its argument is read, so values stored before a bad argument stay. Nothing is
 * printed here: failures and help requests go back as an outcome.
 */
#include "objtool/flags.h"

#include <algorithm>

#include "base/fill.h"

namespace pbconv::objtool {
namespace {

// Parse failures and the usage text, whole; base::Fill fills their places.
constexpr std::string_view kBadSyntax = "bad flag syntax: {argument}";
constexpr std::string_view kNotDefined = "flag provided but not defined: -{name}";
constexpr std::string_view kNeedsArgument = "flag needs an argument: -{name}";
constexpr std::string_view kUsageHead = "Usage of {program}:\n";
constexpr std::string_view kUsageEntry = "  -{name} string\n    \t{usage}\n";  // one per flag, sorted by name

}  // namespace

void FlagSet::String(std::string name, std::string usage, std::string* value) {
  // The pointer is kept but not owned, so its string must outlive parsing.
  flags_.push_back({std::move(name), std::move(usage), value});
}

FlagSet::ParseResult FlagSet::Parse(std::span<const std::string_view> args) {
  auto fail = [](std::string_view pattern, std::string_view place, std::string_view value) {
    return ParseResult{Outcome::kError, base::Fill(pattern, {{place, value}})};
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
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail(kBadSyntax, "argument", arg);
    bool has_value = false;
    std::string_view value;
    // The first '=' splits: -if=a=b gives name "if", value "a=b". With -if= the value is empty but
    // present, so the next argument is not consumed.
    if (std::size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto it = std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
    // Help is considered only after the lookup fails, so a declared option named h or help wins.
    if (it == flags_.end()) {
      if (name == "help" || name == "h") return ParseResult{Outcome::kHelp, {}};
      return fail(kNotDefined, "name", name);
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return fail(kNeedsArgument, "name", name);
      // Taken whatever it looks like: "-if -of x" stores "-of" for if, and parsing then stops at
      // x.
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
  std::string text = base::Fill(kUsageHead, {{"program", prog}});
  for (const Flag* f : sorted) text += base::Fill(kUsageEntry, {{"name", f->name}, {"usage", f->usage}});
  return text;
}

}  // namespace pbconv::objtool
