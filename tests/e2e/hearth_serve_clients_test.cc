// The HTTP server against clients that misbehave, in process: slow request heads, a full house
// of them, and conflicting body lengths.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hearth-serve/http_server.h"

namespace {

using hearth::serve::HttpRequest;
using hearth::serve::HttpResponse;
using hearth::serve::HttpServer;
using hearth::serve::HttpServerConfig;

// Answers every request with "got:" and its body.
class EchoBody final : public hearth::serve::HttpHandler {
 public:
  bool Handle(const HttpRequest& request, HttpResponse& response) override {
    response.body = "got:" + request.body;
    return true;
  }
};

// Answers every request with the whole of one file, sent from the descriptor.
class WholeFile final : public hearth::serve::HttpHandler {
 public:
  explicit WholeFile(std::string path) : path_(std::move(path)) {}
  bool Handle(const HttpRequest&, HttpResponse& response) override {
    response.file = hearth::UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    response.length = std::filesystem::file_size(path_);
    return true;
  }

 private:
  std::string path_;
};

class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool Send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Whether bytes (or the end) arrive within `ms`.
  bool Readable(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }
  // Everything until the server closes (or 10 s of silence, a hang guard).
  std::string ReadAll() {
    std::string out;
    char chunk[4096];
    while (Readable(10000)) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Every case runs with a thread per connection (0) and with two event loops.
class HttpServerClients : public ::testing::TestWithParam<std::size_t> {
 protected:
  void Start(HttpServerConfig config) {
    config.eventLoops = GetParam();
    server_ = std::make_unique<HttpServer>(config);
    server_->AddHandler(std::make_shared<EchoBody>());
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
  }

  std::string Request(const std::string& text) {
    Client c(server_->port());
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(c.Send(text));
    return c.ReadAll();
  }

  std::unique_ptr<HttpServer> server_;
};

TEST_P(HttpServerClients, SlowHeadsDoNotLockOrdinaryClientsOut) {
  HttpServerConfig config;
  config.maxConnections = 4;
  Start(config);
  // Every slot is held by a client that sent only part of its head.
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<Client>(server_->port()));
    ASSERT_TRUE(slow.back()->Send("GET /slow HTTP/1.1\r\nHost: x\r\n"));
  }
  for (int i = 0; i < 6; ++i) {
    auto reply = Request("GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << i << ": " << reply;
  }
  // Room was made by closing a slow one, without an answer; the others still wait.
  int closed = 0;
  for (auto& c : slow)
    if (c->Readable(0)) {
      EXPECT_EQ(c->ReadAll(), "");
      ++closed;
    }
  EXPECT_GE(closed, 1);
}

TEST_P(HttpServerClients, HeadTricklingPastItsTimeOutIsAnswered408) {
  HttpServerConfig config;
  config.headerTimeout = std::chrono::milliseconds(300);
  Start(config);
  Client c(server_->port());
  ASSERT_TRUE(c.Send("GET /a HTTP/1.1\r\n"));
  // A line every 50 ms keeps the connection from ever being idle; 200 lines take 10 s.
  int lines = 0;
  while (lines < 200 && !c.Readable(50)) {
    ASSERT_TRUE(c.Send("X-Pad-" + std::to_string(lines) + ": y\r\n"));
    ++lines;
  }
  EXPECT_LT(lines, 200);
  EXPECT_TRUE(c.ReadAll().starts_with("HTTP/1.1 408")) << lines;
}

TEST_P(HttpServerClients, ConflictingContentLengthsAre400AndRepeatsAreAccepted) {
  Start({});
  struct Case {
    std::string lengths;
    std::string status;
  };
  const Case cases[] = {
      {"Content-Length: 5\r\nContent-Length: 50\r\n", "HTTP/1.1 400"},
      {"Content-Length: 50\r\ncontent-length: 5\r\n", "HTTP/1.1 400"},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", "HTTP/1.1 200"},
      {"Content-Length: 5\r\n", "HTTP/1.1 200"},
      {"Content-Length: 5, 5\r\n", "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    auto reply =
        Request("POST /p HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + c.lengths + "\r\nhello");
    EXPECT_TRUE(reply.starts_with(c.status)) << c.lengths << reply;
    if (c.status.ends_with("200")) {
      EXPECT_TRUE(reply.ends_with("got:hello")) << c.lengths << reply;
    }
  }
}

TEST_P(HttpServerClients, ClientsHangingUpInTheMiddleOfAFileLeaveTheServerRunning) {
  // The test process keeps the default SIGPIPE action, as an embedding program may: a write
  // to a connection its client has left must be an error for the server, not the process's end.
  const std::string path = ::testing::TempDir() + "hearth_serve_hangup_" +
                           std::to_string(GetParam()) + "_" + std::to_string(::getpid()) + ".bin";
  std::ofstream(path, std::ios::binary) << std::string(8 << 20, 'f');
  HttpServerConfig config;
  config.eventLoops = GetParam();
  server_ = std::make_unique<HttpServer>(config);
  server_->AddHandler(std::make_shared<WholeFile>(path));
  std::string error;
  ASSERT_TRUE(server_->Start(error)) << error;
  for (int i = 0; i < 20; ++i) {
    Client c(server_->port());
    ASSERT_TRUE(c.Send("GET /f HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(c.Readable(5000));
    char some[512];
    ASSERT_GT(::recv(c.fd(), some, sizeof some, 0), 0);
    if (i % 2 == 0) {  // half of them leave with a reset, half with an orderly close
      linger abort{1, 0};
      ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
  }
  Client last(server_->port());
  ASSERT_TRUE(last.Send("GET /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const std::string reply = last.ReadAll();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 64);
  EXPECT_GT(reply.size(), std::size_t{8 << 20});
  server_.reset();
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, HttpServerClients, ::testing::Values(0, 2), [](const auto& info) {
  return info.param == 0 ? std::string("ThreadPerConnection") : std::string("EventLoops");
});

}  // namespace
