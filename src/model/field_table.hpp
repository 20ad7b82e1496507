// Records whose fields are a table of names and readers, for the small records read
// straight from text (settings, request bodies): object and array forms, one loop each.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "json/object_walk.hpp"
#include "json/reader.hpp"
#include "model/field_kinds.hpp"

namespace trovane::model {

// One field: its key, whether an object must give it, and how its value is read into
// the place the reader closes over.
struct TableField {
  std::string_view name;
  bool required;
  std::function<Done(json::Reader&)> read;
};

// Where a repeated key is reported (just after the key, or after its colon), as the
// JSON layer's field walk takes it.
using json::RepeatAt;

struct TableShape {
  std::string_view expecting;  // "struct X"
  std::string_view length;     // "struct X with N elements"
  // Fields the array form may leave out at its end (they keep what they held).
  std::size_t array_optional_tail = 0;
  RepeatAt repeat_at = RepeatAt::Key;
};

// The record at the cursor in its object form (keys of no field are checked and
// dropped, a repeated field fails, required ones must come) or its array form (the
// fields in table order).
Done read_table(json::Reader& r, std::span<const TableField> fields, const TableShape& shape);

}  // namespace trovane::model
