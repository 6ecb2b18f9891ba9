#pragma once
// The request and response records that pass between the HTTP server and its handlers.
// Plain values; each belongs to one connection thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hearth/net/unique_fd.h"

namespace hearth::serve {

// Header fields in arrival order; names compare case-insensitively.
class HttpHeaders {
 public:
  [[nodiscard]] const std::string* Find(std::string_view name) const;
  void Add(std::string name, std::string value);
  // Replaces every field of that name with one.
  void Set(std::string_view name, std::string value);
  void Remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

struct HttpRequest {
  std::string method;
  std::string target;   // as sent, e.g. "/Android/a%20b?x=1"
  std::string path;     // percent-decoded, without the query: "/Android/a b"
  std::string query;    // after '?', still encoded
  std::string version;  // "HTTP/1.1"
  HttpHeaders headers;
  std::string body;
};

// How the body leaves the server; faults change it, handlers normally leave it alone.
struct BodyDelivery {
  bool stall = false;                     // headers, then nothing until the client leaves
  std::optional<std::uint64_t> cutAfter;  // close the connection after this many body bytes
  bool corrupt = false;                   // every body byte inverted
  bool endless = false;  // no Content-Length; the body, then filler until the client leaves
  std::uint64_t bytesPerSecond = 0;  // 0: as fast as the socket takes it
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  // The body is `body`, or `length` bytes of `file` from `offset` when `file` is open.
  std::string body;
  UniqueFd file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  BodyDelivery delivery;

  std::uint64_t bodySize() const { return file ? length : body.size(); }
  // Replaces everything with a short text response of `code`.
  void SetStatusPage(int code);
};

}  // namespace hearth::serve
