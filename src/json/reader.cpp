// The cursor's structure: positions, white space, nesting budget, object and array
// punctuation, idents, wrong-kind errors and the whole-text rule.
#include "json/reader.hpp"

#include <algorithm>

namespace trovane::json {

namespace {

ReadError at_index(std::string_view text, std::size_t k, std::string message) {
  std::string_view head = text.substr(0, k);
  std::size_t nl = head.rfind('\n');
  std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  // Counting up to `line_start` takes in the last line feed; with none the range is empty and the
  // line is 1.
  std::size_t line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.begin() + line_start, '\n'));
  return ReadError(std::move(message), line, k - line_start);
}

inline bool is_ws(int c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

ReadError Reader::error(std::string message) const {
  return at_index(text_, pos_, std::move(message));
}

ReadError Reader::peek_error(std::string message) const {
  // The min keeps an error at the end of the text on its last byte: in a 6-byte line with all 6
  // consumed the column is 6, not 7.
  return at_index(text_, std::min(pos_ + 1, text_.size()), std::move(message));
}

ReadError Reader::fix(ReadError e) const {
  if (e.positioned) return e;
  return error(std::move(e.message));
}

bool Reader::fail_at(std::string message) {
  // `failure_` is a single slot that the public calls move out of, so it is meaningful only right
  // after a worker has reported failure.
  failure_ = error(std::move(message));
  return false;
}

bool Reader::fail_peek(std::string message) {
  failure_ = peek_error(std::move(message));
  return false;
}

int Reader::peek_ws() {
  const std::size_t n = text_.size();
  while (pos_ < n) {
    // Without the unsigned cast a 0xFF byte could turn into -1 where char is signed, and be taken
    // for kEnd.
    int c = static_cast<unsigned char>(text_[pos_]);
    if (!is_ws(c)) return c;
    ++pos_;
  }
  return kEnd;
}

std::expected<void, ReadError> Reader::enter() {
  // From 128, the 127th open level leaves 1; the next would reach 0 and is refused. The level is
  // put back here, so a caller that failed must not call leave().
  if (--depth_ == 0) {
    ++depth_;
    return std::unexpected(peek_error("recursion limit exceeded"));
  }
  return {};
}

int Reader::key_step(bool& first, std::string& key) {
  int c = peek_ws();
  if (c == '}') return 0;
  // A comma before the first member does not match here: it passes through the `first` branch and
  // fails below as "key must be a string".
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c == kEnd) {
    // The comma operator drops the false of fail_peek and makes -1 the result.
    return fail_peek("EOF while parsing an object"), -1;
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `}`"), -1;
  }
  switch (c) {
    case '"':
      return string_body(key) ? 1 : -1;
    // A '}' or the end can reach this switch only after a comma was eaten, since both were handled
    // above otherwise.
    case '}':
      return fail_peek("trailing comma"), -1;
    case kEnd:
      return fail_peek("EOF while parsing a value"), -1;
    default:
      return fail_peek("key must be a string"), -1;
  }
}

int Reader::element_step(bool& first) {
  int c = peek_ws();
  if (c == ']') return 0;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c == kEnd) {
    return fail_peek("EOF while parsing a list"), -1;
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `]`"), -1;
  }
  switch (c) {
    case ']':
      return fail_peek("trailing comma"), -1;
    case kEnd:
      return fail_peek("EOF while parsing a value"), -1;
    // The byte is not checked here: for "[,1]" this returns 1 with the cursor on the comma, and
    // the reader of the element has to refuse it.
    default:
      return 1;
  }
}

bool Reader::colon_step() {
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == kEnd) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

bool Reader::ident_rest(std::string_view rest) {
  const std::size_t n = text_.size();
  for (char expected : rest) {
    if (pos_ >= n) return fail_at("EOF while parsing a value");
    // The byte is consumed before it is compared, so the error stands on the differing byte:
    // "nulx" fails at column 4. What follows a complete word is not looked at.
    if (text_[pos_++] != expected) return fail_at("expected ident");
  }
  return true;
}

Expected<bool> Reader::next_key(bool& first, std::string& key) {
  int r = key_step(first, key);
  if (r < 0) return std::unexpected(std::move(failure_));
  return r == 1;
}

std::expected<void, ReadError> Reader::colon() {
  if (!colon_step()) return std::unexpected(std::move(failure_));
  return {};
}

std::expected<void, ReadError> Reader::end_object() {
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    return {};
  }
  if (c == ',') return std::unexpected(peek_error("trailing comma"));
  if (c == kEnd) return std::unexpected(peek_error("EOF while parsing an object"));
  return std::unexpected(peek_error("trailing characters"));
}

Expected<bool> Reader::next_element(bool& first) {
  int r = element_step(first);
  if (r < 0) return std::unexpected(std::move(failure_));
  return r == 1;
}

std::expected<void, ReadError> Reader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    return {};
  }
  if (c == ',') {
    // Unlike end_object, this eats the comma so that the error lands on what follows it: in
    // "[1,2]" with one element read, "trailing characters" is at column 4.
    ++pos_;
    if (peek_ws() == ']') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("trailing characters"));
  }
  if (c == kEnd) return std::unexpected(peek_error("EOF while parsing a list"));
  return std::unexpected(peek_error("trailing characters"));
}

std::expected<void, ReadError> Reader::read_ident(std::string_view word) {
  if (!ident_rest(word)) return std::unexpected(std::move(failure_));
  return {};
}

// What is consumed here sets the reported position: in {"a":true} the error is at column 9, the
// last byte of `true`, while in {"a":[1]} it is at column 5, before the bracket.
ReadError Reader::invalid_type_here(std::string_view expecting) {
  int c = peek_ws();
  switch (c) {
    case kEnd:
      return peek_error("EOF while parsing a value");
    case 'n':
      if (!ident_rest("null")) return std::move(failure_);
      return error(invalid_type(describe_null(), expecting));
    case 't':
      if (!ident_rest("true")) return std::move(failure_);
      return error(invalid_type(describe_bool(true), expecting));
    case 'f':
      if (!ident_rest("false")) return std::move(failure_);
      return error(invalid_type(describe_bool(false), expecting));
    case '"': {
      std::string s;
      if (!string_body(s)) return std::move(failure_);
      return error(invalid_type(describe_string(s), expecting));
    }
    case '[':
      return error(invalid_type(describe_sequence(), expecting));
    case '{':
      return error(invalid_type(describe_map(), expecting));
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number number;
        if (!number_body(number)) return std::move(failure_);
        return error(invalid_type(describe(number), expecting));
      }
      return peek_error("expected value");
  }
}

Expected<std::string> Reader::read_string() {
  std::string out;
  if (auto r = read_string_into(out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<void, ReadError> Reader::read_string_into(std::string& out) {
  // This peeks without skipping white space, so callers skip it first; otherwise a string after a
  // space would itself be reported as the wrong type.
  if (peek() != '"') return std::unexpected(invalid_type_here("a string"));
  if (!string_body(out)) return std::unexpected(std::move(failure_));
  return {};
}

Expected<Number> Reader::read_number() {
  int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(peek_error("expected value"));
  Number number;
  if (!number_body(number)) return std::unexpected(std::move(failure_));
  return number;
}

std::expected<void, ReadError> Reader::skip_value() {
  if (!skip_body()) return std::unexpected(std::move(failure_));
  return {};
}

Expected<Value> Reader::read_value() {
  Value v;
  if (!value_into(v)) return std::unexpected(std::move(failure_));
  return v;
}

std::expected<void, ReadError> Reader::finish() {
  if (peek_ws() != kEnd) return std::unexpected(peek_error("trailing characters"));
  return {};
}

}  // namespace trovane::json
