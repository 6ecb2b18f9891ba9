// libFuzzer entry for hearth-serve's HTTP request parser. The first byte picks where the rest
// is cut in two; the rest is what one client sends on one connection, in those two sends,
// before it half-closes. A running HttpServer (header limit 1024 bytes, body limit 1024) with
// one handler that records each request and answers its path reads it.
//
// Checks: the requests the handler sees (method, target, path, query, version, header fields
// in order, body) and the responses on the wire (status codes in order, each body as its
// Content-Length says, the interim "100 Continue") are exactly what a model of the request
// grammar answers for the whole stream: request line of three parts, a token method,
// HTTP/1.0 or 1.1, an origin or absolute target whose path percent-decodes without NUL,
// "name: value" fields with token names, Content-Length of up to 18 digits, the limits, no
// Transfer-Encoding, and persistent connections unless HTTP/1.0 or "Connection: close".
// The server's thread for the connection must end once the client has gone.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hearth-serve/http_server.h"

namespace {

using hearth::serve::HttpRequest;
using hearth::serve::HttpResponse;

constexpr std::size_t kMaxHead = 1024;
constexpr std::size_t kMaxBody = 1024;

void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "check failed: %s %s\n", what, detail.c_str());
  std::abort();
}

struct Seen {
  std::string method, target, path, query, version, body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool operator==(const Seen&) const = default;
};

class Recorder : public hearth::serve::HttpHandler {
 public:
  bool Handle(const HttpRequest& r, HttpResponse& response) override {
    std::lock_guard lock(mutex_);
    seen_.push_back({r.method, r.target, r.path, r.query, r.version, r.body, r.headers.items()});
    response.status = 200;
    response.body = r.path;
    return true;
  }
  std::vector<Seen> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

struct Server {
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  hearth::serve::HttpServer server{[] {
    hearth::serve::HttpServerConfig c;
    c.maxHeaderBytes = kMaxHead;
    c.maxBodyBytes = kMaxBody;
    return c;
  }()};
  Server() {
    server.AddHandler(recorder);
    std::string error;
    if (!server.Start(error)) Fail("cannot start the server", error);
  }
};

// The threads of the process: each connection has one on the server side, which ends only
// after the client has gone (and then frees what it held).
std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

Server& TheServer() {
  static auto* s = new Server();  // lives until exit, its threads with it
  return *s;
}

// With no connection open.
std::size_t BaseThreads() {
  static const std::size_t n = (TheServer(), ThreadCount());
  return n;
}

// Waits for the connection's thread to end, so that no allocation of it is still live when
// libFuzzer looks for leaks after the input (LeakSanitizer can miss the stack of a thread
// that is just ending and call its buffers leaked).
void AwaitConnectionEnd() {
  for (int i = 0; ThreadCount() > BaseThreads(); ++i) {
    if (i == 50000) Fail("a connection thread did not end after its client left");
    ::usleep(100);
  }
}

struct Answer {
  int status;
  bool head;         // answered to a HEAD request: no body
  std::string body;  // expected body
};

struct Model {
  std::vector<Seen> requests;
  std::vector<Answer> answers;
};

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 32 || c >= 127 ||
        std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) !=
            std::string_view::npos)
      return false;
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const std::string* Field(const Seen& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (Lower(k) == Lower(name)) return &v;
  return nullptr;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
    i += 2;
  }
  return out;
}

std::string StatusPage(int code) {
  static const std::pair<int, const char*> kReasons[] = {{400, "Bad Request"},
                                                         {413, "Content Too Large"},
                                                         {431, "Request Header Fields Too Large"},
                                                         {501, "Not Implemented"},
                                                         {505, "HTTP Version Not Supported"}};
  for (auto [c, reason] : kReasons)
    if (c == code) return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\n";
  Fail("no reason phrase in the model for", std::to_string(code));
  return {};
}

Model Run(std::string_view s) {
  Model m;
  std::size_t pos = 0;
  for (;;) {
    auto error = [&](int code, const std::string& method) {
      m.answers.push_back({code, method == "HEAD", method == "HEAD" ? "" : StatusPage(code)});
    };
    const std::size_t end = s.find("\r\n\r\n", pos);
    if (end == std::string_view::npos) {
      if (s.size() - pos > kMaxHead) error(431, "");
      return m;
    }
    if (end - pos > kMaxHead) return error(431, ""), m;
    std::string_view head = s.substr(pos, end - pos);
    pos = end + 4;
    std::string_view line = head.substr(0, head.find("\r\n"));
    head = line.size() == head.size() ? std::string_view() : head.substr(line.size() + 2);

    Seen r;
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
      std::size_t sp = line.find(' ', at);
      parts.push_back(line.substr(at, sp == std::string_view::npos ? sp : sp - at));
      if (sp == std::string_view::npos) break;
      at = sp + 1;
    }
    if (parts.size() != 3) return error(400, ""), m;
    r.method = parts[0];
    r.target = parts[1];
    r.version = parts[2];
    if (!IsToken(r.method)) return error(400, r.method), m;
    if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0")
      return error(r.version.starts_with("HTTP/") ? 505 : 400, r.method), m;
    std::string_view target = r.target;
    if (target.starts_with("http://")) {
      std::size_t slash = target.find('/', 7);
      target = slash == std::string_view::npos ? "/" : target.substr(slash);
    }
    if (!target.starts_with("/")) return error(400, r.method), m;
    std::size_t q = target.find('?');
    auto path = Unescape(target.substr(0, q));
    if (!path || path->find('\0') != std::string::npos) return error(400, r.method), m;
    r.path = *path;
    if (q != std::string_view::npos) r.query = target.substr(q + 1);
    while (!head.empty()) {
      std::size_t e = head.find("\r\n");
      std::string_view field = head.substr(0, e);
      head = e == std::string_view::npos ? std::string_view() : head.substr(e + 2);
      std::size_t colon = field.find(':');
      if (colon == std::string_view::npos || !IsToken(field.substr(0, colon)))
        return error(400, r.method), m;
      std::string_view value = field.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      r.headers.emplace_back(field.substr(0, colon), value);
    }
    if (Field(r, "Transfer-Encoding")) return error(501, r.method), m;
    std::size_t length = 0;
    if (const std::string* v = Field(r, "Content-Length")) {
      if (v->empty() || v->size() > 18 || v->find_first_not_of("0123456789") != std::string::npos)
        return error(400, r.method), m;
      length = std::stoull(*v);
    }
    if (length > kMaxBody) return error(413, r.method), m;
    if (const std::string* e = Field(r, "Expect");
        e && length > 0 && Lower(*e).find("100-continue") != std::string::npos)
      m.answers.push_back({100, false, ""});
    if (s.size() - pos < length) return m;
    r.body = s.substr(pos, length);
    pos += length;
    bool keepAlive = r.version == "HTTP/1.1";
    if (const std::string* c = Field(r, "Connection");
        c && Lower(*c).find("close") != std::string::npos)
      keepAlive = false;
    m.answers.push_back({200, r.method == "HEAD", r.method == "HEAD" ? "" : r.path});
    m.requests.push_back(std::move(r));
    if (!keepAlive) return m;
  }
}

// Splits the response stream into answers; a body is read by its Content-Length unless the
// answer is to a HEAD request (as the model says), an interim answer has none.
std::vector<Answer> ReadAnswers(std::string_view s, const std::vector<Answer>& expected) {
  std::vector<Answer> got;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t end = s.find("\r\n\r\n", pos);
    if (end == std::string_view::npos) Fail("a response head without its end");
    std::string_view head = s.substr(pos, end - pos);
    pos = end + 4;
    if (!head.starts_with("HTTP/1.1 ") || head.size() < 12) Fail("a bad status line");
    Answer a{std::stoi(std::string(head.substr(9, 3))), false, ""};
    if (a.status == 100) {
      if (head != "HTTP/1.1 100 Continue") Fail("a bad interim response");
      got.push_back(a);
      continue;
    }
    const std::size_t at = head.find("\r\nContent-Length: ");
    if (at == std::string_view::npos) Fail("a response without Content-Length");
    const std::size_t length = std::stoull(std::string(head.substr(at + 18)));
    a.head = got.size() < expected.size() && expected[got.size()].head;
    if (!a.head) {
      if (s.size() - pos < length) Fail("a response body cut short");
      a.body = s.substr(pos, length);
      pos += length;
    }
    got.push_back(a);
  }
  return got;
}

void SendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;  // libFuzzer's timer signal
    if (k <= 0) Fail("send failed");
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Server& server = TheServer();
  BaseThreads();
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = stream.size() * data[0] / 256;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    pollfd p{fd, POLLOUT, 0};
    if (errno != EINTR || ::poll(&p, 1, 5000) != 1) Fail("cannot reach the server");
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SendAll(fd, stream.data(), cut);
  SendAll(fd, stream.data() + cut, stream.size() - cut);
  ::shutdown(fd, SHUT_WR);
  std::string back;
  char chunk[8192];
  for (;;) {
    ssize_t k = ::recv(fd, chunk, sizeof chunk, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) Fail("receive failed", std::strerror(errno));
    if (k == 0) break;
    back.append(chunk, static_cast<std::size_t>(k));
  }
  ::close(fd);
  AwaitConnectionEnd();

  const Model want = Run(stream);
  if (server.recorder->Take() != want.requests) Fail("the requests differ from the model");
  const auto got = ReadAnswers(back, want.answers);
  if (got.size() != want.answers.size()) Fail("the number of responses differs from the model");
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i].status != want.answers[i].status || got[i].body != want.answers[i].body)
      Fail("a response differs from the model", std::to_string(i));
  return 0;
}
