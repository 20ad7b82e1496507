// Header lookup on requests and responses: names compare without regard to ASCII case.
#include "web/transport/http.hpp"

#include <algorithm>

namespace trovane::web {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::string_view> find(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& h : headers)
    if (same_name(h.first, name)) return std::string_view(h.second);
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
  return find(headers, name);
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  return find(headers, name);
}

void Response::set_header(std::string_view name, std::string value) {
  std::erase_if(headers, [&](const Header& h) { return same_name(h.first, name); });
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  headers.emplace_back(std::move(lower), std::move(value));
}

const Registry& ServerContext::registry() const {
  // A context made without agents (a test of the routing alone) serves none.
  static const Registry none;
  return agents ? *agents : none;
}

}  // namespace trovane::web
