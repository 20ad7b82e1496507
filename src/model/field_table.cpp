// The two loops every table record is read with, and the nesting level and closing
// bracket around them.
#include "model/field_table.hpp"

#include <string>
#include <vector>

namespace trovane::model {

namespace {

Done read_object_fields(json::Reader& r, std::span<const TableField> fields, RepeatAt repeat_at) {
  std::vector<bool> seen(fields.size());
  bool first = true;
  std::string key;
  while (true) {
    auto more = r.next_key(first, key);
    if (!more) return failed(std::move(more.error()));
    if (!*more) break;
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name != key) ++index;
    if (index == fields.size()) {
      if (auto c = r.colon(); !c) return c;
      if (auto s = r.skip_value(); !s) return s;
      continue;
    }
    if (repeat_at == RepeatAt::Key && seen[index]) return failed(duplicate_field(key));
    if (auto c = r.colon(); !c) return c;
    if (seen[index]) return failed(duplicate_field(key));
    seen[index] = true;
    if (auto v = fields[index].read(r); !v) return v;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return failed(missing_field(fields[i].name));
  return {};
}

Done read_array_fields(json::Reader& r, std::span<const TableField> fields, const TableShape& shape) {
  bool first = true;
  for (std::size_t index = 0; index < fields.size(); ++index) {
    auto more = r.next_element(first);
    if (!more) return failed(std::move(more.error()));
    if (!*more) {
      if (index >= fields.size() - shape.array_optional_tail) return {};
      return failed(invalid_length(index, shape.length));
    }
    if (auto v = fields[index].read(r); !v) return v;
  }
  return {};
}

}  // namespace

Done read_table(json::Reader& r, std::span<const TableField> fields, const TableShape& shape) {
  int c = r.peek_ws();
  bool object = c == '{';
  if (!object && c != '[') return failed(r.invalid_type_here(shape.expecting));
  if (auto e = r.enter(); !e) return failed(std::move(e.error()));
  r.eat();
  Done body = object ? read_object_fields(r, fields, shape.repeat_at) : read_array_fields(r, fields, shape);
  Done end = object ? r.end_object() : r.end_array();
  r.leave();
  return close_after(r, std::move(body), std::move(end));
}

}  // namespace trovane::model
