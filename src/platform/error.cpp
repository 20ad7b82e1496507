// Errors as values: rendering of the cause chain and OS error texts.
#include "platform/error.hpp"

#include <cstring>
#include <string>

namespace trovane {

Error Error::from_os(int code) {
  return Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

Error Error::from_os(const std::error_code& code) {
  // Values in these two categories are read as errno numbers; any other category's number would
  // mean something else to strerror, so only its own message is kept.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return from_os(code.value());
  }
  return Error(code.message());
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  // The move selects the && overload, which edits the copy; without it this function would call
  // itself endlessly.
  return std::move(copy).context(std::move(outer));
}

Error Error::context(std::string outer) && {
  chain_.insert(chain_.begin(), std::move(outer));
  return std::move(*this);
}

const std::string& Error::message() const {
  // Static because a reference is returned, even when a default-constructed Error has no messages.
  static const std::string empty;
  return chain_.empty() ? empty : chain_.front();
}

std::string Error::render() const {
  std::string out;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i > 0) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace trovane
