#pragma once
// Standard HTTP status reason phrases, shared by the request side (error texts) and the
// development servers (status lines). Stateless; safe from any thread.

#include <string>
#include <string_view>

namespace kiln {

// The standard reason phrase of `code`, or "Unknown Status" for a code without one.
[[nodiscard]] std::string_view HttpReasonPhrase(int code);

// A status line without its line end, e.g. "HTTP/1.1 404 Not Found".
[[nodiscard]] std::string HttpStatusLine(std::string_view version, int code);

}  // namespace kiln
