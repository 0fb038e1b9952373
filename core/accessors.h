// The column accessors: the only way a format touches a column. Each looks the column up by name
// on every call; the readers leave their result as text in the module's `value`.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/exceptions.h"

namespace vorn::core {

// A processor whose DataTableName was never assigned gets an error, not a crash.
inline TDataSet& Bound(TDataSet* table) {
  if (table == nullptr) throw EDatabaseError("no table is bound: DataTableName is not set");
  return *table;
}

inline void EntStr(TDataSet* table, std::string_view name, std::string_view text) {
  Bound(table).FieldByName(name).SetAsString(text);
}

inline void EntInt(TDataSet* table, std::string_view name, std::int32_t number) {
  Bound(table).FieldByName(name).SetAsInteger(number);
}

// `value` keeps its room from one read to the next, but not the room of a very long text: that
// would stay held for as long as the module lives.
inline void ReleaseLongValue(std::string& value) {
  constexpr size_t kLongValue = 1 << 20;
  if (value.capacity() > kLongValue) std::string().swap(value);
}

inline void GetStr(TDataSet* table, std::string_view name, std::string& value) {
  const TField& field = Bound(table).FieldByName(name);
  ReleaseLongValue(value);
  field.AsStringTo(value);
}

// GetStr's text appended to `line` (with room for `room` more bytes) instead of read into the
// module's value: what a record line is built from, read once.
inline void AppendStr(TDataSet* table, std::string_view name, std::string& line, size_t room) {
  Bound(table).FieldByName(name).AppendStringTo(line, room);
}

inline void GetInt(TDataSet* table, std::string_view name, std::string& value) {
  const std::int32_t n = Bound(table).FieldByName(name).AsInteger();
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  ReleaseLongValue(value);
  value.assign(buf, res.ptr);
}

}  // namespace vorn::core
