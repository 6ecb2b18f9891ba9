#include "hearth/util/common_hash.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(CommonHash, WrapUnwrapRoundTripsAndPrefixFollowsTheTicks) {
  const std::string text = R"({"func":"baseClientConfig","package":"7","v":"1.5.0"})";
  auto a = WrapCommonHashAt(text, 638000000000000000LL);
  auto b = WrapCommonHashAt(text, 638000000000000001LL);
  // One tick more gives another MD5, so the prefix changes, and with it the key and the whole
  // body.
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
  EXPECT_NE(a.substr(16), b.substr(16));
  EXPECT_EQ(GetCommonHash(a, true), text);
  EXPECT_EQ(GetCommonHash(b, true), text);
  EXPECT_EQ(GetCommonHash(GetCommonHash("中文 text", false), true), "中文 text");
  EXPECT_EQ(GetCommonHash(GetCommonHash("", false), true), "");
}

TEST(CommonHash, KnownAnswer) {
  // md5("0") = cfcd208495d565ef66e7dff9f98764da; key = iv = "cfcd208495d565ef".
  // printf hi | openssl enc -aes-128-cbc -K 63666364323038343935643536356566 -iv (same) -base64
  auto wrapped = WrapCommonHashAt("hi", 0);
  // "hi" is padded to one 16-byte block, which base64 turns into the 24 characters after the
  // prefix.
  EXPECT_EQ(wrapped, "cfcd208495d565ef1aOn8DinlEix5c6r8ePfYQ==");
  EXPECT_EQ(GetCommonHash(wrapped, true), "hi");
}

TEST(CommonHash, UnwrappingGarbageThrows) {
  for (const char* bad :
       {"short", "cfcd208495d565ef!!!!", "cfcd208495d565efAAAAAAAAAAAAAAAAAAAAAA==",
        // Padding inside the text: the crypto library's decoder reads it as zero bits, and
        // these bytes then happen to decrypt with valid padding.
        "0123456789abcdefkGrpiL4Q5GnmTeEcKLCDzRkRQ9ERXU=L8empD00sKltVUiFFw9OimBLTr+nu6eG/",
        "cfcd208495d565ef1aOn8DinlEix5c6r8ePfYQ=A", "cfcd208495d565ef1aOn8DinlEix5c6r8ePf===="}) {
    EXPECT_THROW(GetCommonHash(bad, true), CommonHashError) << bad;
  }
}

}  // namespace
}  // namespace hearth
