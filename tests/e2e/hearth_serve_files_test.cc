// The content server's confinement to its root, in process: links of every shape, and a
// directory swapped for a link to the outside while requests are being served.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "files.h"
#include "hearth-serve/content_server.h"

namespace {

namespace fs = std::filesystem;
using hearth::e2e::WriteFile;
using hearth::serve::ContentServer;
using hearth::serve::HttpRequest;
using hearth::serve::HttpResponse;

// Calls the content server's handler directly in the test process, with no socket in between. Each
// test starts from a fresh tree with one file inside the served root and one beside it whose body
// is "secret", so a leak shows in the body itself. The server is created first; the tests then add
// links, a pipe or a new root, so these changes are met while requests are handled. Requests go
// through one helper, which turns either form of response, text or open file, into a status and a
// body to compare.
class ContentServerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("content_files_" + std::to_string(::getpid()));
    // The process id keeps parallel runs apart, but tests in one process share this path, so what
    // an earlier one left must go first.
    fs::remove_all(dir_);
    root_ = dir_ / "root";
    WriteFile(root_ / "in" / "f.txt", "inside\n");
    WriteFile(dir_ / "outside" / "f.txt", "secret\n");
    std::string error;
    server_ = ContentServer::Create(root_.string(), error);
    ASSERT_TRUE(server_) << error;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Status and body of a GET of `path`.
  std::pair<int, std::string> Get(const std::string& path) {
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    HttpResponse response;
    EXPECT_TRUE(server_->Handle(request, response));
    std::string body = response.body;
    // File content arrives as an open descriptor with an offset and a length, not in the body
    // string. A short read shrinks the result to what was read, and a failed one gives an empty
    // string.
    if (response.file) {
      body.assign(response.length, '\0');
      auto n = ::pread(response.file.get(), body.data(), body.size(),
                       static_cast<off_t>(response.offset));
      body.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    }
    return {response.status, body};
  }

  fs::path dir_;
  fs::path root_;
  std::unique_ptr<ContentServer> server_;
};

TEST_F(ContentServerFiles, LinksAreFollowedOnlyWhileTheyStayInside) {
  fs::create_symlink("in/f.txt", root_ / "rel.txt");
  fs::create_symlink(root_ / "in" / "f.txt", root_ / "abs.txt");
  fs::create_symlink("in", root_ / "in-dir");
  // A relative target is resolved from the link's own directory: from root/in this climbs to root
  // and goes back down, so it never leaves the root.
  fs::create_symlink("../in/f.txt", root_ / "in" / "up.txt");
  fs::create_symlink("rel.txt", root_ / "chain.txt");
  fs::create_symlink("../outside/f.txt", root_ / "out-rel.txt");
  fs::create_symlink(dir_ / "outside" / "f.txt", root_ / "out-abs.txt");
  fs::create_symlink("../outside", root_ / "out-dir");
  fs::create_symlink(dir_ / "outside", root_ / "in" / "deep-out");
  // Goes through an inside link first: in-dir leads to root/in, the first ".." to root, the second
  // above it, and then down into outside.
  fs::create_symlink("in-dir/../../outside/f.txt", root_ / "out-via-in.txt");
  fs::create_symlink("out-rel.txt", root_ / "chain-out.txt");
  fs::create_symlink("loop-b", root_ / "loop-a");
  fs::create_symlink("loop-a", root_ / "loop-b");
  // The target's path begins with the same text as the root's path, so comparing strings without a
  // separator would take it for inside.
  fs::create_symlink(dir_ / "root-sibling" / "f.txt", root_ / "prefix.txt");  // "root" prefix
  WriteFile(dir_ / "root-sibling" / "f.txt", "secret\n");
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain blocking open
  // would hang this test instead of giving 404.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"/in/f.txt", 200},       {"/rel.txt", 200},
      {"/abs.txt", 200},        {"/in-dir/f.txt", 200},
      {"/in/up.txt", 200},      {"/chain.txt", 200},
      {"/out-rel.txt", 404},    {"/out-abs.txt", 404},
      {"/out-dir/f.txt", 404},  {"/in/deep-out/f.txt", 404},
      {"/out-via-in.txt", 404}, {"/chain-out.txt", 404},
      {"/loop-a", 404},         {"/prefix.txt", 404},
      {"/pipe", 404},           {"/in", 404},
      {"/in/f.txt/x", 404},
  };
  for (const auto& c : cases) {
    auto [status, body] = Get(c.path);
    EXPECT_EQ(status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(body, "inside\n") << c.path;
    }
    EXPECT_EQ(body.find("secret"), std::string::npos) << c.path;
  }
}

TEST_F(ContentServerFiles, TreePublishedAnewIsServedFromThen) {
  // The new tree has the old name but is another directory, so a descriptor kept on the removed
  // one would not find the new file.
  fs::remove_all(root_);
  WriteFile(root_ / "in" / "f.txt", "second\n");
  EXPECT_EQ(Get("/in/f.txt"), std::make_pair(200, std::string("second\n")));
}

TEST_F(ContentServerFiles, RootReplacedByALinkServesNothing) {
  // Published as a link to somewhere else: the served root is the directory named at the
  // start, and a link in its place is not it.
  fs::remove_all(root_);
  fs::create_directory_symlink(dir_ / "outside", root_);
  // The file does exist behind the link, so the 404 shows a refusal and not merely a missing name.
  const auto [status, body] = Get("/f.txt");
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body.find("secret"), std::string::npos);
}

TEST_F(ContentServerFiles, DirectorySwappedForAnOutsideLinkNeverServesTheOutside) {
  // "swap" flips atomically between a real directory and a link to the outside.
  WriteFile(root_ / "swap" / "f.txt", "inside\n");
  fs::create_symlink(dir_ / "outside", root_ / "swap-link");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // The exchange swaps both names in one step, so "swap" exists at every moment and is either
    // the directory or the link.
    const std::string a = (root_ / "swap").string(), b = (root_ / "swap-link").string();
    while (!stop) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int served = 0, leaked = 0;
  for (int i = 0; i < 20000; ++i) {
    auto [status, body] = Get("/swap/f.txt");
    served += status == 200;
    leaked += body.find("secret") != std::string::npos;
  }
  // Must come before the join, since the swapper loops until it sees the flag. Nothing in the
  // request loop returns early, which would destroy a thread that is still joinable and end the
  // process.
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0) << "of " << served << " served";
  // Without this, a server that refused every request would pass the leak check.
  EXPECT_GT(served, 0);
}

}  // namespace
