// A cursor over a whole JSON text: the primitives the record readers are built from,
// with the exact syntax error texts and positions, and parsing text into a Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace trovane::json {

// Positions. The cursor `i` counts the bytes consumed so far. For an index k, pos(k) is
// line = 1 + the line feeds in [0, k), column = k - (offset just after the last line
// feed before k); so the column of a consumed byte is its 1-based column, and column 0
// can occur (an empty text, or an error right after a line feed).
//   E = error():      pos(i), the last byte consumed.
//   P = peek_error(): pos(min(i + 1, size)), the byte being looked at.
// Every error below says E or P. "ws" means space, tab, line feed, carriage return;
// nothing else (not a byte-order mark) is white space.
//
// A typical record reader (its members walked by json/object_walk.hpp, which holds the
// one loop over next_key and colon):
//   int c = r.peek_ws();                      // kEnd -> P "EOF while parsing a value"
//   if (c == '{') {
//     if (auto e = r.enter(); !e) return e;   // P "recursion limit exceeded"
//     r.eat();
//     auto body = [&]() -> Expected<T> {
//       ...read_fields(r, key, seen, RepeatAt::Key, ...): a duplicate is a
//          ReadError("duplicate field `x`") without position, placed by fix() after
//          end_object, i.e. just after the key and any white space
//       ...missing field -> ReadError("missing field `x`") without position
//     }();
//     auto end = r.end_object();              // run even when the body failed
//     r.leave();
//     if (!body) return unexpected(r.fix(body.error()));   // E: the '}' just eaten
//     if (!end) return unexpected(end.error());
//   } else return unexpected(r.invalid_type_here("struct X"));
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  static constexpr int kEnd = -1;
  static constexpr int kDepth = 128;

  // Next byte (0..255) or kEnd, without consuming it.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; }
  // Consumes white space, then peeks.
  int peek_ws();
  // Consumes one byte (the one peek() returned; no effect at the end).
  void eat() {
    if (pos_ < text_.size()) ++pos_;
  }
  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // A positioned error at E / at P.
  ReadError error(std::string message) const;
  ReadError peek_error(std::string message) const;
  // An error that has no position yet gets E; a positioned one is returned unchanged.
  // Record faults (missing field, invalid length, a date-time text, an invalid value
  // of a number already read) are made without a position and fixed this way when
  // they leave the reader of the value they belong to.
  ReadError fix(ReadError e) const;

  // Nesting budget (128 per text, so 127 open levels). Call enter() with the cursor on
  // '[' or '{', before eating it: it takes one level, and when that was the last one
  // fails P "recursion limit exceeded" (the level is then not taken; do not call
  // leave()). Call leave() once the closing bracket was handled.
  std::expected<void, ReadError> enter();
  void leave() { ++depth_; }
  int depth_left() const { return depth_; }

  // --- Objects (after '{' was eaten) ---
  // Before each key: ws; '}' -> returns false, '}' NOT eaten (end_object eats it);
  // when not `first`, ',' is eaten and ws skipped; then '"' -> the key is decoded into
  // `key` (replacing its content) and true is returned with the cursor just after the
  // key's closing quote. `first` must be true on the first call of an object and is
  // cleared by the call. Errors:
  //   EOF before the key or ','         P "EOF while parsing an object"
  //   other byte where ',' was due      P "expected `,` or `}`"
  //   '}' right after ','               P "trailing comma"
  //   EOF after ','                     P "EOF while parsing a value"
  //   other byte where the key was due  P "key must be a string"
  //   faults inside the key             as read_string
  Expected<bool> next_key(bool& first, std::string& key);
  // ws, then eats ':'. Other byte: P "expected `:`"; EOF: P "EOF while parsing an
  // object". The cursor is left just after ':' (the value's ws is not skipped).
  std::expected<void, ReadError> colon();
  // ws, then '}' is eaten (success). ',' -> P "trailing comma"; other byte -> P
  // "trailing characters"; EOF -> P "EOF while parsing an object". Run it even after
  // the body failed (and drop its error then), so that a record fault fixed afterwards
  // stands at the '}'.
  std::expected<void, ReadError> end_object();

  // --- Arrays (after '[' was eaten) ---
  // Before each element: ws; ']' -> returns false, ']' NOT eaten; when not `first`,
  // ',' is eaten and ws skipped; then returns true with the cursor on the element's
  // first byte (its ws already skipped). Errors:
  //   EOF before the element or ','     P "EOF while parsing a list"
  //   other byte where ',' was due      P "expected `,` or `]`"
  //   ']' right after ','               P "trailing comma"
  //   EOF after ','                     P "EOF while parsing a value"
  Expected<bool> next_element(bool& first);
  // The end of an array whose elements were read by position (a record's array form),
  // also run after a failed body: ws; ']' is eaten (success); ',' is eaten, ws, then
  // ']' -> P "trailing comma", anything else -> P "trailing characters"; other byte
  // -> P "trailing characters"; EOF -> P "EOF while parsing a list".
  std::expected<void, ReadError> end_array();

  // --- Scalars (white space already skipped, cursor on the first byte) ---
  // Cursor on '"': eats the string up to and including its closing quote, decoding
  // escapes. Errors (all E unless noted):
  //   the text ends                     "EOF while parsing a string" (E = end of text)
  //   a raw byte below 0x20             "control character (\u0000-\u001F) found while
  //                                     parsing a string" (that byte counts as eaten)
  //   '\' followed by another letter    "invalid escape" (at that letter)
  //   \u with a non-hex digit           "invalid escape" (at the 4th byte after \u)
  //   \uDC00-\uDFFF first, or a high surrogate followed by \u that is not a low one
  //                                     "lone leading surrogate in hex escape" (at the
  //                                     last hex digit)
  //   a high surrogate not followed by \u  "unexpected end of hex escape" (at the byte
  //                                     that is not '\' or 'u')
  //   invalid UTF-8 anywhere            "invalid unicode code point", at the closing
  //                                     quote, once the string was otherwise read
  // A cursor not on '"' gives invalid_type_here("a string").
  Expected<std::string> read_string();
  // The same into `out`, replacing its content (its capacity is reused).
  std::expected<void, ReadError> read_string_into(std::string& out);
  // The same checks with the same errors and positions, without keeping the text (for
  // values that are checked but not wanted).
  std::expected<void, ReadError> check_string();
  // Cursor on '-' or a digit: eats the number. Non-negative integers are U64, negative
  // ones I64, anything with a fraction or exponent, "-0", and integers beyond the
  // 64-bit range F64 (correctly rounded). Errors:
  //   '-' then the end                  E "EOF while parsing a value"
  //   '-' then a non-digit              E "invalid number" (that byte eaten)
  //   '0' then a digit                  P "invalid number"
  //   '.' then no digit                 P "invalid number" (P "EOF while parsing a
  //                                     value" at the end)
  //   'e' [sign] then the end           E "EOF while parsing a value"
  //   'e' [sign] then a non-digit       E "invalid number" (that byte eaten)
  //   too large for a double            E "number out of range" at the number's last
  //                                     byte (or at the exponent digit that overflows
  //                                     a 32-bit exponent); too small gives +-0.0
  // A cursor on anything else gives P "expected value".
  Expected<Number> read_number();
  // Eats the bytes of `word` one by one (e.g. "null", cursor on 'n'). A differing byte
  // is eaten and fails E "expected ident"; the end of the text fails E "EOF while
  // parsing a value".
  std::expected<void, ReadError> read_ident(std::string_view word);

  // The error for a value of the wrong kind, as a record reader reports it. Skips ws;
  // then: the end -> P "EOF while parsing a value"; null, true, false, a number or a
  // string is eaten whole and named, E (its last byte): "invalid type: integer `5`,
  // expected {expecting}" (a fault inside it is returned instead, e.g. "expected
  // ident"); '[' / '{' are not eaten and named "sequence" / "map" at E (the byte before
  // the bracket); any other byte -> P "expected value".
  ReadError invalid_type_here(std::string_view expecting);

  // Skips one value of any depth without recursion and without a depth limit,
  // checking that it is well-formed (for ignored keys). Skips leading ws; the cursor
  // ends just after the value. It follows the lighter rules of a skipped value: string
  // contents are not checked for UTF-8 or surrogate pairing, numbers only for their
  // syntax (no range), a control byte in a string is not eaten (E = the byte before),
  // "-", "1." and "1e" fail "invalid number", and a trailing comma shows up as
  // "expected value" ("[1,]") or "key must be a string" ("{"a":1,}").
  std::expected<void, ReadError> skip_value();
  // Reads one value into a Value (for fields of any JSON). Skips leading ws; the
  // end -> P "EOF while parsing a value"; a byte that cannot begin a value -> P
  // "expected value"; arrays and objects take nesting levels as enter() does; the last
  // of repeated keys wins. Errors are those of next_key/next_element/colon and the
  // scalar readers above. The cursor ends just after the value.
  Expected<Value> read_value();

  // The whole-text rule: ws, then anything left fails P "trailing characters".
  std::expected<void, ReadError> finish();

 private:
  // The workers behind the public calls: they report through failure_ and return
  // false (or -1 for the steps, which give 0 at the closing bracket and 1 otherwise).
  int key_step(bool& first, std::string& key);
  int element_step(bool& first);
  bool colon_step();
  bool ident_rest(std::string_view rest);
  bool string_body(std::string& out);
  bool string_body_stepwise(std::string& out);
  bool escape(std::string& out);
  bool unicode_escape(std::uint32_t& cp);
  bool hex4(unsigned& value);
  bool skip_string_body();
  bool number_body(Number& out);
  bool skip_number();
  bool skip_body();
  bool value_into(Value& out);
  bool fail_at(std::string message);    // failure_ at E
  bool fail_peek(std::string message);  // failure_ at P

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = kDepth;
  ReadError failure_;
};

// Parses a whole text into a Value (the .vintu lines, the agents' records): one value
// by read_value, then the whole-text rule. "" fails "EOF while parsing a value at line
// 1 column 0"; a text starting with a byte-order mark fails "expected value at line 1
// column 1".
Expected<Value> parse(std::string_view text);

}  // namespace trovane::json
