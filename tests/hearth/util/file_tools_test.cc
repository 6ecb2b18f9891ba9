/*
 * Runs the file helpers against a real temporary directory and watches two channels at once: the
 * returned value, where nullopt means success and a string is the system's error message, and the
 * error lines written to the log. The fixture collects those lines in errors, so a test can demand
 * one exact line per failure or none at all. CopyDirectory, CreateDirectory and SaveJsonData are
 * judged by the log and the resulting files alone.
 */
#include "hearth/util/file_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {
namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent directories, so tests can set up nested paths in one call. The temporary
// stream is closed at the end of the statement, so the text is on file before the next step reads
// it.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Takes the expected text from the system instead of spelling it out, since the wording differs
// between platforms.
std::string Message(std::errc e) {
  return std::make_error_code(e).message();
}

class FileToolsTest : public ::testing::Test {
 protected:
  FileToolsTest() {
    log.SetStderr(false);
    std::string pattern = (fs::temp_directory_path() / "hearth_filetools_XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer.
    // Each test gets a fresh directory this way.
    root = ::mkdtemp(pattern.data());
  }
  ~FileToolsTest() override { fs::remove_all(root); }

  std::string P(const std::string& rel) const { return (root / rel).string(); }

  kiln::Log log;
  Runtime rt{log};
  fs::path root;
  std::vector<std::string> errors;
  // Declared last so that it is destroyed first, before the errors vector its callback writes to
  // and the log it belongs to.
  kiln::Log::Subscription sub =
      log.OnMessage([this](std::string_view text, std::string_view, kiln::LogType type) {
        if (type == kiln::LogType::Error) errors.emplace_back(text);
      });
};

TEST_F(FileToolsTest, MoveFileReplacesDestAndCreatesItsDirectory) {
  Write(P("src.txt"), "new");
  Write(P("out/old.txt"), "old");
  EXPECT_EQ(FileTools::MoveFile(P("src.txt"), P("out/old.txt")), std::nullopt);
  EXPECT_EQ(Read(P("out/old.txt")), "new");
  EXPECT_FALSE(fs::exists(P("src.txt")));

  Write(P("a.txt"), "a");
  EXPECT_EQ(FileTools::MoveFile(P("a.txt"), P("deep/er/a.txt")), std::nullopt);
  EXPECT_EQ(Read(P("deep/er/a.txt")), "a");
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileToolsTest, FailuresAreLoggedAndAnsweredWithTheirMessage) {
  Write(P("dest.txt"), "keep");
  Write(P("plain"), "a file where a directory should be");
  Write(P("src.txt"), "x");
  // 300 characters exceed the usual limit of 255 for one file name, so the delete fails with
  // something other than "not found".
  const std::string longName = P(std::string(300, 'n'));
  struct Case {
    std::optional<std::string> result;
    std::string message, where;
  } cases[] = {
      {FileTools::MoveFile(P("missing"), P("dest.txt")),
       Message(std::errc::no_such_file_or_directory), P("missing") + " to " + P("dest.txt")},
      {FileTools::CopyFile(P("missing"), P("dest.txt")),
       Message(std::errc::no_such_file_or_directory), P("missing") + " to " + P("dest.txt")},
      {FileTools::CopyFile(P("src.txt"), P("plain/sub/x.txt")), Message(std::errc::not_a_directory),
       P("src.txt") + " to " + P("plain/sub/x.txt")},
      {FileTools::MoveFile(P("src.txt"), P("plain/x.txt")), Message(std::errc::not_a_directory),
       P("src.txt") + " to " + P("plain/x.txt")},
      {FileTools::DeleteFile(longName), Message(std::errc::filename_too_long), longName},
  };
  // One log line for each failing call, no more, or the indexes below would not match.
  ASSERT_EQ(errors.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(cases[i].result) << i;
    EXPECT_EQ(*cases[i].result, cases[i].message) << i;
    EXPECT_EQ(errors[i], cases[i].message + ", " + cases[i].where) << i;
  }
  EXPECT_EQ(Read(P("dest.txt")), "keep") << "a failed move leaves dest alone";
  EXPECT_TRUE(fs::exists(P("src.txt")));
}

TEST_F(FileToolsTest, CopyFileReplacesDestWithoutWritingThroughALink) {
  Write(P("src.txt"), "copy");
  Write(P("target.txt"), "target");
  fs::create_symlink(P("target.txt"), P("link.txt"));
  // The link itself is replaced by a regular file. Opening it for writing would have changed
  // target.txt instead.
  EXPECT_EQ(FileTools::CopyFile(P("src.txt"), P("link.txt")), std::nullopt);
  EXPECT_FALSE(fs::is_symlink(P("link.txt")));
  EXPECT_EQ(Read(P("link.txt")), "copy");
  EXPECT_EQ(Read(P("target.txt")), "target");

  EXPECT_EQ(FileTools::CopyFile(P("src.txt"), P("new/dir/c.txt")), std::nullopt);
  EXPECT_EQ(Read(P("new/dir/c.txt")), "copy");
  // Source and destination are the same here, so clearing the destination first would destroy the
  // only copy.
  EXPECT_EQ(FileTools::CopyFile(P("src.txt"), P("src.txt")), std::nullopt);
  EXPECT_EQ(Read(P("src.txt")), "copy") << "a copy onto itself keeps the file";
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileToolsTest, CopyDirectoryRecursesAndAFailureStopsOnlyItsLevel) {
  Write(P("src/a.txt"), "a");
  Write(P("src/one/b.txt"), "b");
  Write(P("src/one/deeper/c.txt"), "c");
  Write(P("src/two/d.txt"), "d");
  Write(P("src/two/e.txt"), "e");
  Write(P("dest/a.txt"), "stale");
  // A directory named d.txt blocks the copy of that file. The check on e.txt below relies on d.txt
  // being handled first.
  Write(P("dest/two/d.txt/blocker"), "a directory where d.txt goes");
  // The link points back at its own parent, so following it would descend without end.
  fs::create_directory_symlink(P("src"), P("src/loop"));

  FileTools::CopyDirectory(P("src"), P("dest"));
  EXPECT_EQ(Read(P("dest/a.txt")), "a");
  EXPECT_EQ(Read(P("dest/one/b.txt")), "b");
  EXPECT_EQ(Read(P("dest/one/deeper/c.txt")), "c");
  EXPECT_FALSE(fs::exists(P("dest/loop"))) << "links to directories are not followed";
  ASSERT_EQ(errors.size(), 1u);
  // The error names the two directories of the failing level, not the file that could not be
  // copied.
  EXPECT_EQ(errors[0],
            Message(std::errc::is_a_directory) + ", " + P("src/two") + " to " + P("dest/two"));
  EXPECT_FALSE(fs::exists(P("dest/two/e.txt"))) << "the failing level stopped";

  errors.clear();
  // A missing top-level destination is an error and isn't created, while dest/one above was
  // created during the recursion.
  FileTools::CopyDirectory(P("src/one"), P("absent"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], Message(std::errc::no_such_file_or_directory) + ", " + P("src/one") +
                           " to " + P("absent"));
}

TEST_F(FileToolsTest, DeleteFileAndCreateDirectory) {
  Write(P("x.txt"), "x");
  EXPECT_EQ(FileTools::DeleteFile(P("x.txt")), std::nullopt);
  EXPECT_FALSE(fs::exists(P("x.txt")));
  EXPECT_EQ(FileTools::DeleteFile(P("x.txt")), std::nullopt) << "missing is not a failure";
  fs::create_directory(P("dir"));
  EXPECT_EQ(FileTools::DeleteFile(P("dir")), std::nullopt);
  EXPECT_TRUE(fs::is_directory(P("dir"))) << "directories are not files";

  // The last path component is taken as a file name: only its parent directories are made.
  FileTools::CreateDirectory(P("made/here/file.bin"));
  EXPECT_TRUE(fs::is_directory(P("made/here")));
  EXPECT_FALSE(fs::exists(P("made/here/file.bin")));
  EXPECT_TRUE(errors.empty());
}

TEST_F(FileToolsTest, SaveJsonDataWritesPrettyJson) {
  rapidjson::Document doc;
  doc.Parse(R"({"name":"hearth","list":[1,true]})");
  FileTools::SaveJsonData(&doc, P("out.json"));
  // Four-space indentation and no newline at the end.
  EXPECT_EQ(Read(P("out.json")),
            "{\n    \"name\": \"hearth\",\n    \"list\": [\n        1,\n        true\n    ]\n}");

  // A null document writes nothing and logs nothing.
  FileTools::SaveJsonData(nullptr, P("none.json"));
  EXPECT_FALSE(fs::exists(P("none.json")));
  EXPECT_TRUE(errors.empty());
  // Unlike a move or copy, saving doesn't create the missing parent directory, so this is logged
  // with the single path.
  FileTools::SaveJsonData(&doc, P("no/such/dir.json"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            Message(std::errc::no_such_file_or_directory) + ", " + P("no/such/dir.json"));
}

}  // namespace
}  // namespace hearth
