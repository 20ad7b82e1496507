// The two forms every table record is read in (its object's members through the JSON
// layer's field walk), and the nesting level and closing bracket around them.
#include "model/field_table.hpp"

#include <string>
#include <vector>

#include "json/object_walk.hpp"

namespace trovane::model {

namespace {

Done read_object_fields(json::Reader& r, std::span<const TableField> fields, RepeatAt repeat_at) {
  std::vector<bool> seen(fields.size());
  std::string key;
  Done body = json::read_fields(
      r, key, seen, repeat_at,
      [&](std::string_view name) {
        std::size_t index = 0;
        while (index < fields.size() && fields[index].name != name) ++index;
        return index;
      },
      [&](std::size_t index) { return fields[index].read(r); }, [&](std::string_view) { return r.skip_value(); });
  if (!body) return body;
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
