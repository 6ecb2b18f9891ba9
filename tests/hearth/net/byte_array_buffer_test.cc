/*
 * Feeds hand-built server frames to a ByteArrayBuffer in chosen pieces and checks which come back
 * out. The tests push bytes and then call split(), which answers the frames that have become whole
 * and keeps the rest for the next push. A negative or too large length makes the buffer invalid
 * until clear(), though frames ahead of it are still handed out.
 */
#include "hearth/net/byte_array_buffer.h"

#include <gtest/gtest.h>

#include "hearth/net/net_fixture.h"

namespace hearth {
namespace {

using testing::Bytes;
using testing::FromText;
using testing::ServerFrame;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Pushes `stream` cut at `cuts` and answers the frames cut after each push.
std::vector<std::vector<Bytes>> PushInPieces(ByteArrayBuffer& buffer, const Bytes& stream,
                                             std::vector<std::size_t> cuts) {
  // The end of the stream is an implied last cut, so the result has one entry more than the given
  // cuts and an empty list means a single push.
  cuts.push_back(stream.size());
  std::vector<std::vector<Bytes>> out;
  std::size_t from = 0;
  for (std::size_t to : cuts) {
    buffer.pushByteArray({stream.data() + from, to - from});
    out.push_back(buffer.split());
    from = to;
  }
  return out;
}

TEST(ByteArrayBufferTest, CutsFramesOnlyWhenWholeAndInStreamOrder) {
  const Bytes a = ServerFrame(1, 0, FromText("first"));
  const Bytes b = ServerFrame(2, 5, FromText("second frame"));
  const Bytes both = Concat({a, b});
  struct Case {
    const char* name;
    std::vector<std::size_t> cuts;
    std::vector<std::size_t> framesAfterEachPush;
  };
  // Frame a is 12 + 5 = 17 bytes and b is 12 + 12 = 24. Cuts {5, 12} push 5, 7 and 29 bytes, so
  // nothing is whole until the third push, which completes both. An empty framesAfterEachPush
  // marks the case whose cuts are generated in the loop.
  const Case cases[] = {
      {"two frames in one read", {}, {2}},
      {"first frame across three reads", {5, 12}, {0, 0, 2}},
      {"length field split across reads", {a.size() + 2}, {1, 1}},
      {"length field split at its first byte", {1}, {0, 2}},
      {"cut exactly between frames", {a.size()}, {1, 1}},
      {"one byte at a time", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> cuts = c.cuts;
    if (c.framesAfterEachPush.empty())
      for (std::size_t i = 1; i < both.size(); ++i) cuts.push_back(i);
    ByteArrayBuffer buffer;
    auto results = PushInPieces(buffer, both, cuts);
    std::vector<Bytes> all;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (!c.framesAfterEachPush.empty()) {
        EXPECT_EQ(results[i].size(), c.framesAfterEachPush[i]) << "push " << i;
      }
      for (auto& f : results[i]) all.push_back(f);
    }
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], a);
    EXPECT_EQ(all[1], b);
    EXPECT_FALSE(buffer.invalid());
  }
}

TEST(ByteArrayBufferTest, StreamThatNeverDrainsKeepsCuttingEveryFrame) {
  // Every push completes one frame and starts the next.
  ByteArrayBuffer buffer;
  // The frame is 112 bytes. The first push carries 50 of them and each later one the other 62 plus
  // 50 of the next frame, so 50 bytes stay pending after each split() and 1000 pushes complete 999
  // frames.
  const Bytes frame = ServerFrame(9, 0, Bytes(100, 0xAB));
  std::size_t cut = 0;
  for (int i = 0; i < 1000; ++i) {
    Bytes piece(frame.begin() + 50, frame.end());
    if (i == 0)
      piece.assign(frame.begin(), frame.begin() + 50);
    else
      piece.insert(piece.end(), frame.begin(), frame.begin() + 50);
    buffer.pushByteArray(piece);
    for (auto& f : buffer.split()) {
      EXPECT_EQ(f, frame);
      ++cut;
    }
  }
  EXPECT_EQ(cut, 999u);
}

TEST(ByteArrayBufferTest, InvalidLengthsStopTheStream) {
  struct Case {
    const char* name;
    Bytes lengthField;
  };
  // Lengths are little-endian: 01 00 00 01 reads as 0x01000001 = 16777217, one more than the
  // default limit.
  const Case cases[] = {
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"most negative", {0x00, 0x00, 0x00, 0x80}},
      {"one above the limit", {0x01, 0x00, 0x00, 0x01}},
      {"text", FromText("HTTP")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteArrayBuffer buffer;
    const Bytes good = ServerFrame(3, 0, FromText("ok"));
    buffer.pushByteArray(Concat({good, c.lengthField, Bytes(64, 0)}));
    auto frames = buffer.split();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], good);
    EXPECT_TRUE(buffer.invalid());
    // Even a good frame yields nothing now, because after a bad length the next frame boundary
    // can't be known.
    buffer.pushByteArray(good);
    EXPECT_TRUE(buffer.split().empty());
    buffer.clear();
    EXPECT_FALSE(buffer.invalid());
    buffer.pushByteArray(good);
    EXPECT_EQ(buffer.split().size(), 1u);
  }
}

TEST(ByteArrayBufferTest, LimitIsInclusiveAndConfigurable) {
  ByteArrayBuffer buffer(16);
  Bytes atLimit = ServerFrame(1, 0, Bytes(8, 1));  // L = 16
  buffer.pushByteArray(atLimit);
  EXPECT_EQ(buffer.split().size(), 1u);
  // Nine body bytes plus 8 for id and error code give L = 17, one past the limit.
  buffer.pushByteArray(ServerFrame(1, 0, Bytes(9, 1)));
  EXPECT_TRUE(buffer.split().empty());
  EXPECT_TRUE(buffer.invalid());
  EXPECT_EQ(buffer.invalidLength(), 17);
}

TEST(ByteArrayBufferTest, ClearDropsPendingBytes) {
  ByteArrayBuffer buffer;
  const Bytes frame = ServerFrame(4, 0, FromText("body"));
  // Six bytes cover the length field and half the id. If clear() kept them, the next frame would
  // be cut six bytes out of step.
  buffer.pushByteArray({frame.data(), 6});
  EXPECT_TRUE(buffer.split().empty());
  buffer.clear();
  buffer.pushByteArray(frame);
  auto frames = buffer.split();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], frame);
}

}  // namespace
}  // namespace hearth
