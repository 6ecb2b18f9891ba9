/*
 * Pins the client's outgoing frames byte for byte, then checks the pieces they are built from: the
 * DES token, the rounding of its time, the byte order of the IV and the size checks on the
 * secrets. The fixture's runtime supplies the settings the secrets are taken from, so the
 * reference bytes hold only while those test settings keep their values. The last test goes the
 * other way and decodes server frames into a ByteCode.
 */
#include "hearth/net/wire_format.h"

#include <gtest/gtest.h>

#include "hearth/net/byte_code.h"
#include "hearth/net/net_fixture.h"

namespace hearth {
namespace {

using testing::Bytes;
using testing::FromHex;

class WireFormatTest : public testing::NetTest {};

// Expected bytes computed outside this code (the DES block by a command-line cipher tool, the
// CRC by zlib) for prefix "testpfx", key "testkey8", IV 0x0123456789abcdef, time 1700000000.
TEST_F(WireFormatTest, ClientFramesMatchReferenceBytes) {
  ClientFrameWriter writer(FrameSecrets::FromSettings(runtime.settings()));
  const std::int32_t seconds = TokenSeconds(testing::FixedNow());
  Bytes frame;
  const Bytes abc = {'a', 'b', 'c'};
  writer.Build(1001, abc, 1, seconds, frame);
  // The leading length leaves itself out: 27 bytes in all give 23 (0x17). Type 1001 is 0x3e9,
  // written low byte first as e9 03 00 00.
  EXPECT_EQ(frame, FromHex("1700000051160005c26644836d2cd874e903000000000000616263"));
  ASSERT_EQ(frame.size(), 27u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), Bytes({23, 0, 0, 0}));
  EXPECT_EQ(Bytes(frame.begin() + 20, frame.begin() + 24), Bytes(4, 0));

  // The vector still holds the first frame, so Build must replace its contents; with no body, 24
  // bytes remain and the length is 20 (0x14).
  writer.Build(7, {}, 2, seconds, frame);
  EXPECT_EQ(frame, FromHex("140000000ce5e4367646ba3fff771e3e0700000000000000"));
}

TEST_F(WireFormatTest, TokenDecryptsToTimeAndSequence) {
  auto secrets = FrameSecrets::FromSettings(runtime.settings());
  ClientFrameWriter writer(secrets);
  DesCbc des(secrets.desKey, secrets.desIv);
  for (std::int32_t sequence : {1, 2, 1000, 0x7fffffff}) {
    auto plain = des.DecryptFirstBlock(writer.Token(-5, sequence));
    EXPECT_EQ(GetInt32LE(plain.data()), -5);
    EXPECT_EQ(GetInt32LE(plain.data() + 4), sequence);
  }
}

TEST_F(WireFormatTest, TokenSecondsRoundToNearest) {
  using namespace std::chrono;
  const system_clock::time_point base(seconds(100));
  EXPECT_EQ(TokenSeconds(base + milliseconds(499)), 100);
  EXPECT_EQ(TokenSeconds(base + milliseconds(500)), 101);
  // 99.6 s gives 100, where plain truncation would give 99.
  EXPECT_EQ(TokenSeconds(base - milliseconds(400)), 100);
}

// The classic DES test key; the block was computed by a command-line cipher tool in CBC mode.
TEST_F(WireFormatTest, DesBlockMatchesReferenceAndInverts) {
  const DesCbc::Block key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  const DesCbc::Block iv = {0, 1, 2, 3, 4, 5, 6, 7};
  const DesCbc::Block plain = {1, 2, 3, 4, 5, 6, 7, 8};
  DesCbc des(key, iv);
  for (int round = 0; round < 2; ++round) {  // the key schedule is kept between blocks
    auto block = des.EncryptFirstBlock(plain);
    EXPECT_EQ(Bytes(block.begin(), block.end()), FromHex("42780085959a84be"));
    EXPECT_EQ(des.DecryptFirstBlock(block), plain);
  }
}

TEST_F(WireFormatTest, IvIsWrittenMostSignificantByteFirst) {
  EXPECT_EQ(DesCbc::IvFromInteger(0x0102030405060708ULL), (DesCbc::Block{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(WireFormatTest, SecretsOfTheWrongSizeAreRefused) {
  Settings s = testing::TestSettings();
  s.socketCrcPrefix = "short";
  EXPECT_THROW((void)FrameSecrets::FromSettings(s), std::invalid_argument);
  // Starts again from good settings, so the ten-character key is the only thing wrong.
  s = testing::TestSettings();
  s.socketDesKey = "toolongkey";
  EXPECT_THROW((void)FrameSecrets::FromSettings(s), std::invalid_argument);
}

TEST(ByteCodeTest, DecodesHeadAndBody) {
  auto code = ByteCode::FromFrame(testing::ServerFrame(-7, 42, {1, 2, 3}));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->getTypeId(), -7);
  EXPECT_EQ(code->getErrorCode(), 42);
  EXPECT_EQ(code->body, Bytes({1, 2, 3}));
  // Three body bytes plus four each for the type id and the error code.
  EXPECT_EQ(code->getLength(), 11u);

  auto empty = ByteCode::FromFrame(testing::ServerFrame(5, 0, {}));
  ASSERT_TRUE(empty);
  // A frame without a body yields 1024 zero bytes, not an empty vector.
  EXPECT_EQ(empty->body, Bytes(1024, 0));

  // A length of 4 leaves room for one 32-bit field, not for both type id and error code.
  EXPECT_FALSE(ByteCode::FromFrame(Bytes{4, 0, 0, 0, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace hearth
