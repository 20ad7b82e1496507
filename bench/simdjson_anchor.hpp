// The anchor of the reading figures: simdjson's DOM parse of a whole file, JSON Lines
// as a document stream or the file as one document, run as a child of the benchmark.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdio>

namespace bench {

// 0 when the file parsed (with at least one document); prints the count of documents
// when `print_count` is set, so that the parse cannot be left out.
inline int simdjson_file(const char* path, bool lines, bool print_count = false) {
  simdjson::padded_string text;
  if (simdjson::padded_string::load(path).get(text)) return 1;
  simdjson::dom::parser parser;
  if (!lines) {
    simdjson::dom::element e;
    return parser.parse(text).get(e) ? 1 : 0;
  }
  simdjson::dom::document_stream docs;
  if (parser.parse_many(text).get(docs)) return 1;
  std::size_t count = 0;
  for (auto doc : docs) {
    simdjson::dom::element e;
    if (doc.get(e)) return 1;
    ++count;
  }
  if (print_count) std::printf("%zu documents\n", count);
  return count > 0 ? 0 : 1;
}

}  // namespace bench
