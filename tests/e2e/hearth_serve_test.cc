// hearth-serve as a separate process: its first line, files, ranges, path confinement, every
// fault kind, its request log and its clean stop.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "hearth-serve/byte_range.h"
#include "hearth-serve/decimal.h"
#include "hearth-serve/faults.h"
#include "hearth/util/common_hash.h"

// Starts the server binary as a child process, learns its port from the first line on stdout and
// talks to it over loopback, through libcurl or raw sockets. One group of tests shares a single
// server with faults set on certain paths; the others start their own, because their options act
// on the whole process. A test has to read the first line before it can build a URL, and stops the
// server before reading its log, so that the log is complete. The parsers for numbers, faults and
// byte ranges are also called directly, without a process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using hearth::e2e::ReadFile;
using hearth::e2e::WriteFile;

// The server binary running with some arguments; stdout is a pipe, stderr a log file. A
// `launcher` (a command and its arguments) runs the binary in its place, e.g. under limits.
class ServeProcess {
 public:
  // If the pipe or the spawn fails, pid_ stays or becomes -1; FirstLine then answers nullopt and
  // Stop answers -1, so callers see the failure there.
  ServeProcess(const std::vector<std::string>& args, const fs::path& log,
               const std::vector<std::string>& launcher = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added, so the write end must be
    // copied onto stdout before the original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = launcher;
    all.push_back(HEARTH_SERVE_BIN);
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings in `all`, which must therefore be complete before this
    // loop and stay alive until the spawn returns.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The "p" variant searches PATH, which lets a launcher be given by its bare name. The pid is
    // reset on failure because its value is then unspecified.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Only the read end is kept. With the parent's write end closed, a child that exits without
    // printing makes the read return 0 at once instead of running into the time-out.
    stdout_ = out[0];
  }

  ~ServeProcess() {
    // Reached with a live child when a test returns early, for instance on a failed ASSERT. Stop
    // also reaps it, so no zombie remains.
    if (pid_ > 0) Stop(SIGKILL);
    if (stdout_ >= 0) ::close(stdout_);
  }

  // The first line on stdout, or nullopt if none comes (a hang guard, not a timing check).
  std::optional<std::string> FirstLine() {
    std::string line;
    while (pid_ > 0) {
      pollfd p{stdout_, POLLIN, 0};
      // The limit of 30 seconds applies to each byte, since the line is read one character at a
      // time; nothing past the newline is consumed.
      if (::poll(&p, 1, 30000) <= 0) return std::nullopt;
      char c;
      // End of file before a newline counts as no line, and any partial text is dropped.
      if (::read(stdout_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

  // Sends `signal` and answers the wait status.
  int Stop(int signal = SIGTERM) {
    // Answers the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS; 0 means a
    // normal exit with code 0. Signal 0 delivers nothing, so the call then just waits for the
    // child to end by itself.
    int status = -1;
    if (pid_ <= 0) return status;
    ::kill(pid_, signal);
    ::waitpid(pid_, &status, 0);
    // Once reaped, the pid may be reused by another process; clearing it keeps a second Stop or
    // the destructor from signalling a stranger.
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
};

// The transfer's outcome and the HTTP status are separate: a response cut short has code 200 but
// result CURLE_PARTIAL_FILE, and the body keeps the bytes that did arrive.
struct Fetched {
  CURLcode result = CURLE_OK;
  long code = 0;
  std::string body;
  std::string headers;
};

// Serves both the body and the header callback. Returning anything but the full byte count would
// make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Fetched Fetch(const std::string& url, const std::string& range = "", long timeoutMs = 0,
              bool head = false, const std::string* post = nullptr,
              const std::vector<std::string>& extraHeaders = {}) {
  Fetched f;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : extraHeaders) headers = curl_slist_append(headers, h.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Without this libcurl resolves "/../" itself before sending, and the confinement tests would
  // never put such a path to the server.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f.headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl adds the "bytes=" unit itself, so callers pass only the part after it, such as
  // "100-199".
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (timeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // Turns the request into a POST. libcurl keeps the pointer and does not copy the data, so the
  // caller's string must live until the transfer is over; the length is taken up to the first NUL.
  if (post) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->c_str());
  f.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.code);
  curl_easy_cleanup(curl);
  // The handle refers to this list during the transfer, so it is freed only afterwards. A null
  // list is accepted.
  curl_slist_free_all(headers);
  return f;
}

// The value of header `name` in a response's header text; empty when absent.
std::string HeaderValue(const std::string& headers, const std::string& name) {
  // The leading line break ties the match to the start of a header line, so a longer name with the
  // same ending is not taken. The first header is found too, since the status line stands before
  // it. Case must match.
  const std::string key = "\r\n" + name + ": ";
  auto at = headers.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return headers.substr(at, headers.find("\r\n", at) - at);
}

class HearthServe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::path(::testing::TempDir()) / ("hearth_serve_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The fixed seed gives the same bytes on every run. The size, 100 * 1024 = 102400, is the
    // number that the length and range tests spell out.
    std::mt19937 random(11);
    data_ = new std::string(100 * 1024, '\0');
    for (auto& c : *data_) c = static_cast<char>(random());
    const fs::path root = dir_ / "root";
    WriteFile(root / "hello.txt", "hello, serve\n");
    WriteFile(root / "Android" / "data.bin", *data_);
    // Faults are tied to paths, so each gets its own copy of the data and /Android/data.bin stays
    // free of them.
    for (auto name : {"stall.bin", "cut.bin", "corrupt.bin", "status.bin", "twice.bin"})
      WriteFile(root / name, *data_);
    WriteFile(root / "empty.bin", "");
    WriteFile(dir_ / "outside" / "secret.txt", "secret\n");
    fs::create_symlink(dir_ / "outside" / "secret.txt", root / "escape.txt");
    fs::create_symlink(dir_ / "outside", root / "escape-dir");
    fs::create_symlink("hello.txt", root / "alias.txt");

    // Port 0 asks for a free port, so parallel runs do not collide. One fault is given as
    // "--fault=..." so that the joined form of an option is exercised as well.
    server_ =
        new ServeProcess({"--root", root.string(), "--port", "0", "--fault", "stall:/stall.bin",
                          "--fault", "cut:/cut.bin:1000", "--fault", "corrupt:/corrupt.bin",
                          "--fault=status:/status.bin:503", "--fault", "cut:/twice.bin:10:2"},
                         dir_ / "serve.log");
    auto line = server_->FirstLine();
    ASSERT_TRUE(line) << ReadFile(dir_ / "serve.log");
    firstLine_ = new std::string(*line);
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_TRUE(line->starts_with(prefix)) << *line;
    base_ = new std::string("http://127.0.0.1:" + line->substr(prefix.size()));
  }

  static void TearDownTestSuite() {
    if (server_) {
      // The raw wait status is compared, so this demands a normal exit with code 0; death by the
      // SIGTERM itself would fail it.
      EXPECT_EQ(server_->Stop(), 0);
    }
    delete server_;
    delete data_;
    delete base_;
    delete firstLine_;
    fs::remove_all(dir_);
  }

  static std::string Url(std::string_view path) { return *base_ + std::string(path); }

  static inline fs::path dir_;
  static inline std::string* data_ = nullptr;
  static inline std::string* base_ = nullptr;
  static inline std::string* firstLine_ = nullptr;
  static inline ServeProcess* server_ = nullptr;
};

TEST_F(HearthServe, FirstLineNamesAPickedPort) {
  // The last colon is the one before the port; the one after "http" comes earlier.
  const std::string port = base_->substr(base_->rfind(':') + 1);
  ASSERT_FALSE(port.empty());
  EXPECT_NE(std::stoi(port), 0);
  EXPECT_EQ(*firstLine_, "listening on " + *base_);
}

TEST_F(HearthServe, ServesWholeFilesAndHeads) {
  auto hello = Fetch(Url("/hello.txt"));
  EXPECT_EQ(hello.result, CURLE_OK);
  EXPECT_EQ(hello.code, 200);
  EXPECT_EQ(hello.body, "hello, serve\n");

  auto data = Fetch(Url("/Android/data.bin"));
  EXPECT_EQ(data.code, 200);
  EXPECT_EQ(data.body, *data_);
  EXPECT_NE(data.headers.find("Accept-Ranges: bytes"), std::string::npos);

  auto head = Fetch(Url("/Android/data.bin"), "", 0, true);
  EXPECT_EQ(head.code, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_NE(head.headers.find("Content-Length: 102400"), std::string::npos);

  // "%64" is the letter d, so this names /Android/data.bin once decoded.
  auto spaced = Fetch(Url("/Android/%64ata.bin"));
  EXPECT_EQ(spaced.code, 200);
  EXPECT_EQ(spaced.body, *data_);

  auto empty = Fetch(Url("/empty.bin"));
  EXPECT_EQ(empty.code, 200);
  EXPECT_EQ(empty.body, "");
}

TEST_F(HearthServe, ServesByteRanges) {
  struct Case {
    std::string range;
    std::size_t first, count;
  };
  // Against 102400 bytes, "-10" means the last ten and starts at 102390. An end past the file is
  // clamped, so "102300-999999" gives 100 bytes, and a suffix longer than the file gives all of
  // it, still as a 206.
  const Case cases[] = {
      {"100-199", 100, 100},          {"102000-", 102000, 400}, {"-10", 102390, 10},
      {"102300-999999", 102300, 100}, {"-999999", 0, 102400},
  };
  for (const auto& c : cases) {
    auto f = Fetch(Url("/Android/data.bin"), c.range);
    EXPECT_EQ(f.result, CURLE_OK) << c.range;
    EXPECT_EQ(f.code, 206) << c.range;
    EXPECT_EQ(f.body, data_->substr(c.first, c.count)) << c.range;
    // The last position is inclusive: first 100 and count 100 give "100-199/102400".
    const std::string expected = "Content-Range: bytes " + std::to_string(c.first) + "-" +
                                 std::to_string(c.first + c.count - 1) + "/102400";
    EXPECT_NE(f.headers.find(expected), std::string::npos) << c.range << "\n" << f.headers;
  }
}

// A resumed download names the version it has the first bytes of; only that version is
// served in part, anything else whole, so old and new bytes are never spliced.
TEST_F(HearthServe, IfRangeServesAPartOnlyOfTheSameVersion) {
  const fs::path file = dir_ / "root/changing.bin";
  WriteFile(file, std::string(1000, 'a'));
  auto first = Fetch(Url("/changing.bin"));
  const std::string etag = HeaderValue(first.headers, "ETag");
  const std::string date = HeaderValue(first.headers, "Last-Modified");
  ASSERT_TRUE(etag.starts_with('"') && etag.ends_with('"')) << first.headers;
  ASSERT_TRUE(date.ends_with(" GMT")) << first.headers;
  // Only the exact tag or date earns the part. A weak form of the same tag does not count as a
  // match, nor does an older date.
  struct Case {
    std::string ifRange;
    long code;
  } cases[] = {
      {etag, 206},
      {date, 206},
      {"\"other\"", 200},
      {"W/" + etag, 200},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 200},
  };
  for (const auto& c : cases) {
    auto f = Fetch(Url("/changing.bin"), "990-", 0, false, nullptr, {"If-Range: " + c.ifRange});
    EXPECT_EQ(f.code, c.code) << c.ifRange;
    // "990-" of 1000 bytes leaves positions 990 to 999, ten bytes; otherwise the whole file must
    // come.
    EXPECT_EQ(f.body.size(), c.code == 206 ? 10u : 1000u) << c.ifRange;
  }
  // The same length written again later is another version: the old tag gets it whole.
  const auto written = fs::last_write_time(file);
  WriteFile(file, std::string(1000, 'b'));
  // HTTP dates count whole seconds, so a rewrite within the same second could carry the old date.
  // Moving the time two seconds on makes the two versions differ for certain.
  fs::last_write_time(file, written + std::chrono::seconds(2));
  for (const std::string& stale : {etag, date}) {
    auto f = Fetch(Url("/changing.bin"), "990-", 0, false, nullptr, {"If-Range: " + stale});
    EXPECT_EQ(f.code, 200) << stale;
    EXPECT_EQ(f.body, std::string(1000, 'b')) << stale;
  }
  EXPECT_NE(HeaderValue(Fetch(Url("/changing.bin")).headers, "ETag"), etag);
}

TEST_F(HearthServe, RangePastTheEndIs416) {
  // Positions run from 0 to 102399, so 102400 is the first one past the end; "-0" asks for the
  // last zero bytes, which no part can satisfy.
  for (std::string range : {"102400-", "200000-300000", "-0"}) {
    auto f = Fetch(Url("/Android/data.bin"), range);
    EXPECT_EQ(f.code, 416) << range;
    EXPECT_NE(f.headers.find("Content-Range: bytes */102400"), std::string::npos) << range;
  }
  // An empty file has no position 0, so even the range that fits every other file fails here.
  EXPECT_EQ(Fetch(Url("/empty.bin"), "0-").code, 416);
}

TEST_F(HearthServe, MissingAndOutsidePathsAre404) {
  // The paths cover directories, climbing by "..", the same dots percent-encoded, links to the
  // outside, and a doubled slash that must not turn into an absolute path.
  for (std::string path : {"/missing.bin", "/Android/", "/Android", "/../outside/secret.txt",
                           "/Android/../../outside/secret.txt", "/%2e%2e/outside/secret.txt",
                           "/escape.txt", "/escape-dir/secret.txt", "//etc/passwd"}) {
    auto f = Fetch(Url(path));
    EXPECT_EQ(f.code, 404) << path;
    EXPECT_EQ(f.body.find("secret"), std::string::npos) << path;
  }
  // A link that stays inside still works, so the 404s above for links come from where they lead
  // and not from their being links.
  auto alias = Fetch(Url("/alias.txt"));
  EXPECT_EQ(alias.code, 200);
  EXPECT_EQ(alias.body, "hello, serve\n");
}

TEST_F(HearthServe, StallSendsHeadersThenNothing) {
  // The stalled transfer ends only through the client's 500 ms limit. Code 200 proves that the
  // headers arrived before it.
  auto f = Fetch(Url("/stall.bin"), "", 500);
  EXPECT_EQ(f.result, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(f.code, 200);
  EXPECT_EQ(f.body, "");
  // The server goes on serving after the client gave up.
  EXPECT_EQ(Fetch(Url("/hello.txt")).code, 200);
}

TEST_F(HearthServe, CutClosesAfterTheGivenBytes) {
  auto f = Fetch(Url("/cut.bin"));
  // The headers announce more than the 1000 bytes that come before the close, which is how the
  // client can tell that the body is incomplete.
  EXPECT_EQ(f.result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(f.code, 200);
  EXPECT_EQ(f.body, data_->substr(0, 1000));
}

TEST_F(HearthServe, CorruptInvertsEveryByte) {
  auto f = Fetch(Url("/corrupt.bin"));
  EXPECT_EQ(f.result, CURLE_OK);
  // Must be an ASSERT: the loop below indexes the original data by the received size. The cast
  // there matters where char is unsigned: ~0x0f is the int -16, while the stored byte reads as
  // 240.
  ASSERT_EQ(f.body.size(), data_->size());
  for (std::size_t i = 0; i < f.body.size(); ++i)
    ASSERT_EQ(static_cast<char>(~f.body[i]), (*data_)[i]) << i;
}

TEST_F(HearthServe, StatusAnswersTheGivenCode) {
  auto f = Fetch(Url("/status.bin"));
  EXPECT_EQ(f.code, 503);
  EXPECT_NE(f.headers.find("HTTP/1.1 503 Service Unavailable"), std::string::npos);
}

TEST_F(HearthServe, CountedFaultAppliesToTheFirstRequestsOnly) {
  // The count lives in the shared server and is used up here, so another test asking for
  // /twice.bin first would break this one.
  for (int i = 0; i < 2; ++i) {
    auto f = Fetch(Url("/twice.bin"));
    EXPECT_EQ(f.result, CURLE_PARTIAL_FILE) << i;
    EXPECT_EQ(f.body, data_->substr(0, 10)) << i;
  }
  auto third = Fetch(Url("/twice.bin"));
  EXPECT_EQ(third.result, CURLE_OK);
  EXPECT_EQ(third.body, *data_);
}

TEST(HearthServeProcess, SlowServerDeliversWholeBodiesAndLogsEachRequest) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("hearth_serve_slow_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::string body(30000, 'z');
  WriteFile(dir / "root" / "a.bin", body);
  ServeProcess server({"--root", (dir / "root").string(), "--slow", "100000"}, dir / "serve.log");
  auto line = server.FirstLine();
  ASSERT_TRUE(line);
  const std::string base = "http://127.0.0.1:" + line->substr(line->rfind(':') + 1);
  auto f = Fetch(base + "/a.bin");
  EXPECT_EQ(f.result, CURLE_OK);
  EXPECT_EQ(f.body, body);
  EXPECT_EQ(Fetch(base + "/nope").code, 404);

  // Waits for the process to end, so the log read below is complete. SIGINT must lead to the same
  // clean exit as the SIGTERM used elsewhere.
  const int status = server.Stop(SIGINT);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = ReadFile(dir / "serve.log");
  // The line holds method, path, status and body size. The newline in the pattern makes sure that
  // nothing follows the size; for the 404 the size is left open.
  EXPECT_NE(log.find("GET /a.bin 200 30000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /nope 404 "), std::string::npos) << log;
  fs::remove_all(dir);
}

// A raw loopback connection that has sent `text`; -1 when it cannot connect.
int OpenAndSend(std::uint16_t port, const std::string& text) {
  // On success the caller owns the descriptor and must close it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // MSG_NOSIGNAL turns a connection already closed by the server into an error return; without it
  // SIGPIPE could kill the test process. A partial send counts as failure too.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(HearthServeProcess, SlowHeadsNeitherHoldTheServerNorLockOthersOut) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("hearth_serve_heads_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  WriteFile(dir / "root" / "a.txt", "fine\n");
  ServeProcess server(
      {"--root", (dir / "root").string(), "--max-connections", "2", "--header-timeout", "400"},
      dir / "serve.log");
  auto line = server.FirstLine();
  ASSERT_TRUE(line);
  const std::string portText = line->substr(line->rfind(':') + 1);
  const auto port = static_cast<std::uint16_t>(std::stoi(portText));
  std::vector<int> slow;
  // The text lacks the blank line that ends a request head, so both connections stay unfinished
  // and together fill the cap of 2.
  for (int i = 0; i < 2; ++i) slow.push_back(OpenAndSend(port, "GET /a.txt HTTP/1.1\r\n"));
  for (int i = 0; i < 3; ++i) {
    auto f = Fetch("http://127.0.0.1:" + portText + "/a.txt");
    EXPECT_EQ(f.code, 200) << i;
    EXPECT_EQ(f.body, "fine\n");
  }
  // Every slow head ends: closed to make room, or answered 408 after its time-out.
  for (int fd : slow) {
    ASSERT_GE(fd, 0);
    std::string reply;
    char chunk[1024];
    // Collects what the server sent until it closes the connection; a reset ends the loop as well.
    // The 10 second poll only keeps a silent connection from hanging the test.
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) break;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      reply.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(reply.empty() || reply.starts_with("HTTP/1.1 408")) << reply;
    ::close(fd);
  }
  EXPECT_EQ(WEXITSTATUS(server.Stop(SIGINT)), 0);
  fs::remove_all(dir);
}

TEST(HearthServeProcess, TheConnectionCapFollowsTheDescriptorLimitWithoutA503) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("hearth_serve_fds_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  WriteFile(dir / "root" / "a.txt", "fine\n");
  // 200 descriptors leave room for a few dozen connections; 100 clients hold half a head each.
  ServeProcess server({"--root", (dir / "root").string(), "--header-timeout", "60000"},
                      dir / "serve.log", {"prlimit", "--nofile=200:200"});
  auto line = server.FirstLine();
  ASSERT_TRUE(line);
  const std::string portText = line->substr(line->rfind(':') + 1);
  const auto port = static_cast<std::uint16_t>(std::stoi(portText));
  std::vector<int> held;
  // No head is ever finished, so each connection goes on holding a descriptor in the server until
  // one side closes it.
  for (int i = 0; i < 100; ++i) held.push_back(OpenAndSend(port, "GET /a.txt HTTP/1.1\r\n"));
  // Ordinary clients are still served meanwhile.
  for (int i = 0; i < 3; ++i) {
    auto f = Fetch("http://127.0.0.1:" + portText + "/a.txt");
    EXPECT_EQ(f.code, 200) << i;
    EXPECT_EQ(f.body, "fine\n");
  }
  // Room was made by closing the longest waiting without an answer; none got a 503.
  int closed = 0;
  for (int fd : held) {
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;  // still held
    char c;
    // Readable must mean closed or reset here; a single byte received would be the start of an
    // answer such as a 503.
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    ++closed;
  }
  EXPECT_GT(closed, 0);
  // Some must still be waiting: the header time-out of 60000 ms is far off, so the server has
  // closed only those whose place it needed.
  EXPECT_LT(closed, 100);
  for (int fd : held) ::close(fd);
  EXPECT_EQ(WEXITSTATUS(server.Stop(SIGINT)), 0);
  fs::remove_all(dir);
}

TEST(HearthServeProcess, LatencyHoldsEveryAnswerBack) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("hearth_serve_latency_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  WriteFile(dir / "root" / "a.bin", "abc");
  ServeProcess server({"--root", (dir / "root").string(), "--latency", "150"}, dir / "serve.log");
  auto line = server.FirstLine();
  ASSERT_TRUE(line);
  const std::string base = "http://127.0.0.1:" + line->substr(line->rfind(':') + 1);
  // A found file and a missing one are both tried, since the delay has to cover error answers too.
  for (const char* path : {"/a.bin", "/nope"}) {
    const auto start = std::chrono::steady_clock::now();
    auto f = Fetch(base + path);
    // Only a lower bound is checked, so a slow machine cannot fail it, and the steady clock is not
    // moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << path;
    EXPECT_EQ(f.code, std::string_view(path) == "/a.bin" ? 200 : 404) << path;
  }
  const int status = server.Stop(SIGINT);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fs::remove_all(dir);
}

TEST(HearthServeProcess, BadOptionsExitWithAReason) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("hearth_serve_bad_" + std::to_string(::getpid()));
  // No served file is written in this test, so the directory for the log has to be made
  // explicitly.
  fs::create_directories(dir);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--port", "0"}, "--root DIR or --central REPLY.json is required"},
      {{"--root", dir.string(), "--fault", "melt:/a"}, "unknown fault kind"},
      {{"--root", dir.string(), "--port", "70000"}, "not a port number"},
      {{"--root", dir.string(), "--latency", "soon"}, "not a latency in milliseconds"},
      {{"--root", dir.string(), "--colour"}, "unknown option '--colour'"},
      {{"--root", dir.string(), "--header-timeout", "0"}, "not a time-out in milliseconds"},
      {{"--root", dir.string(), "--idle-timeout", "x"}, "not a time-out in milliseconds"},
      {{"--root", dir.string(), "--max-connections", "0"}, "not a connection count"},
  };
  for (const auto& c : cases) {
    ServeProcess server(c.args, dir / "err.log");
    // The refused process exits without a line, its end of the pipe closes, and the read ends at
    // once with nullopt.
    EXPECT_FALSE(server.FirstLine());
    // Signal 0 only waits, so the status is the program's own exit and not the effect of a signal.
    int status = server.Stop(0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The log is truncated at every start, so the message found belongs to this case and not to an
    // earlier one.
    EXPECT_NE(ReadFile(dir / "err.log").find(c.message), std::string::npos) << c.message;
  }
  fs::remove_all(dir);
}

// The one number reader behind every option, fault count, Content-Length and byte range.
TEST(DecimalSyntax, TakesPlainDigitsUpToEighteenOnly) {
  // Leading zeros are accepted and do not mean octal. Any 18 digits fit in 64 bits, so the limit
  // on length also rules out overflow. A missing value is distinct from zero.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"007", 7},
      {"65535", 65535},
      {"999999999999999999", 999999999999999999ULL},
      {"1000000000000000000", std::nullopt},  // 19 digits: refused before it could overflow
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(hearth::serve::ParseDecimal(text), value) << '"' << text << '"';
}

TEST(FaultSyntax, ParsesEveryKindWithOptionalCount) {
  using Kind = hearth::serve::FaultSpec::Kind;
  struct Case {
    std::string text;
    Kind kind;
    std::string path;
    std::uint64_t bytes;
    int code;
    // Holds nullopt when the text gives no count; that differs from zero, which is refused as a
    // count.
    std::optional<std::uint64_t> count;
  };
  // Numbers are taken from the end, because a path may hold colons: "status:/a:b:503" gives path
  // "/a:b" and code 503. In "cut:/a.bin:1000:2" the bytes are 1000 and the count 2.
  const Case cases[] = {
      {"stall:/Android/ver", Kind::Stall, "/Android/ver", 0, 0, std::nullopt},
      {"stall:/a:3", Kind::Stall, "/a", 0, 0, 3},
      {"cut:/a.bin:1000", Kind::Cut, "/a.bin", 1000, 0, std::nullopt},
      {"cut:/a.bin:1000:2", Kind::Cut, "/a.bin", 1000, 0, 2},
      {"cut:/a.bin:0", Kind::Cut, "/a.bin", 0, 0, std::nullopt},
      {"corrupt:/x/y.kiln3d", Kind::Corrupt, "/x/y.kiln3d", 0, 0, std::nullopt},
      {"status:/v:404", Kind::Status, "/v", 0, 404, std::nullopt},
      {"status:/v:500:1", Kind::Status, "/v", 0, 500, 1},
      {"status:/a:b:503", Kind::Status, "/a:b", 0, 503, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    auto fault = hearth::serve::ParseFault(c.text, error);
    ASSERT_TRUE(fault) << c.text << ": " << error;
    EXPECT_EQ(fault->kind, c.kind) << c.text;
    EXPECT_EQ(fault->path, c.path) << c.text;
    EXPECT_EQ(fault->bytes, c.bytes) << c.text;
    EXPECT_EQ(fault->code, c.code) << c.text;
    EXPECT_EQ(fault->count, c.count) << c.text;
  }
  // Codes 99 and 600 lie just outside the accepted range. A cut after 0 bytes is valid above, but
  // a count of 0 is not. Every refusal must also fill in the reason.
  for (std::string bad : {"", "stall", "stall:", "stall:relative", "cut:/a", "status:/a",
                          "status:/a:99", "status:/a:600", "cut:/a:10:0", "drop:/a"}) {
    std::string error;
    EXPECT_FALSE(hearth::serve::ParseFault(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(ByteRangeHeader, ResolvesAgainstTheSize) {
  using Kind = hearth::serve::ByteRange::Kind;
  struct Case {
    std::string header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first, last;
  };
  // Both ends are inclusive. With size 10, "-3" gives 10 - 3 = 7 to 9, "-30" is clamped to start
  // at 0, and "2-50" ends at 9. A reversed range, several ranges or another unit give None, which
  // is kept apart from a well-formed range that lies outside the file.
  const Case cases[] = {
      {"bytes=0-", 10, Kind::Satisfiable, 0, 9},    {"bytes=2-5", 10, Kind::Satisfiable, 2, 5},
      {"bytes=2-50", 10, Kind::Satisfiable, 2, 9},  {"bytes=-3", 10, Kind::Satisfiable, 7, 9},
      {"bytes=-30", 10, Kind::Satisfiable, 0, 9},   {"Bytes = 1-1", 10, Kind::Satisfiable, 1, 1},
      {"bytes=10-", 10, Kind::Unsatisfiable, 0, 0}, {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},   {"bytes=5-2", 10, Kind::None, 0, 0},
      {"bytes=1-2,4-5", 10, Kind::None, 0, 0},      {"items=1-2", 10, Kind::None, 0, 0},
      {"bytes=x-", 10, Kind::None, 0, 0},           {"bytes=-", 10, Kind::None, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = hearth::serve::ParseByteRange(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // The positions carry no meaning for the other kinds, so they are compared only here.
    if (c.kind == Kind::Satisfiable) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

}  // namespace

namespace {

// Percent-encodes a value for a form body, so that characters such as "&" or "+" in it are not
// read as form syntax. libcurl allocates the result, which must go back through curl_free.
std::string Escaped(const std::string& text) {
  char* e = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string out = e;
  curl_free(e);
  return out;
}

TEST(HearthServeProcess, CentralServerAnswersPlainAndWrappedRequests) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("hearth_serve_central_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string reply = R"({"cdn_url":"http://127.0.0.1:1/","is_ts":0,"openBugly":1})";
  WriteFile(dir / "reply.json", reply);
  ServeProcess server({"--central", (dir / "reply.json").string()}, dir / "serve.log");
  auto line = server.FirstLine();
  ASSERT_TRUE(line) << ReadFile(dir / "serve.log");
  const std::string url =
      "http://127.0.0.1:" + line->substr(line->rfind(':') + 1) + "/connector/client";

  std::string plain = "func=baseClientConfig&package=7&v=1.5.0";
  auto f = Fetch(url, "", 0, false, &plain);
  EXPECT_EQ(f.code, 200);
  EXPECT_EQ(f.body, reply);

  // As used here, GetCommonHash is reversible: false wraps the text and true unwraps it. The
  // wrapped text is then escaped as one form field.
  std::string wrapped =
      "signstr=" +
      Escaped(hearth::GetCommonHash(R"({"func":"baseClientConfig","package":"7","v":"2"})", false));
  f = Fetch(url, "", 0, false, &wrapped);
  EXPECT_EQ(f.code, 200);
  // The reply is this prefix, the wrapped text, then a closing quote and brace; the "- 2" below
  // drops those last two characters.
  const std::string prefix = R"({"signstr":")";
  ASSERT_TRUE(f.body.starts_with(prefix)) << f.body;
  EXPECT_EQ(
      hearth::GetCommonHash(f.body.substr(prefix.size(), f.body.size() - prefix.size() - 2), true),
      reply);

  // A signstr nested 300,000 levels deep once overflowed the parser's stack and killed the
  // server; it is a bad request like any other, and the server goes on answering.
  const std::string deep =
      "signstr=" +
      Escaped(hearth::GetCommonHash(std::string(300'000, '[') + std::string(300'000, ']'), false));
  // Covers a wrong func, a missing one, a signstr that does not unwrap to a request, and the deep
  // one. The message is cut to 40 characters because the deep body is huge.
  for (std::string bad : {std::string("func=other&package=7"), std::string("package=7"),
                          std::string("signstr=garbage"), deep})
    EXPECT_EQ(Fetch(url, "", 0, false, &bad).code, 400) << bad.substr(0, 40);
  // A normal request after the bad ones shows that the same process is still alive and answering.
  EXPECT_EQ(Fetch(url, "", 0, false, &plain).code, 200);
  EXPECT_EQ(Fetch(url).code, 405) << "GET is not the exchange";

  EXPECT_EQ(server.Stop(), 0);
  const std::string log = ReadFile(dir / "serve.log");
  EXPECT_NE(log.find("central: func=baseClientConfig package=7 v=1.5.0\n"), std::string::npos)
      << log;
  // The outer parentheses belong to the raw string syntax; the inner pair is part of the text
  // looked for in the log.
  EXPECT_NE(log.find(R"((unwrapped: {"func":"baseClientConfig","package":"7","v":"2"}))"),
            std::string::npos)
      << log.substr(0, 2000);
  // Nesting is allowed to 1000 levels. Offset 1000, counted from zero, is the 1001st bracket, the
  // same place that the reply file's message below calls column 1001, counted from one.
  EXPECT_NE(log.find("(signstr is not JSON: nesting too deep (offset 1000))"), std::string::npos);

  // A reply file as deep is refused at start, with the reason.
  WriteFile(dir / "deep.json", std::string(300'000, '[') + std::string(300'000, ']'));
  ServeProcess refused({"--central", (dir / "deep.json").string()}, dir / "refused.log");
  // The file is checked before the server announces itself, so no first line may appear.
  EXPECT_FALSE(refused.FirstLine());
  EXPECT_NE(refused.Stop(), 0);
  EXPECT_NE(
      ReadFile(dir / "refused.log").find("is not JSON: line 1, column 1001: nesting too deep"),
      std::string::npos)
      << ReadFile(dir / "refused.log");
  fs::remove_all(dir);
}

}  // namespace
