// The binary and text codecs: round trips and malformed inputs.

#include <gtest/gtest.h>

#include "hearth/update/binary_io.h"
#include "hearth/update/extra_list.h"
#include "hearth/update/packed_index.h"
#include "hearth/update/version_list.h"

namespace {

using namespace hearth::resfw;

TEST(BinaryIo, SevenBitStringsRoundTripAtPrefixBoundaries) {
  // The lengths sit on both sides of the points where the prefix grows by a byte.
  for (std::size_t n : {0u, 1u, 127u, 128u, 16383u, 16384u, 2097152u}) {
    BinaryWriter w;
    std::string s(n, 'x');
    w.WriteString(s);
    w.WriteInt32(-7);
    w.WriteInt64(-1234567890123LL);
    // Each prefix byte carries seven bits of the length, so 127 fits in one byte, 128 needs two,
    // 16384 (2 to the 14th) three and 2097152 (2 to the 21st) four.
    std::size_t prefix = n < 128 ? 1 : n < 16384 ? 2 : n < 2097152 ? 3 : 4;
    // The 12 is the two integers at fixed width, 4 and 8 bytes.
    EXPECT_EQ(w.bytes().size(), prefix + n + 12);
    BinaryReader r(AsBytes(w.bytes()));
    EXPECT_EQ(r.ReadString(), s);
    EXPECT_EQ(r.ReadInt32(), -7);
    EXPECT_EQ(r.ReadInt64(), -1234567890123LL);
    EXPECT_EQ(r.remaining(), 0u);
  }
  BinaryWriter w;
  w.WriteString("资源/ü.kiln3d");
  BinaryReader r(AsBytes(w.bytes()));
  EXPECT_EQ(r.ReadString(), "资源/ü.kiln3d");
}

TEST(BinaryIo, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("plain/资源/€𝄞"));
  // In order: a lone continuation byte, a slash encoded too long in two and in three bytes, a
  // surrogate, a code point above U+10FFFF, a lead byte with nothing after it, a byte that never
  // occurs in UTF-8, and a three-byte character cut after two.
  for (std::string_view bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\xC3", "\xFF", "\xE4\xB8"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad.size();
}

std::string ListBytes(const std::vector<VFile>& files, std::int32_t version = 9) {
  return SerializeVersionList({version, files});
}

std::vector<VFile> Sample() {
  return {{"res", 30, "aabbccdd", 0}, {"ui/a.kiln3d", 10, "0000000A", 1}, {"b", 20, "ff", 3}};
}

TEST(VersionListFormat, RoundTripKeepsFieldsAndOrder) {
  auto list = ParseVersionList(AsBytes(ListBytes(Sample())));
  EXPECT_EQ(list.version, 9);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[1].name, "ui/a.kiln3d");
  EXPECT_EQ(list.entries[1].len, 10);
  EXPECT_EQ(list.entries[1].hash, "0000000A");
  EXPECT_EQ(list.entries[1].updateType, 1);
  // The record has no offset field, so a parsed entry carries -1 until something else places it.
  EXPECT_EQ(list.entries[1].offset, -1);
  EXPECT_EQ(ParseVersionListVersion(AsBytes(ListBytes({}, 42))), 42);
  EXPECT_TRUE(ParseVersionList(AsBytes(ListBytes({}))).entries.empty());
  // Exact bytes of one record: version, count, "a", len 1, "h", type 2.
  EXPECT_EQ(ListBytes({{"a", 1, "h", 2}}, 1),
            std::string("\1\0\0\0\1\0\0\0\1a\1\0\0\0\0\0\0\0\1h\2\0\0\0", 24));
}

struct Malformed {
  const char* what;
  std::string bytes;
  const char* message;  // a piece of the error text
};

std::vector<Malformed> MalformedLists() {
  std::string good = ListBytes(Sample());
  std::string countTooBig = good;
  // Bytes 0 to 3 hold the version and 4 to 7 the count, low byte first, so this turns 3 entries
  // into 100.
  countTooBig[4] = 100;
  std::string negative = good;
  // Four 0xff bytes read as the signed count -1.
  negative[4] = '\xff', negative[5] = '\xff', negative[6] = '\xff', negative[7] = '\xff';
  // 0xC3 announces a two-byte character, but a parenthesis is no continuation byte. The valid
  // first entry shows that later names are checked too.
  std::string badUtf8 = ListBytes({{"ok", 1, "h", 0}, {"bad\xC3(", 1, "h", 0}});
  // Five bytes in a row have the continuation bit set, so the length would need a sixth.
  std::string longPrefix =
      std::string("\1\0\0\0\1\0\0\0", 8) + "\x80\x80\x80\x80\x80\x01" + std::string(20, 'a');
  // The prefix promises 127 bytes and only 20 follow.
  std::string pastEnd = std::string("\1\0\0\0\1\0\0\0", 8) + "\x7f" + std::string(20, 'a');
  // The serializer writes a negative length as given; refusing it is the parser's part.
  std::string negLen = ListBytes({{"a", -5, "h", 0}});
  return {
      {"empty", "", "truncated"},
      {"truncated list", good.substr(0, good.size() - 3), "truncated"},
      {"count larger than the file", countTooBig, "larger than the file"},
      {"negative count", negative, "negative entry count"},
      {"bad UTF-8", badUtf8, "invalid UTF-8"},
      {"length prefix over five bytes", longPrefix, "longer than five bytes"},
      {"string past the end", pastEnd, "past the end"},
      {"negative length", negLen, "negative length"},
  };
}

TEST(VersionListFormat, MalformedListsAreFormatErrors) {
  for (const auto& m : MalformedLists()) {
    try {
      (void)ParseVersionList(AsBytes(m.bytes));
      // Reached only when parsing did not throw. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << m.what << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(m.message), std::string::npos)
          << m.what << ": " << e.what();
    }
  }
}

// The header stores lengths, not offsets; the parser adds them up from the end of the header. The
// empty file b takes no room, so b and c both start at size + 3, and the data ends at size + 8.
TEST(DiskHeaderFormat, OffsetsFollowTheHeaderAndDataMustFit) {
  std::vector<VFile> files = {{"a", 3, "h1", 0}, {"b", 0, "h2", 1}, {"c", 5, "h3", 2}};
  std::string header = SerializeDiskHeader(files);
  auto size = static_cast<std::int64_t>(header.size());
  auto h = ParseDiskHeader(AsBytes(header), size + 8);
  EXPECT_EQ(h.dataStart, size);
  EXPECT_EQ(h.dataLength, 8);
  ASSERT_EQ(h.entries.size(), 3u);
  EXPECT_EQ(h.entries[0].offset, size);
  EXPECT_EQ(h.entries[1].offset, size + 3);
  EXPECT_EQ(h.entries[2].offset, size + 3);
  EXPECT_EQ(h.entries[2].id, 2);
  // One byte less than the 8 bytes of data the entries need.
  EXPECT_THROW((void)ParseDiskHeader(AsBytes(header), size + 7), FormatError);
}

TEST(ExtraListFormat, RoundTripAndRules) {
  ExtraList list{7, {{"boss", 120}, {"map 2", 5}}};
  std::string text = ExtraListText(list);
  EXPECT_EQ(text, "7\nboss 120\nmap 2 5\n");
  // The size follows the last space, so "map 2 5" is the name "map 2" with size 5. A byte order
  // mark, CRLF, blank lines and a missing final newline are accepted. The literal is split because
  // the 7 would otherwise be read as part of the hex escape.
  auto back = ParseExtraList(
      "\xEF\xBB\xBF"
      "7\r\nboss 120\r\n\r\nmap 2 5");
  EXPECT_EQ(back.version, 7);
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[1].name, "map 2");
  EXPECT_EQ(back.files[1].size, 5);
  // The version readers are lenient where the full parser throws: empty text, a first line that is
  // no number and a missing file all give 0, and lines after the first are not examined.
  EXPECT_EQ(ParseExtraListVersion(""), 0);
  EXPECT_EQ(ParseExtraListVersion("x\n"), 0);
  EXPECT_EQ(ParseExtraListVersion("12\nwhatever"), 12);
  EXPECT_EQ(ReadExtraListVersion("/nonexistent/extra_version"), 0);
  EXPECT_EQ(ExtraListPath(3), "extra/3/extra_version");
  EXPECT_EQ(ExtraFilePath(3, "boss"), "extra/3/boss.kiln3d");
  for (std::string_view bad :
       {"", "v\n", "1\nnosize\n", "1\nname -4\n", "1\nname x\n", "1\n\xC3( 4\n"})
    EXPECT_THROW((void)ParseExtraList(bad), FormatError) << bad;
}

TEST(PackedIndexFormat, FieldRules) {
  std::vector<PackedEntry> entries = {{"a/b.kiln3d", "P1", 0, 10}, {"c", "P2", 10, 0}};
  EXPECT_EQ(PackedIndexText(entries), "a/b.kiln3d P1 0 10\nc P2 10 0\n");
  // CR and LF both separate lines; short pieces are skipped; extra fields are ignored.
  auto p = ParsePackedIndex("a P 1 2\r\rshort piece\r\nb Q 3 4 extra\n");
  EXPECT_TRUE(p.status);
  ASSERT_EQ(p.entries.size(), 2u);
  EXPECT_EQ(p.entries[1].name, "b");
  EXPECT_EQ(p.entries[1].length, 4);
  struct Case {
    std::string_view text;
    std::size_t kept;
  };
  // A bad number or a missing fourth field ends parsing with a false status and keeps the entries
  // before it, so c is lost in the first case. Invalid UTF-8 is different: it rejects the whole
  // text, even the good line ahead of it.
  for (const Case& c : {Case{"a P 1 2\nb Q 3\nc R 5 6\n", 1}, Case{"a P x 2\n", 0},
                        Case{"a P 1 2\nb Q 3 -1\n", 1}, Case{"a P 1 2\n\xC3( Q 3 4\n", 0}}) {
    auto r = ParsePackedIndex(c.text);
    EXPECT_FALSE(r.status) << c.text;
    EXPECT_EQ(r.entries.size(), c.kept) << c.text;
  }
}

}  // namespace
