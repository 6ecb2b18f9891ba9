/*
 * Drives WebRequest, its download handlers and the WebRequests pump through whole transfers
 * against a hearth-serve HTTP server running on loopback. For each test the fixture fills a
 * private directory with known files, serves it beside an echo handler, and attaches faults that
 * make chosen paths stall, run on or answer with an error status. A test builds a request,
 * configures it before Send, then pumps until it is done and checks the error text, the status
 * code and what the handler received. A recording handler exposes the order and number of
 * callbacks, above all that completion arrives exactly once however a transfer ends.
 */
#include "kiln/web/web_request.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>

#include "hearth-serve/content_server.h"
#include "hearth-serve/faults.h"
#include "hearth-serve/http_server.h"
#include "hearth-serve/url_form.h"
#include "kiln/web/web_requests.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hearth::serve::HttpRequest;
using hearth::serve::HttpResponse;

// A file that cannot be opened reads as an empty string, so comparing contents does not prove that
// the file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent directories and replaces earlier contents. The stream is a temporary, so
// it is flushed and closed before the function returns and the file can be read at once.
void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// POST /echo records the body and echoes it; GET /redirect sends the client to /hello.txt.
class EchoHandler final : public hearth::serve::HttpHandler {
 public:
  // Returning false declines the request, which lets the content server registered after this
  // handler in SetUp serve the plain files.
  bool Handle(const HttpRequest& request, HttpResponse& response) override {
    if (request.method == "POST" && request.path == "/echo") {
      // The request is handled on the server's side while the test reads the results, so the
      // recorded fields are touched only under this lock.
      std::lock_guard lock(mutex_);
      bodies_.push_back(request.body);
      if (const auto* type = request.headers.Find("Content-Type")) contentType_ = *type;
      response.body = request.body;
      return true;
    }
    if (request.path == "/headers") {
      // One "name: value" line per header received, the form the header test searches for.
      for (const auto& [name, value] : request.headers.items())
        response.body += name + ": " + value + "\n";
      return true;
    }
    if (request.path == "/redirect") {
      response.status = 302;
      // The location is a bare path, which the client resolves against the URL it asked for, so
      // the port need not be known here.
      response.headers.Set("Location", "/hello.txt");
      return true;
    }
    return false;
  }
  // Returns a copy made under the lock, so the caller can index it while the server goes on
  // recording.
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::string contentType() {
    std::lock_guard lock(mutex_);
    return contentType_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::string contentType_;
};

// Records every call the request makes on its handler.
struct Recorder final : DownloadHandler {
  void ReceiveResponseCode(long code) override { codes.push_back(code); }
  void ReceiveContentLengthHeader(std::uint64_t length) override { lengths.push_back(length); }
  bool ReceiveData(std::span<const std::uint8_t> chunk) override {
    // A call that arrives after false was returned is remembered here, so a test can tell that the
    // stop was ignored.
    if (stopped) dataAfterStop = true;
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    largestChunk = std::max(largestChunk, chunk.size());
    ++chunks;
    // The hook may destroy the request that owns this recorder. The lines below still read
    // members, so the handler has to stay alive until ReceiveData returns.
    if (onChunk) onChunk();
    // With stopAfterChunks at 1, the first chunk raises chunks to 1, sets stopped and makes this
    // call return false.
    if (stopAfterChunks > 0 && chunks >= stopAfterChunks) stopped = true;
    return !stopped;
  }
  void CompleteContent() override {
    ++completions;
    if (onComplete) onComplete();
  }

  std::vector<long> codes;
  std::vector<std::uint64_t> lengths;
  std::string body;
  std::size_t largestChunk = 0;
  int chunks = 0;
  int completions = 0;
  // Zero means the recorder accepts the whole body.
  int stopAfterChunks = 0;
  bool stopped = false;
  bool dataAfterStop = false;
  std::function<void()> onChunk;
  std::function<void()> onComplete;
};

class WebRequestTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body but still run TearDown.
  void SetUp() override {
    // The process id and test name keep concurrently running tests apart; the removal below clears
    // what an earlier process with the same id may have left.
    root_ = fs::path(::testing::TempDir()) /
            ("kiln_web_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // A fixed seed gives the same 1,048,576 bytes on each run. Random content makes a shifted,
    // repeated or missing block show up in a comparison, which a uniform fill would hide.
    std::mt19937 random(7);
    big_.resize(1 << 20);
    for (auto& c : big_) c = static_cast<char>(random());
    WriteFile(root_ / "hello.txt", "hello, web\n");
    WriteFile(root_ / "big.bin", big_);
    WriteFile(root_ / "stall.bin", big_.substr(0, 5000));
    WriteFile(root_ / "endless.bin", "start of an endless body");
    // The content of these files does not matter: the status faults below decide the answer for
    // their paths.
    for (auto name : {"forbidden.bin", "busy.bin", "broken.bin"}) WriteFile(root_ / name, "x");

    std::string error;
    auto content = hearth::serve::ContentServer::Create(root_.string(), error);
    ASSERT_TRUE(content) << error;
    auto faults = std::make_shared<hearth::serve::Faults>();
    // Each specification names a behaviour and a path, and for "status" also a code:
    // "status:/busy.bin:503" turns a request for /busy.bin into a 503.
    for (auto fault : {"stall:/stall.bin", "endless:/endless.bin", "status:/forbidden.bin:403",
                       "status:/busy.bin:503", "status:/broken.bin:500"})
      faults->Add(*hearth::serve::ParseFault(fault, error));
    // The fixture keeps its own reference to the echo handler so that tests can inspect what was
    // posted.
    server_.AddHandler(echo_);
    server_.AddHandler(std::move(content));
    server_.AddFilter(faults);
    ASSERT_TRUE(server_.Start(error)) << error;
  }

  void TearDown() override {
    // The server stops before its directory is deleted, so it is not serving files while they
    // disappear.
    server_.Stop();
    fs::remove_all(root_);
  }

  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + std::string(path);
  }

  // Pumps until `done`; false only if the transfer hangs (a guard, not a timing check).
  [[nodiscard]] bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      web_.Pump();
      // Asking again after the pump avoids a needless wait once the transfer has finished. The 20
      // ms cap brings the loop back to the deadline check even when no network activity wakes it.
      if (!done()) web_.Wait(20ms);
    }
    return true;
  }
  // The predicate reads the request after each pump, so the request must outlive the call. A test
  // whose request destroys itself has to use PumpUntil with another condition.
  [[nodiscard]] bool Run(WebRequest& request) {
    return PumpUntil([&] { return request.isDone(); });
  }

  fs::path root_;
  std::string big_;
  std::shared_ptr<EchoHandler> echo_ = std::make_shared<EchoHandler>();
  hearth::serve::HttpServer server_;
  WebRequests web_;
};

TEST_F(WebRequestTest, GetKeepsTheBodyInMemory) {
  auto request = WebRequest::Get(Url("/hello.txt"));
  // A request that has not been sent yet already counts as waiting: the flag means "not done", not
  // "in flight".
  EXPECT_TRUE(request->keepWaiting());
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  EXPECT_FALSE(request->keepWaiting());
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(request->downloadHandler()->text(), "hello, web\n");
  // Ten characters of "hello, web" and the line feed make 11.
  EXPECT_EQ(request->downloadedBytes(), 11u);
  EXPECT_EQ(request->progress(), 1.0f);
  EXPECT_EQ(request->GetResponseHeader("content-length"), "11");
  // The pump lets go of a finished request although the request object still exists.
  EXPECT_EQ(web_.active(), 0u);
}

TEST_F(WebRequestTest, RequestHeadersAreSentAndLineBreaksRefused) {
  auto request = WebRequest::Get(Url("/headers"));
  EXPECT_TRUE(request->SetRequestHeader("X-Probe", "first"));
  // Header names compare without regard to case, so this replaces the value set above instead of
  // adding a second header.
  EXPECT_TRUE(request->SetRequestHeader("x-probe", "second"));
  // A line break inside a value would end the header and start another one, so the setter refuses
  // it and leaves the request as it was.
  EXPECT_FALSE(request->SetRequestHeader("X-Bad", "1\r\nX-Evil: 1"));
  // A space, a colon or an empty string cannot form a header name, so these three are refused too.
  EXPECT_FALSE(request->SetRequestHeader("X Bad", "1"));
  EXPECT_FALSE(request->SetRequestHeader("X-Bad:", "1"));
  EXPECT_FALSE(request->SetRequestHeader("", "1"));
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  const std::string seen(request->downloadHandler()->text());
  EXPECT_NE(seen.find("X-Probe: second\n"), std::string::npos) << seen;
  // Neither the replaced value nor any part of the refused headers may reach the server.
  EXPECT_EQ(seen.find("first"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Evil"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Bad"), std::string::npos) << seen;
}

TEST_F(WebRequestTest, RedirectsAreFollowed) {
  auto request = WebRequest::Get(Url("/redirect"));
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  EXPECT_EQ(request->error(), "");
  // The code is that of the final answer, not the 302 that led there.
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(request->downloadHandler()->text(), "hello, web\n");
}

TEST_F(WebRequestTest, FileHandlerWritesAndResumesByAppendingARange) {
  // Neither "out" nor "nested" exists yet, so the file handler has to create them.
  const fs::path out = root_ / "out" / "nested" / "big.copy";
  auto whole = WebRequest::Get(Url("/big.bin"));
  whole->SetDownloadHandler(std::make_unique<DownloadHandlerFile>(out.string()));
  whole->Send(web_);
  ASSERT_TRUE(Run(*whole));
  EXPECT_EQ(whole->error(), "");
  EXPECT_EQ(ReadFile(out), big_);

  // A partial file continued with "Range: bytes=N-" ends up whole.
  const fs::path partial = root_ / "out" / "big.part";
  // Range offsets count from zero, so a file holding 300,000 bytes continues at offset 300000 and
  // needs the remaining 748,576. The offset must equal the file's size, or appending would leave a
  // gap or an overlap.
  WriteFile(partial, big_.substr(0, 300000));
  auto resume = WebRequest::Get(Url("/big.bin"));
  resume->SetRequestHeader("Range", "bytes=300000-");
  resume->SetDownloadHandler(std::make_unique<DownloadHandlerFile>(partial.string(), true));
  resume->Send(web_);
  ASSERT_TRUE(Run(*resume));
  EXPECT_EQ(resume->error(), "");
  // The 206 shows that the server sent just the tail; a full body appended here would repeat the
  // first 300,000 bytes.
  EXPECT_EQ(resume->responseCode(), 206);
  EXPECT_EQ(ReadFile(partial), big_);
}

TEST_F(WebRequestTest, StreamHandlerSeesCodeLengthChunksAndOneCompletion) {
  auto request = WebRequest::Get(Url("/big.bin"));
  Recorder recorder;
  std::vector<float> progress;
  // Progress is sampled inside the callback, so the checks below see its value while each chunk is
  // being delivered.
  recorder.onChunk = [&] { progress.push_back(request->progress()); };
  // Passing a reference leaves the recorder owned by the test, whereas the unique_ptr form hands
  // the handler to the request.
  request->SetDownloadHandler(recorder);
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(recorder.codes, std::vector<long>{200});
  EXPECT_EQ(recorder.lengths, std::vector<std::uint64_t>{big_.size()});
  EXPECT_EQ(recorder.body, big_);
  EXPECT_GT(recorder.chunks, 1);
  EXPECT_EQ(recorder.completions, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The chunk being delivered is already counted when the handler sees it, so even the first
  // sample is above zero.
  EXPECT_GT(progress.front(), 0.0f);
  EXPECT_LE(progress.back(), 1.0f);
}

// No chunk exceeds the receive buffer: the request's own size, else the pump's, kept within
// libcurl's range. A larger buffer may deliver larger chunks, never a different body.
TEST_F(WebRequestTest, BufferSizeBoundsTheChunksAndKeepsTheBody) {
  // Zero for pump or request means that no size is set at that level.
  struct Case {
    std::size_t pump, request, bound;
  };
  // With 4096 on the pump and 1500 on the request, the request's 1500 wins. A request for 1 byte
  // is raised to kMinBufferSize. For the 1 MiB request the bound is the whole body, so that case
  // checks the content rather than a particular upper limit.
  for (const Case c : {Case{0, 2048, 2048}, Case{4096, 0, 4096}, Case{4096, 1500, 1500},
                       Case{0, 1, kMinBufferSize}, Case{0, std::size_t{1} << 20, big_.size()}}) {
    // Set on every round, because the pump is shared: the zero in the last two cases clears the
    // 4096 left by the ones before.
    web_.SetBufferSize(c.pump);
    auto request = WebRequest::Get(Url("/big.bin"));
    Recorder recorder;
    request->SetDownloadHandler(recorder);
    request->SetBufferSize(c.request);
    request->Send(web_);
    ASSERT_TRUE(Run(*request));
    EXPECT_EQ(request->error(), "") << c.request;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary strings of 1 MiB.
    EXPECT_TRUE(recorder.body == big_) << c.request;
    EXPECT_LE(recorder.largestChunk, c.bound) << c.pump << " " << c.request;
  }
}

TEST_F(WebRequestTest, StreamAnsweringFalseStopsTheTransfer) {
  auto request = WebRequest::Get(Url("/big.bin"));
  Recorder recorder;
  recorder.stopAfterChunks = 1;
  request->SetDownloadHandler(recorder);
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  // Extra pumps give a late chunk or a second completion the chance to show itself before the
  // counts are checked.
  for (int i = 0; i < 5; ++i) web_.Pump();
  // Stopping from the handler ends with the same error as calling Abort, and the handler still
  // gets its completion.
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_EQ(recorder.chunks, 1);
  EXPECT_FALSE(recorder.dataAfterStop);
  EXPECT_LT(recorder.body.size(), big_.size());
  EXPECT_EQ(recorder.completions, 1);
  EXPECT_EQ(web_.active(), 0u);
}

TEST_F(WebRequestTest, RangeGives206AndTheRequestedBytes) {
  struct Case {
    std::string range;
    std::size_t first, count;
  };
  const std::size_t size = big_.size();
  // Both ends of a range are inclusive, so 100-199 is 100 bytes. An open range from 1048000 leaves
  // 576 of the 1,048,576, and "-10" means the last ten, starting at 1048566.
  const Case cases[] = {
      {"bytes=100-199", 100, 100},
      {"bytes=1048000-", 1048000, size - 1048000},
      {"bytes=-10", size - 10, 10},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Get(Url("/big.bin"));
    Recorder recorder;
    request->SetDownloadHandler(recorder);
    request->SetRequestHeader("Range", c.range);
    request->Send(web_);
    ASSERT_TRUE(Run(*request));
    EXPECT_EQ(request->error(), "") << c.range;
    EXPECT_EQ(request->responseCode(), 206) << c.range;
    // The handler is told the length of the part, not of the whole file.
    EXPECT_EQ(recorder.lengths, std::vector<std::uint64_t>{c.count}) << c.range;
    EXPECT_EQ(recorder.body, big_.substr(c.first, c.count)) << c.range;
    // The last position is inclusive, hence the minus one: the first case gives "bytes
    // 100-199/1048576".
    EXPECT_EQ(request->GetResponseHeader("Content-Range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.first + c.count - 1) +
                  "/" + std::to_string(size))
        << c.range;
  }
}

TEST_F(WebRequestTest, ErrorStatusesBecomeStatusLineErrors) {
  struct Case {
    std::string path, range, error;
    long code;
  };
  // The 416 row starts at 2000000, beyond the end of the 1,048,576-byte file, so there is nothing
  // to send.
  const Case cases[] = {
      {"/missing.bin", "", "HTTP/1.1 404 Not Found", 404},
      {"/big.bin", "bytes=2000000-", "HTTP/1.1 416 Range Not Satisfiable", 416},
      {"/forbidden.bin", "", "HTTP/1.1 403 Forbidden", 403},
      {"/broken.bin", "", "HTTP/1.1 500 Internal Server Error", 500},
      {"/busy.bin", "", "HTTP/1.1 503 Service Unavailable", 503},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Get(Url(c.path));
    if (!c.range.empty()) request->SetRequestHeader("Range", c.range);
    request->Send(web_);
    ASSERT_TRUE(Run(*request));
    EXPECT_EQ(request->error(), c.error) << c.path;
    EXPECT_EQ(request->responseCode(), c.code) << c.path;
  }
}

TEST_F(WebRequestTest, FileHandlerDoesNotWriteAnErrorPage) {
  const fs::path fresh = root_ / "out" / "fresh.bin";
  const fs::path partial = root_ / "out" / "partial.bin";
  WriteFile(partial, "kept");
  // Covers both modes: without append no file may appear, and with append the bytes already there
  // must survive the error.
  for (const auto& [path, append] : {std::pair{fresh, false}, std::pair{partial, true}}) {
    auto request = WebRequest::Get(Url("/missing.bin"));
    request->SetDownloadHandler(std::make_unique<DownloadHandlerFile>(path.string(), append));
    request->Send(web_);
    ASSERT_TRUE(Run(*request));
    EXPECT_EQ(request->error(), "HTTP/1.1 404 Not Found");
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(ReadFile(partial), "kept");
}

TEST_F(WebRequestTest, FileHandlerThatCannotOpenItsFileFailsTheRequest) {
  // hello.txt is a regular file, so no directory can be made beneath it and opening this path
  // fails whatever the user's permissions.
  const std::string blocked = (root_ / "hello.txt" / "below.bin").string();
  // The empty body matters because no data arrives to trigger a write, yet the failure to open
  // must still be reported.
  for (std::string path : {"/big.bin", "/empty.bin"}) {
    WriteFile(root_ / "empty.bin", "");
    auto request = WebRequest::Get(Url(path));
    request->SetDownloadHandler(std::make_unique<DownloadHandlerFile>(blocked));
    request->Send(web_);
    ASSERT_TRUE(Run(*request));
    EXPECT_EQ(request->error(), "Failed to open file for writing: " + blocked) << path;
  }
}

TEST_F(WebRequestTest, PostSendsEscapedFieldsInOrder) {
  WebForm form;
  form.AddField("func", "baseClientConfig");
  // The value holds the characters that structure a form body (space, ampersand, equals, plus and
  // percent). Left unescaped, "&c=d" would be read as a separate field.
  form.AddField("note", "a b&c=d+e%");
  form.AddField("名字", "中文");
  form.AddField("empty", "");
  auto request = WebRequest::Post(Url("/echo"), form);
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  EXPECT_EQ(request->error(), "");
  // Fatal on purpose, because the lines below index the first body.
  ASSERT_EQ(echo_->bodies().size(), 1u);
  EXPECT_EQ(echo_->contentType(), "application/x-www-form-urlencoded");
  auto fields = hearth::serve::ParseForm(echo_->bodies()[0]);
  ASSERT_TRUE(fields);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"func", "baseClientConfig"}, {"note", "a b&c=d+e%"}, {"名字", "中文"}, {"empty", ""}};
  // Comparing decoded pairs in a vector checks order as well as content, and shows that a field
  // with an empty value is kept.
  EXPECT_EQ(*fields, expected);
  EXPECT_EQ(request->downloadHandler()->text(), echo_->bodies()[0]);
}

TEST_F(WebRequestTest, RefusedConnectionIsANetworkError) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, which asks the kernel for a free one; getsockname then
  // reveals which it chose.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);  // nothing listens there now

  auto request =
      WebRequest::Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  Recorder recorder;
  request->SetDownloadHandler(recorder);
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  EXPECT_EQ(request->error(), curl_easy_strerror(CURLE_COULDNT_CONNECT));
  // No response ever came, so the code stays 0 and the handler hears of no code, but it is still
  // completed once.
  EXPECT_EQ(request->responseCode(), 0);
  EXPECT_TRUE(recorder.codes.empty());
  EXPECT_EQ(recorder.completions, 1);
}

TEST_F(WebRequestTest, FileUrlsAreReadWithRangesAndMissingFilesFail) {
  const std::string base = "file://" + root_.string();
  auto whole = WebRequest::Get(base + "/hello.txt");
  whole->Send(web_);
  auto part = WebRequest::Get(base + "/big.bin");
  part->SetRequestHeader("Range", "bytes=10-19");
  part->Send(web_);
  auto missing = WebRequest::Get(base + "/none.txt");
  missing->Send(web_);
  // Three transfers share the pump at the same time, so one that fails must not disturb the other
  // two.
  ASSERT_TRUE(PumpUntil([&] { return whole->isDone() && part->isDone() && missing->isDone(); }));
  EXPECT_EQ(whole->error(), "");
  // A file URL has no HTTP status, so 0 here goes with success; only the error text tells success
  // from failure.
  EXPECT_EQ(whole->responseCode(), 0);
  EXPECT_EQ(whole->downloadHandler()->text(), "hello, web\n");
  EXPECT_EQ(part->error(), "");
  EXPECT_EQ(part->downloadHandler()->text(), big_.substr(10, 10));
  EXPECT_EQ(missing->error(), curl_easy_strerror(CURLE_FILE_COULDNT_READ_FILE));
}

TEST_F(WebRequestTest, OtherSchemesAreRefused) {
  auto request = WebRequest::Get("ftp://127.0.0.1/x");
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  // libcurl reports the scheme itself as refused rather than a failed connection, so the test
  // needs no FTP server.
  EXPECT_EQ(request->error(), curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
}

TEST_F(WebRequestTest, AbortEndsAStalledTransferOnce) {
  auto request = WebRequest::Get(Url("/stall.bin"));
  Recorder recorder;
  request->SetDownloadHandler(recorder);
  request->Send(web_);
  // The length callback shows that the headers have arrived, so the abort below hits a transfer
  // that is under way.
  ASSERT_TRUE(PumpUntil([&] { return !recorder.lengths.empty(); }));
  EXPECT_EQ(recorder.lengths, std::vector<std::uint64_t>{5000});
  // The stall holds back the body after the headers, so no byte has counted towards progress.
  EXPECT_EQ(request->progress(), 0.0f);
  EXPECT_TRUE(request->keepWaiting());
  request->Abort();
  // Abort takes effect within the call: the request is done and its handler completed before
  // anything is pumped again.
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_EQ(recorder.completions, 1);
  request->Abort();
  for (int i = 0; i < 5; ++i) web_.Pump();
  EXPECT_EQ(recorder.completions, 1);
  EXPECT_EQ(web_.active(), 0u);

  // Aborting before Send finishes the request as well, and the later Send must not put it into the
  // pump.
  auto unsent = WebRequest::Get(Url("/hello.txt"));
  unsent->Abort();
  EXPECT_TRUE(unsent->isDone());
  EXPECT_EQ(unsent->error(), "Request aborted");
  unsent->Send(web_);
  EXPECT_EQ(web_.active(), 0u);
}

TEST_F(WebRequestTest, TimeoutEndsAStalledTransfer) {
  auto request = WebRequest::Get(Url("/stall.bin"));
  request->SetTimeout(300ms);
  request->Send(web_);
  ASSERT_TRUE(Run(*request));
  EXPECT_EQ(request->error(), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
  // The headers came before the time-out, so their status is kept beside the error; a 200 alone
  // does not mean the body is complete.
  EXPECT_EQ(request->responseCode(), 200);
}

// A body is never taken past its bound: a Content-Length above it and a body without one that
// grows past it both end the transfer at once.
TEST_F(WebRequestTest, BodiesAboveTheirBoundFailAtOnce) {
  struct Case {
    const char* path;
    bool fits;
  };
  // With a bound of 1000, big.bin announces 1,048,576 bytes and is refused by its length,
  // endless.bin has to be caught while it grows, and the 11 bytes of hello.txt pass.
  for (const Case c :
       {Case{"/big.bin", false}, Case{"/endless.bin", false}, Case{"/hello.txt", true}}) {
    SCOPED_TRACE(c.path);
    auto request = WebRequest::Get(Url(c.path));
    request->SetMaxBodySize(1000);
    request->Send(web_);
    ASSERT_TRUE(Run(*request));
    if (c.fits) {
      EXPECT_EQ(request->error(), "");
      EXPECT_EQ(request->downloadHandler()->text(), "hello, web\n");
    } else {
      // The message ends with the configured bound, not with the size that was announced or
      // received.
      EXPECT_EQ(request->error(), std::string(kBodyTooLarge) + "1000 bytes");
      EXPECT_LE(request->downloadHandler()->data().size(), 1000u);
    }
  }
}

// The pump's time-outs reach every request sent through it: a stall and a whole transfer
// that runs too long both end with libcurl's time-out.
TEST_F(WebRequestTest, PumpTimeoutsEndStalledAndOverlongTransfers) {
  // Each round names one limit and leaves the others at their defaults, so the stall limit and the
  // total limit are tested separately.
  for (const auto& timeouts :
       {WebRequests::Timeouts{.stall = 1000ms}, WebRequests::Timeouts{.total = 300ms}}) {
    web_.SetTimeouts(timeouts);
    auto request = WebRequest::Get(Url("/stall.bin"));
    request->Send(web_);
    ASSERT_TRUE(Run(*request));
    EXPECT_EQ(request->error(), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
  }
  // With all three limits set, an ordinary transfer must still finish untouched.
  web_.SetTimeouts({.connect = 2000ms, .stall = 1000ms, .total = 10000ms});
  auto fine = WebRequest::Get(Url("/big.bin"));
  fine->Send(web_);
  ASSERT_TRUE(Run(*fine));
  EXPECT_EQ(fine->error(), "");
  EXPECT_EQ(fine->downloadHandler()->data().size(), big_.size());
}

TEST_F(WebRequestTest, RequestMayBeDestroyedFromInsideItsOwnCallbacks) {
  // Destroyed while its owned handler is delivering a chunk.
  std::unique_ptr<WebRequest> inChunk = WebRequest::Get(Url("/big.bin"));
  auto chunkHandler = std::make_unique<Recorder>();
  // Resetting the pointer destroys the request and with it the owner of the handler whose callback
  // is still running, so the handler's memory has to last until that callback returns.
  chunkHandler->onChunk = [&] { inChunk.reset(); };
  inChunk->SetDownloadHandler(std::move(chunkHandler));
  inChunk->Send(web_);

  // Destroyed while its owned handler is completing.
  std::unique_ptr<WebRequest> inCompletion = WebRequest::Get(Url("/hello.txt"));
  auto completionHandler = std::make_unique<Recorder>();
  completionHandler->onComplete = [&] { inCompletion.reset(); };
  inCompletion->SetDownloadHandler(std::move(completionHandler));
  inCompletion->Send(web_);

  // The emptied pointers are the signal here, since isDone cannot be asked of a request that no
  // longer exists.
  ASSERT_TRUE(PumpUntil([&] { return !inChunk && !inCompletion; }));
  // Further pumps would expose any reference the pump still held to the destroyed requests.
  for (int i = 0; i < 5; ++i) web_.Pump();
  EXPECT_EQ(web_.active(), 0u);
}

TEST_F(WebRequestTest, DestroyingThePumpAbortsItsRequests) {
  // A pump of its own, since the fixture's lives until after the test body.
  auto web = std::make_unique<WebRequests>();
  auto request = WebRequest::Get(Url("/stall.bin"));
  Recorder recorder;
  request->SetDownloadHandler(recorder);
  request->Send(*web);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  // PumpUntil drives the fixture's pump, so this loop repeats its work for the local one, with the
  // same 30 s guard.
  while (recorder.lengths.empty() && std::chrono::steady_clock::now() < deadline) {
    web->Pump();
    web->Wait(20ms);
  }
  ASSERT_FALSE(recorder.lengths.empty());
  // The request outlives its pump: the destruction ends it at once, completes its handler and
  // leaves its state readable.
  web.reset();
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_EQ(recorder.completions, 1);
}

}  // namespace
}  // namespace kiln
