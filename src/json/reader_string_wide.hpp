// Decoding the body of a JSON string 64 bytes at a step with 512-bit vector instructions,
// where the processor has them: every escape of a step undone at once, with no branch.
#pragma once

#include <cstddef>

namespace trovane::json::wide {

// Whether the processor can take the steps below, and they are allowed (they are unless
// a test turned them off, to hold the narrower reading to the same results).
bool usable();
void allow(bool allowed);

// How a run of steps ended.
enum class Stop {
  Quote,     // the string's closing quote was reached
  Handover,  // the next 64 bytes need the narrower reading (a \u escape, a fault, the
             // end of the text within them, or no room left in the output)
};

// Whether the steps checked the raw body as UTF-8.
enum class Utf8 { Unchecked, Valid, Invalid };

// Decodes from text[at] (in the body that starts at `body_start`, never the letter of an
// escape) into `out`, 64 bytes at a step while the text holds 64 more and `out` is at
// most `limit`: each step writes up to 64 bytes from `out`. On Quote, `at` is the
// closing quote's index and `out` the end of the decoded text; on Handover both stand
// where the next step would begin. `utf8` says, on a Quote reached from `body_start`
// on, whether the raw body is well-formed UTF-8; it is Unchecked otherwise.
// Call only when usable().
Stop decode(const char* text, std::size_t size, std::size_t body_start, std::size_t& at, char*& out,
            const char* limit, Utf8& utf8);

}  // namespace trovane::json::wide
