// The wire encoder's unknown fields, MessageSet items among them.
#include <cstdint>
#include <string_view>

#include <vector>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/encoder_impl.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal::binary_encoder {

// The unknown fields of a message of table `t`, last first, groups on a
// stack of their own. A MessageSet writes only its length-delimited ones,
// as items. The UTF-8 check reads them as the check of written bytes does:
// a record with the number and wire type of a string field is one, and so
// on into message and group fields.
template <typename Model>
void Encoder<Model>::WriteUnknown(typename Model::UnknownSet set, const Table& t) {
  const Table* scan = check_ ? &t : nullptr;
  if (t.message_set) {
    for (int i = Model::Count(set); i-- > 0;) {
      const typename Model::UnknownRecord rec = Model::At(set, i);
      if (rec.wire_type != kLengthDelimited) continue;
      const std::string_view payload = rec.bytes;
      const std::uint32_t type_id = rec.number;
      if (scan != nullptr && type_id != 0) {
        const Field* ext = ctx_->Extension(*scan, type_id);
        if (ext != nullptr && ext->kind == Kind::kMessage && !EncodedStringsValid(payload, *ext->message, *ctx_))
          throw Stop{EncodeFaultKind::kInvalidUtf8};
      }
      char* p = Room(payload.size() + 30);
      *--p = kItemEnd;
      p -= payload.size();
      if (!payload.empty()) std::memcpy(p, payload.data(), payload.size());
      p = PutVarint(p, payload.size());
      *--p = kItemMessage;
      p = PutVarint(p, type_id);
      *--p = kItemTypeId;
      *--p = kItemStart;
      p_ = p;
    }
    return;
  }
  unknown_stack_.clear();
  unknown_stack_.push_back({set, Model::Count(set), 0, false, scan});
  while (!unknown_stack_.empty()) {
    UnknownFrame<Model>& u = unknown_stack_.back();
    if (u.next == 0) {
      if (u.group) PutUnknownTag(u.number, kStartGroup);
      unknown_stack_.pop_back();
      continue;
    }
    const typename Model::UnknownRecord rec = Model::At(u.set, --u.next);
    const std::uint32_t number = rec.number;
    switch (rec.wire_type) {
      case kVarint: {
        char* p = Room(15);
        p_ = PutVarint(p, rec.value);
        PutUnknownTag(number, kVarint);
        break;
      }
      case kFixed32: {
        char* p = Room(9);
        p_ = PutFixed(p, static_cast<std::uint32_t>(rec.value));
        PutUnknownTag(number, kFixed32);
        break;
      }
      case kFixed64: {
        char* p = Room(13);
        p_ = PutFixed(p, rec.value);
        PutUnknownTag(number, kFixed64);
        break;
      }
      case kLengthDelimited: {
        const std::string_view data = rec.bytes;
        if (u.scan != nullptr) CheckUnknownRecord(*u.scan, number, data);
        char tag[5];
        const std::uint8_t tag_len = PutTagBytes(number << 3 | kLengthDelimited, tag);
        PutBytesRecord(tag, tag_len, data);
        break;
      }
      case kStartGroup: {
        PutUnknownTag(number, kEndGroup);
        const Table* sub = nullptr;
        if (u.scan != nullptr) {
          const Field* fi = ScanField(*u.scan, number);
          if (fi != nullptr && fi->kind == Kind::kGroup) sub = fi->message;
        }
        unknown_stack_.push_back({rec.group, Model::Count(rec.group), number, true, sub});
        break;
      }
    }
  }
}

// Unknown data kept as the wire bytes of its records goes out as it is,
// after the same UTF-8 check (the bytes read as records of `t`). A
// MessageSet writes only its length-delimited records, as items.
template <typename Model>
void Encoder<Model>::WriteUnknownBytes(std::string_view bytes, const Table& t) {
  if (!t.message_set) {
    if (check_ && !EncodedStringsValid(bytes, t, *ctx_)) throw Stop{EncodeFaultKind::kInvalidUtf8};
    char* p = Room(bytes.size()) - bytes.size();
    std::memcpy(p, bytes.data(), bytes.size());
    p_ = p;
    return;
  }
  // The records were written by the back-end, so they are well formed.
  std::vector<std::pair<std::uint32_t, std::string_view>> items;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint8_t* end = p + bytes.size();
  int depth = 0;  // groups open
  while (p < end) {
    std::uint64_t tag = 0, v = 0;
    std::size_t len = 0;
    ReadVarint(p, end, &tag);
    switch (static_cast<int>(tag & 7)) {
      case kVarint: ReadVarint(p, end, &v); break;
      case kFixed64: p += 8; break;
      case kFixed32: p += 4; break;
      case kLengthDelimited:
        ReadLength(p, end, &len);
        if (depth == 0)
          items.emplace_back(static_cast<std::uint32_t>(tag >> 3),
                             std::string_view(reinterpret_cast<const char*>(p), len));
        p += len;
        break;
      case kStartGroup: ++depth; break;
      case kEndGroup: --depth; break;
    }
  }
  for (std::size_t i = items.size(); i-- > 0;) {
    const auto [type_id, payload] = items[i];
    if (check_ && type_id != 0) {
      const Field* ext = ctx_->Extension(t, type_id);
      if (ext != nullptr && ext->kind == Kind::kMessage && !EncodedStringsValid(payload, *ext->message, *ctx_))
        throw Stop{EncodeFaultKind::kInvalidUtf8};
    }
    char* q = Room(payload.size() + 30);
    *--q = kItemEnd;
    q -= payload.size();
    if (!payload.empty()) std::memcpy(q, payload.data(), payload.size());
    q = PutVarint(q, payload.size());
    *--q = kItemMessage;
    q = PutVarint(q, type_id);
    *--q = kItemTypeId;
    *--q = kItemStart;
    p_ = q;
  }
}

#if PBCONV_RUNTIME_BACKEND
template void Encoder<RuntimeModel>::WriteUnknown(RuntimeModel::UnknownSet, const Table&);
#else
template void Encoder<RecordModel>::WriteUnknownBytes(std::string_view, const Table&);
#endif

}  // namespace pbconv::proto::internal::binary_encoder
