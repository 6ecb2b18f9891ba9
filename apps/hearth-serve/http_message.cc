/*
 * Keeps header fields in a plain list, searched from the front with case ignored, and builds the
 * short text page used for status answers.
 */
#include "hearth-serve/http_message.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include "kiln/web/http_status.h"

namespace hearth::serve {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Answers the first match. The pointer leads into items_, so Add, Set or Remove may invalidate it.
const std::string* HttpHeaders::Find(std::string_view name) const {
  for (const auto& [key, value] : items_)
    if (SameName(key, name)) return &value;
  return nullptr;
}

void HttpHeaders::Add(std::string name, std::string value) {
  items_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::Set(std::string_view name, std::string value) {
  Remove(name);
  items_.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::Remove(std::string_view name) {
  std::erase_if(items_, [&](const auto& item) { return SameName(item.first, name); });
}

void HttpResponse::SetStatusPage(int code) {
  status = code;
  headers = {};
  headers.Set("Content-Type", "text/plain; charset=utf-8");
  body = kiln::HttpStatusLine("HTTP/1.1", code) + "\n";
  // Closing the file makes bodySize() count `body` again.
  file = UniqueFd();
  offset = length = 0;
}

}  // namespace hearth::serve
