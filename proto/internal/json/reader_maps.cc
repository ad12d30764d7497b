// The proto3 JSON reader's map members: a key read by the key's kind and
// checked for a repeat, then the entry's value.
#include <string>
#include <string_view>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/reader_impl.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal::json_reader {

template <typename Model>
bool Reader<Model>::ReadMapMember(Frame& f, Token& tok, std::size_t name_at, Step& step) {
  const JsonField& map = *f.via;
  const JsonField& key = *map.map_key;
  const JsonField& value = *map.map_value;
  // The key's decoded text may sit in the lexer's buffer, which the value's
  // token reuses: it is copied first.
  key_text_.assign(tok.text);
  JsonScalar k;
  if (!ReadMapKey(key_text_, *key.row, &k)) {
    const std::string problem = Fill(err::kInvalidValue, {{"kind", key.row->name}, {"value", tok.raw}});
    return OfField(&map, tok, ContentError(name_at, problem));
  }
  const std::string_view raw_name = tok.raw;  // in the input
  if (!f.Extra().keys.insert(CanonicalKey(k, key.row->kind)).second) {
    return ContentError(name_at, Fill(err::kDuplicateKey, {{"key", raw_name}}));
  }
  Token v;
  if (!Next(v, value.element_hint)) return false;
  if (v.kind == TokenKind::kNull && !value.null_is_value) return OfField(&map, v, InvalidValue(value.row->name, v));
  if (!schema::IsMessageKind(value.row->kind)) {
    JsonScalar s;
    switch (ReadScalar(value, v, &s)) {
      case ReadOutcome::kOk: break;
      case ReadOutcome::kUnknownName: return true;  // discarded: no entry
      case ReadOutcome::kInvalid: return OfField(&map, v, false);
    }
    Target e = model_.OpenMessage(f.target, map);
    Model::PutValue(e, key, k);
    Model::PutValue(e, value, s);
    return true;
  }
  Target e = model_.OpenMessage(f.target, map);
  Model::PutValue(e, key, k);
  Target sub = model_.OpenMessage(e, value);
  return ReadMessageValue(*value.message, &value, v, sub, step, &tok);
}

#if PBCONV_RUNTIME_BACKEND
template bool Reader<RuntimeModel>::ReadMapMember(Frame& f, Token& tok, std::size_t name_at, Step& step);
#else
template bool Reader<RecordModel>::ReadMapMember(Frame& f, Token& tok, std::size_t name_at, Step& step);
#endif

}  // namespace pbconv::proto::internal::json_reader
