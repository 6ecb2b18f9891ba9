/*
 * Checks the digests, salted names and AES of HashUtility against fixed known answers, so that a
 * change of output format or key handling shows even where a round trip would still succeed. The
 * fixture builds a Runtime because the name salt and the AES key come from its settings. Tests
 * change those settings in place and expect the very next call to follow.
 */
#include "hearth/update/hash_utility.h"

#include <gtest/gtest.h>

#include <sstream>

#include "hearth/runtime/runtime.h"
#include "hearth/update/binary_io.h"

namespace {

using hearth::resfw::AsBytes;
using hearth::resfw::CryptoError;
using hearth::resfw::HashUtility;

std::string Hex(const std::vector<std::uint8_t>& v) {
  return HashUtility::ToHash(v);
}

class HashUtilityTest : public ::testing::Test {
 protected:
  // Declared before the runtime, which takes it in its constructor; members are destroyed in
  // reverse order, so the log also outlives the runtime.
  kiln::Log log;
  hearth::Runtime rt{log};
};

TEST_F(HashUtilityTest, Md5AndCrcTexts) {
  EXPECT_EQ(HashUtility::GetMD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(HashUtility::GetMD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
  std::istringstream in("abc");
  EXPECT_EQ(HashUtility::GetMD5Hash(in), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(HashUtility::GetCRC32Hash("123456789"), "cbf43926");
  // The text is padded to eight digits, so a checksum of zero does not shrink to "0".
  EXPECT_EQ(HashUtility::GetCRC32Hash(""), "00000000");
  std::istringstream crcIn("123456789");
  EXPECT_EQ(HashUtility::GetCRC32Hash(crcIn), "cbf43926");
  EXPECT_EQ(HashUtility::GetCrc(AsBytes("123456789")), 0xCBF43926u);
  // Verification ignores letter case: the getters answer in lower case, yet an upper-case expected
  // value passes. A single differing digit still fails.
  EXPECT_TRUE(HashUtility::VerifyCrc32Hash("123456789", "CBF43926"));
  EXPECT_FALSE(HashUtility::VerifyCrc32Hash("123456789", "CBF43927"));
  EXPECT_TRUE(HashUtility::VerifyMd5Hash("abc", "900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(HashUtility::ToHash(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

// Expected values from `printf 'indexhearth08' | md5sum` with the default salt "hearth08",
// and from another salt set in the runtime's settings.
TEST_F(HashUtilityTest, HashNameIsSaltedUpperCaseMd5InGuidGroups) {
  EXPECT_EQ(HashUtility::GetHashName("index"), "ADA49D76-209E-C295-1C90-CFE920D976C3");
  EXPECT_EQ(HashUtility::GetHashName("1"), "7C06B108-5B2B-8D5F-4CCE-00235BB2B488");
  // The salt is read at call time, so the same name maps to another result without rebuilding
  // anything.
  rt.mutableSettings().hashSalt = "saltsalt";
  EXPECT_EQ(HashUtility::GetHashName("index"), "1EC97380-04A8-1F82-5D9B-60011CEA238D");
  std::string n = HashUtility::GetHashName("anything at all");
  ASSERT_EQ(n.size(), 36u);
  // Dashes at 8, 13, 18 and 23 cut the 32 digits into groups of 8-4-4-4-12, hence 36 characters.
  for (std::size_t i = 0; i < n.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(n[i], '-');
    else
      EXPECT_TRUE(std::isdigit(n[i]) || (n[i] >= 'A' && n[i] <= 'F')) << n;
  }
}

// Known answers from `openssl enc -aes-128-cbc -K <hex of hash.key> -iv <same>` with the
// default key "hearthresource16".
TEST_F(HashUtilityTest, AesMatchesTheCommandLineAndRoundTrips) {
  EXPECT_EQ(Hex(HashUtility::AESEncrypt(AsBytes("hello hearth"))),
            "e49d505c58a5ceedc7239487188e03f5");
  EXPECT_EQ(Hex(HashUtility::AESEncrypt({})), "6a1681f92ebb22445ddc446c8a163aeb");
  // The sizes sit on both sides of a block boundary. Padding adds at least one byte, so 15 bytes
  // give 16, but 16 bytes need a whole extra block and give 32.
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 4096u}) {
    std::vector<std::uint8_t> plain(n);
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
    auto enc = HashUtility::AESEncrypt(plain);
    EXPECT_EQ(enc.size(), (n / 16 + 1) * 16);
    EXPECT_EQ(HashUtility::AESDecrypt(enc), plain) << n;
  }
}

TEST_F(HashUtilityTest, AesKeyComesFromTheSettings) {
  auto enc = HashUtility::AESEncrypt(AsBytes("secret bundle"));
  rt.mutableSettings().hashKey = "another-key-0016";
  EXPECT_NE(Hex(HashUtility::AESEncrypt(AsBytes("secret bundle"))), Hex(enc));
  // The wrong key fails on the padding (or yields other bytes), never the plain text.
  try {
    auto out = HashUtility::AESDecrypt(enc);
    EXPECT_NE(std::string(out.begin(), out.end()), "secret bundle");
  } catch (const CryptoError&) {
  }
}

TEST_F(HashUtilityTest, AesDecryptRejectsBrokenInput) {
  auto enc = HashUtility::AESEncrypt(AsBytes("abc"));
  // "abc" encrypts to one block of 16 bytes; 15 are no whole number of blocks.
  enc.pop_back();
  EXPECT_THROW((void)HashUtility::AESDecrypt(enc), CryptoError);
  std::vector<std::uint8_t> zeros(32, 0);
  // A zero block decrypts to bytes whose padding byte is almost surely invalid.
  auto plain = HashUtility::AESEncrypt(zeros);
  // 32 plain bytes give 48 encrypted ones, the last block being padding alone. Changing one byte
  // of a CBC block garbles that entire block when decrypted, so its padding no longer fits.
  plain.back() ^= 0x55;
  EXPECT_THROW((void)HashUtility::AESDecrypt(plain), CryptoError);
}

}  // namespace
