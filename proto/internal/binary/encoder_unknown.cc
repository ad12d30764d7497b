// The wire encoder's unknown fields, MessageSet items among them.
#include <cstdint>
#include <string_view>

#include "proto/internal/backend/runtime_model.h"
#include "proto/internal/binary/encoder_impl.h"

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

template void Encoder<RuntimeModel>::WriteUnknown(RuntimeModel::UnknownSet, const Table&);

}  // namespace pbconv::proto::internal::binary_encoder
