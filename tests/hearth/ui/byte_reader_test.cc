/*
 * Checks how language text is split into lines and then into key and value pairs. The
 * parameterised cases feed one input each to ReadDictionary and compare the whole table, so an
 * unexpected extra key fails as well as a missing one. The remaining tests cover absent input and
 * ReadLine, which moves the reader forward with each call.
 */
#include "hearth/ui/byte_reader.h"

#include <gtest/gtest.h>

#include <ostream>

namespace hearth {
namespace {

struct Case {
  // Also becomes the test's name suffix, so it must be unique within the suite and made of letters
  // and digits.
  const char* name;
  std::string input;
  TextTable expected;
};
// Shown by the test runner beside the case's name instead of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ReadDictionaryTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadDictionaryTest, ReadsTheKeyValueFormat) {
  EXPECT_EQ(ByteReader(GetParam().input).ReadDictionary(), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, ReadDictionaryTest, ::testing::Values(
  Case{"SplitAtTheFirstEquals", "a=b=c", {{"a", "b=c"}}},
  Case{"NothingBeforeOrAfterIsIgnored", "a=\n=b\nc", {}},
  Case{"BlanksAroundTheEqualsGiveAnEmptyText", "key  =  ", {{"key", ""}}},
  Case{"BothSidesTrimmed", "  901 =\t正在检查更新  ", {{"901", "正在检查更新"}}},
  Case{"CommentLines", "// 901=no\n902=yes", {{"902", "yes"}}},
  Case{"BackslashNIsALineBreak", "k=one\\ntwo", {{"k", "one\ntwo"}}},
  Case{"OtherBackslashesStay", "k=a\\tb\\", {{"k", "a\\tb\\"}}},
  Case{"LaterKeyReplaces", "k=1\nk=2", {{"k", "2"}}},
  Case{"CrLfAndCrAndEmptyLines", "a=1\r\n\r\nb=2\rc=3\n\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
  Case{"ControlBytesStartingALineAreSkipped", std::string("\x01\x1f\ta=1"), {{"a", "1"}}},
  Case{"LastLineWithoutTerminator", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
  Case{"ByteOrderMarkIsNotPartOfTheFirstKey", "\xEF\xBB\xBF" "901=a", {{"901", "a"}}},
  Case{"IdeographicSpacesTrimmed", "\xE3\x80\x80k\xE3\x80\x80=\xE3\x80\x80v", {{"k", "v"}}},
  Case{"EmptyInput", "", {}}),
  [](const auto& info) { return info.param.name; });
// clang-format on

TEST(ByteReader, NoFileIsAnEmptyTable) {
  EXPECT_TRUE(ByteReader::ReadDictionary(std::nullopt).empty());
  EXPECT_EQ(ByteReader::ReadDictionary(std::string("a=1")), (TextTable{{"a", "1"}}));
}

TEST(ByteReader, ReadLineSkipsLeadingControlBytesAndStopsAtEitherTerminator) {
  // The two leading line feeds are skipped instead of giving empty lines, and the carriage return
  // alone ends "first".
  ByteReader reader("\n\nfirst\rsecond\r\n");
  EXPECT_EQ(reader.ReadLine(), "first");
  EXPECT_EQ(reader.ReadLine(), "second");
  // Whatever is left after "second" is terminators, so the result is none and not an empty string.
  EXPECT_FALSE(reader.ReadLine());
  EXPECT_FALSE(reader.canRead());
}

}  // namespace
}  // namespace hearth
