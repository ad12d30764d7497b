#include "pbconv/cli/set_database.h"

#include <cstdint>

#include "pbconv/cli/runtime_log.h"

namespace pbconv::cli {
namespace {

namespace gp = google::protobuf;

constexpr std::string_view kNotASet = ": not a FileDescriptorSet";
constexpr std::string_view kTwice = " is defined twice, in ";
constexpr std::string_view kNotAFile = "not a FileDescriptorProto";
constexpr std::string_view kBadUtf8 = "invalid UTF-8 in ";

// A cursor over protobuf wire data that reads only what the index needs:
// tags, and the length-delimited fields' bytes; other values are skipped.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool done() const { return at_ == data_.size(); }

  bool Varint(std::uint64_t* out) {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == data_.size()) return false;
      const auto b = static_cast<unsigned char>(data_[at_++]);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) {
        *out = v;
        return true;
      }
    }
    return false;
  }

  // The next field: its number, and its value for a varint or a
  // length-delimited one; fixed widths and groups are skipped. False on
  // malformed data.
  bool Next(std::uint32_t* number, std::uint64_t* varint, std::string_view* bytes) {
    std::uint64_t tag;
    if (!Varint(&tag) || tag > 0xFFFFFFFF || (tag >> 3) == 0) return false;
    *number = static_cast<std::uint32_t>(tag >> 3);
    *bytes = {};
    *varint = 0;
    if ((tag & 7) == 0) return Varint(varint);
    return Skip(static_cast<std::uint32_t>(tag), bytes, 0);
  }

 private:
  bool Skip(std::uint32_t tag, std::string_view* bytes, int depth) {
    std::uint64_t v;
    switch (tag & 7) {
      case 0: return Varint(&v);
      case 1: return Advance(8);
      case 5: return Advance(4);
      case 2:
        if (!Varint(&v) || v > data_.size() - at_) return false;
        *bytes = data_.substr(at_, v);
        at_ += v;
        return true;
      case 3: {
        // Descriptors hold no groups; one is skipped, to a bounded depth.
        if (depth >= 100) return false;
        for (;;) {
          std::uint64_t inner;
          if (!Varint(&inner) || inner > 0xFFFFFFFF || (inner >> 3) == 0) return false;
          if ((inner & 7) == 4) return (inner >> 3) == (tag >> 3);
          std::string_view ignored;
          if (!Skip(static_cast<std::uint32_t>(inner), &ignored, depth + 1)) return false;
        }
      }
      default: return false;
    }
  }
  bool Advance(std::size_t n) {
    if (n > data_.size() - at_) return false;
    at_ += n;
    return true;
  }

  std::string_view data_;
  std::size_t at_ = 0;
};

std::string Join(std::string_view scope, std::string_view name) {
  std::string out(scope);
  if (!out.empty()) out += '.';
  out.append(name);
  return out;
}

// Calls `take(field, varint, value)` for each record of `bytes`, in order;
// false when a record is malformed or `take` returns false.
template <typename Take>
bool ForEachField(std::string_view bytes, Take take) {
  Reader r(bytes);
  while (!r.done()) {
    std::uint32_t field;
    std::uint64_t varint;
    std::string_view value;
    if (!r.Next(&field, &varint, &value) || !take(field, varint, value)) return false;
  }
  return true;
}

// The names declared in one file, as the scan collects them.
struct Names {
  std::vector<std::string> symbols;
  std::vector<std::pair<std::string, bool>> messages;
  std::vector<std::pair<std::string, int>> extensions;  // (extendee, number)
};

// A FieldDescriptorProto of an extension: its name, extendee and number.
bool ScanExtension(std::string_view bytes, const std::string& scope, Names* names) {
  std::string_view name, extendee;
  std::uint64_t number = 0;
  const bool ok = ForEachField(bytes, [&](std::uint32_t field, std::uint64_t varint, std::string_view value) {
    if (field == 1) name = value;
    if (field == 2) extendee = value;
    if (field == 3) number = varint;
    return true;
  });
  if (!ok) return false;
  names->symbols.push_back(Join(scope, name));
  // protoc writes the extendee fully qualified; another form names no type.
  if (extendee.size() > 1 && extendee.front() == '.' && number <= 0x7FFFFFFF)
    names->extensions.emplace_back(std::string(extendee.substr(1)), static_cast<int>(number));
  return true;
}

// A message or enum type's name (field 1 of both).
bool ScanName(std::string_view bytes, std::string_view* name) {
  return ForEachField(bytes, [&](std::uint32_t field, std::uint64_t, std::string_view value) {
    if (field == 1) *name = value;
    return true;
  });
}

// A DescriptorProto: the message, its nested messages and enums, its
// extensions. Nesting stops at the runtime's own parsing depth, 100, which
// also bounds the full names' length to 100 times the input's.
bool ScanMessage(std::string_view bytes, const std::string& scope, bool top, Names* names, int depth) {
  if (depth >= 100) return false;
  std::string_view name;
  if (!ScanName(bytes, &name)) return false;
  const std::string full = Join(scope, name);
  names->symbols.push_back(full);
  names->messages.emplace_back(full, top);
  return ForEachField(bytes, [&](std::uint32_t field, std::uint64_t, std::string_view value) {
    if (field == 3 && !ScanMessage(value, full, false, names, depth + 1)) return false;
    if (field == 4) {
      std::string_view enum_name;
      if (!ScanName(value, &enum_name)) return false;
      names->symbols.push_back(Join(full, enum_name));
    }
    return field != 6 || ScanExtension(value, full, names);
  });
}

}  // namespace

base::Result<std::unique_ptr<SetDatabase>> SetDatabase::Index(std::string bytes, const std::string& set_name) {
  std::unique_ptr<SetDatabase> db(new SetDatabase);
  db->bytes_ = std::move(bytes);
  std::string duplicate;
  // A FileDescriptorSet holds only files (field 1).
  const bool ok = ForEachField(db->bytes_, [&](std::uint32_t field, std::uint64_t, std::string_view value) {
    return field != 1 || db->Scan(value, &duplicate);
  });
  if (ok) return db;
  if (duplicate.empty()) return base::Error(set_name + std::string(kNotASet));
  return base::Error(set_name + ": " + duplicate);
}

void SetDatabase::AddFile(const gp::FileDescriptorProto& file) {
  added_.push_back(file.SerializeAsString());
  std::string ignored;
  (void)Scan(added_.back(), &ignored);
}

bool SetDatabase::Scan(std::string_view bytes, std::string* duplicate) {
  File file;
  file.bytes = bytes;
  std::string package;
  const bool head_ok = ForEachField(bytes, [&](std::uint32_t field, std::uint64_t, std::string_view value) {
    if (field == 1) file.name = value;
    if (field == 2) package = value;
    if (field == 3) file.imports.emplace_back(value);
    return true;
  });
  if (!head_ok) return false;
  if (by_name_.count(file.name) != 0) return true;
  Names names;
  const bool ok = ForEachField(bytes, [&](std::uint32_t field, std::uint64_t, std::string_view value) {
    if (field == 4 && !ScanMessage(value, package, true, &names, 0)) return false;
    if (field == 5 || field == 6) {
      std::string_view name;
      if (!ScanName(value, &name)) return false;
      names.symbols.push_back(Join(package, name));
    }
    return field != 7 || ScanExtension(value, package, &names);
  });
  if (!ok) return false;
  const int index = static_cast<int>(files_.size());
  for (const std::string& symbol : names.symbols) {
    auto [it, added] = symbols_.emplace(symbol, index);
    if (!added) {
      const std::string& first = it->second == index ? file.name : files_[static_cast<std::size_t>(it->second)].name;
      *duplicate = symbol + std::string(kTwice) + first + " and " + file.name;
      return false;
    }
  }
  for (auto& key : names.extensions) extensions_.emplace(std::move(key), index);
  file.messages = std::move(names.messages);
  by_name_.emplace(file.name, index);
  files_.push_back(std::move(file));
  return true;
}

bool SetDatabase::Parse(int file, gp::FileDescriptorProto* output) {
  const File& f = files_[static_cast<std::size_t>(file)];
  // What the runtime's parser would log (a text that is not UTF-8) makes the
  // file unusable, with a fault in our words.
  RuntimeLog log;
  const bool parsed = output->ParseFromArray(f.bytes.data(), static_cast<int>(f.bytes.size()));
  if (parsed && log.lines().empty()) return true;
  std::lock_guard<std::mutex> lock(mu_);
  if (fault_.empty()) {
    fault_ = f.name + ": ";
    if (log.lines().empty()) {
      fault_ += kNotAFile;
    } else {
      // "String field 'NAME' contains invalid UTF-8 data when parsing ...".
      const std::string& said = log.lines().front();
      const std::size_t open = said.find('\''), close = said.find('\'', open + 1);
      fault_ += said.find("invalid UTF-8") != std::string::npos && close != std::string::npos
                    ? std::string(kBadUtf8) + said.substr(open + 1, close - open - 1)
                    : said;
    }
  }
  return false;
}

std::string SetDatabase::fault() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fault_;
}

bool SetDatabase::FindFileByName(const std::string& filename, gp::FileDescriptorProto* output) {
  auto it = by_name_.find(filename);
  return it != by_name_.end() && Parse(it->second, output);
}

bool SetDatabase::FindFileContainingSymbol(const std::string& symbol_name, gp::FileDescriptorProto* output) {
  // A field, an enum value or a method is found by the type that holds it.
  std::string_view name = symbol_name;
  for (;;) {
    auto it = symbols_.find(std::string(name));
    if (it != symbols_.end()) return Parse(it->second, output);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    name = name.substr(0, dot);
  }
}

bool SetDatabase::FindFileContainingExtension(const std::string& containing_type, int field_number,
                                              gp::FileDescriptorProto* output) {
  auto it = extensions_.find({containing_type, field_number});
  return it != extensions_.end() && Parse(it->second, output);
}

bool SetDatabase::FindAllExtensionNumbers(const std::string& extendee_type, std::vector<int>* output) {
  bool found = false;
  auto it = extensions_.lower_bound({extendee_type, 0});
  for (; it != extensions_.end() && it->first.first == extendee_type; ++it) {
    output->push_back(it->first.second);
    found = true;
  }
  return found;
}

bool SetDatabase::FindAllFileNames(std::vector<std::string>* output) {
  for (const File& f : files_) output->push_back(f.name);
  return true;
}

}  // namespace pbconv::cli
