// The deferred updater's file handler: when an existing file is resumed and when replaced.

#include "hearth/update/download_handler_stream.h"

#include "test_support.h"

namespace {

using hearth::resfw::DownloadHandlerStream;

struct StreamCase {
  const char* what;
  bool isFtp;
  const char* existing;  // null: no file
  std::int64_t fileSize;
  // What downSize() must report right after construction: the bytes kept from the existing file,
  // or 0 when it is replaced.
  std::int64_t resumedSize;
  const char* after;
};

class DownloadHandlerStreamTest : public hearth::test::UpdateTest {};

TEST_F(DownloadHandlerStreamTest, ResumesShorterFilesAndReplacesTheRest) {
  const StreamCase cases[] = {
      {"ftp resumes a shorter file", true, "abc", 10, 3, "abcXYZ"},
      {"ftp resumes whatever the length when the size is unknown", true, "abcdef", 0, 6,
       "abcdefXYZ"},
      {"ftp replaces a file already of full length", true, "abcdefghij", 10, 0, "XYZ"},
      {"ftp replaces a longer file", true, "abcdefghijkl", 10, 0, "XYZ"},
      {"ftp starts a missing file", true, nullptr, 10, 0, "XYZ"},
      {"plain always replaces", false, "abc", 10, 0, "XYZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The index comes from the element's address, so the loop must bind by reference. Each case
    // gets its own file and can't resume another's.
    const std::string name = "sub/dir/file" + std::to_string(&c - cases) + ".kiln3d";
    if (c.existing) Write(name, c.existing);
    // With a full size of 10, the three bytes of "abc" are kept and counted; a length of 10 or 12
    // starts again from 0. A size of 0 sets no limit, so all six bytes stay.
    DownloadHandlerStream h(Path(name), c.fileSize, c.isFtp);
    EXPECT_EQ(h.downSize(), c.resumedSize);
    const std::string chunk = "XYZ";
    EXPECT_TRUE(h.ReceiveData({reinterpret_cast<const std::uint8_t*>(chunk.data()), 3}));
    EXPECT_EQ(h.downSize(), c.resumedSize + 3);
    h.CompleteContent();
    EXPECT_FALSE(h.isOpen());
    EXPECT_EQ(Read(name), c.after);
  }
}

}  // namespace
