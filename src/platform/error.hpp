// Errors as values: a message with a chain of causes, and the Result alias every
// fallible function returns. Nothing in the library throws across its interfaces.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace trovane {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // An OS failure: the system's message followed by " (os error N)".
  static Error from_os(int code);
  static Error from_os(const std::error_code& code);

  // Wraps this error in an outer message; the current message becomes its first cause.
  Error context(std::string outer) const&;
  Error context(std::string outer) &&;

  // The outermost message (what the JSON API shows).
  const std::string& message() const;
  // Outermost first, root cause last.
  const std::vector<std::string>& chain() const { return chain_; }
  // The message, then ": " and each cause from the outermost inwards.
  std::string render() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

}  // namespace trovane
