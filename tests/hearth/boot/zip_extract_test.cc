/*
 * Builds small archives with libzip in a scratch directory and checks what UnZipFile and CopyTo
 * leave on disk and in the log. An entry that points outside the target, has too long a name or is
 * damaged is logged and left out, while the others are still extracted and the call returns true.
 * It returns false when the archive itself cannot be opened. The fixture collects log messages in
 * a list, so a test can count them as well as read them.
 */
#include "hearth/boot/zip_extract.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch_dir.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;

class ZipExtractTest : public ::testing::Test {
 protected:
  ZipExtractTest() {
    dir = scratch::FreshDirectory("hearth_zip_");
    fs::create_directories(dir / "out");
    log.SetStderr(false);
    sub = log.OnMessage([this](std::string_view text, std::string_view, kiln::LogType type) {
      lines.push_back({std::string(text), type});
    });
  }
  ~ZipExtractTest() override { fs::remove_all(dir); }

  // Entries in order; a name ending in "/" is a directory.
  std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string path = (dir / "need_rename2").string();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (auto& [name, content] : entries) {
      if (name.ends_with('/')) {
        // libzip adds the trailing slash to directory names itself, so it is taken off here.
        zip_dir_add(z, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        continue;
      }
      // The last argument of zip_source_buffer hands this copy to libzip, which frees it, so it
      // has to come from malloc. The data is read only at zip_close, so it must live until then.
      // The extra byte keeps the size above zero for empty content.
      auto* copy = static_cast<char*>(malloc(content.size() + 1));
      memcpy(copy, content.data(), content.size());
      zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
      zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    return path;
  }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
  kiln::Log log;
  kiln::Log::Subscription sub;
  std::vector<std::pair<std::string, kiln::LogType>> lines;
};

TEST_F(ZipExtractTest, ExtractsEveryEntryAndMakesTheDirectoriesFilesNeed) {
  std::string big(5000, 'x');
  auto zip = MakeZip({{"cfg/", ""},
                      {"cfg/sdkConfig.txt", "channel=abc\n"},
                      {"nodir/file.txt", "lost"},
                      {"big.bin", big},
                      {"sdkConfig.txt", "package=3\n"}});
  std::string out = (dir / "out").string() + "/";
  ASSERT_TRUE(UnZipFile(zip, out, log));
  EXPECT_EQ(Read(dir / "out/cfg/sdkConfig.txt"), "channel=abc\n");
  EXPECT_EQ(Read(dir / "out/sdkConfig.txt"), "package=3\n");
  EXPECT_EQ(Read(dir / "out/big.bin"), big);
  // Archives made without directory entries lose nothing.
  EXPECT_EQ(Read(dir / "out/nodir/file.txt"), "lost");
  EXPECT_TRUE(lines.empty());
}

TEST_F(ZipExtractTest, EntriesOutsideTheTargetAreSkippedWithAnError) {
  // The path a/../../up.txt goes into a, back to out and then up to the scratch directory, so it
  // would land beside out.
  auto zip = MakeZip({{"../escape.txt", "bad"}, {"a/../../up.txt", "bad"}, {"ok.txt", "good"}});
  // With a in place, that path could really be reached if it were used as it stands.
  fs::create_directories(dir / "out/a");
  ASSERT_TRUE(UnZipFile(zip, (dir / "out").string() + "/", log));
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "up.txt"));
  EXPECT_EQ(Read(dir / "out/ok.txt"), "good");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, "UnZipFile skips an entry outside the target directory: ../escape.txt");
  EXPECT_EQ(lines[0].second, kiln::LogType::Error);
}

TEST_F(ZipExtractTest, NamesTooLongToStoreAreSkippedAndTheRestExtracted) {
  // The name is 304 characters long, beyond the 255 bytes that common Linux file systems allow for
  // one name.
  auto zip = MakeZip({{std::string(300, 'n') + ".txt", "long"}, {"ok.txt", "good"}});
  ASSERT_TRUE(UnZipFile(zip, (dir / "out").string() + "/", log));
  EXPECT_EQ(Read(dir / "out/ok.txt"), "good");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].first.find("name too long"), std::string::npos) << lines[0].first;
}

TEST_F(ZipExtractTest, AnArchiveThatCannotBeOpenedIsLoggedNotFatal) {
  std::ofstream(dir / "junk") << "not a zip";
  EXPECT_FALSE(UnZipFile((dir / "junk").string(), (dir / "out").string() + "/", log));
  EXPECT_FALSE(UnZipFile((dir / "absent").string(), (dir / "out").string() + "/", log));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].first.starts_with("UnZipFile error: ")) << lines[0].first;
}

TEST_F(ZipExtractTest, ADamagedEntryLeavesNoPartialFileAndTheOthersAreExtracted) {
  std::string big;
  // The sequence starts 0, 7919, 5831 and repeats only after 10007 numbers, so it compresses
  // poorly and the compressed data runs far past the offset overwritten below.
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  auto zip = MakeZip({{"broken.bin", big}, {"ok.txt", "good"}});
  // Flip bytes in the middle of the first entry's compressed data: inflate or the CRC fails.
  {
    std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(2000);
    f.write("\xff\x00\xff\x00\xff\x00\xff\x00", 8);
  }
  // With an older file in place, the check below shows that a failed entry leaves neither partial
  // nor earlier content.
  std::ofstream(dir / "out/broken.bin") << "left from before";
  ASSERT_TRUE(UnZipFile(zip, (dir / "out").string() + "/", log));
  EXPECT_FALSE(fs::exists(dir / "out/broken.bin"));
  EXPECT_EQ(Read(dir / "out/ok.txt"), "good");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().first.find("broken.bin"), std::string::npos) << lines.back().first;
}

TEST_F(ZipExtractTest, CopyToCopiesWholeStreamsAndTruncatesTheTarget) {
  auto target = (dir / "copy.bin").string();
  // The target starts 500 bytes longer than the new content; without truncation those bytes would
  // remain at the end.
  std::ofstream(target) << std::string(3000, 'z');
  std::istringstream in(std::string(2500, 'q'));
  ASSERT_TRUE(CopyTo(in, target, log));
  EXPECT_EQ(Read(target), std::string(2500, 'q'));
  std::istringstream again("x");
  // Unlike UnZipFile, CopyTo does not make missing parent directories, so this call fails.
  EXPECT_FALSE(CopyTo(again, (dir / "no/such/dir/f").string(), log));
}

}  // namespace
}  // namespace hearth
