/*
 * Pins down how the list obtains, grows, gives back and shares its backing array, and how editing,
 * sorting and enumeration treat the items inside it. Lists are never handed a Runtime, yet the
 * pools their arrays come from belong to the one the fixture or a test has constructed, so a
 * Runtime is alive wherever a list is used. Two lengths matter throughout: size counts the items
 * in use, capacity the slots in the array. Many checks read slots beyond size on purpose, to see
 * what an operation left there.
 */
#include "hearth/util/better_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

class BetterListTest : public ::testing::Test {
 protected:
  kiln::Log log;
  // Built from log, so it must be declared after it. Lists local to a test body are destroyed
  // before these members, while the Runtime still exists.
  Runtime rt{log};
};

// Adds one item at a time, so the capacity comes from ordinary growth: 32 for 1 to 32 items, 64
// for 33. A count of 0 leaves the list without an array.
BetterList<int> Numbers(int count) {
  BetterList<int> list;
  for (int i = 0; i < count; ++i) list.Add(i);
  return list;
}

// Walks the iterators, so it yields only the items in use, unlike the indexer, which also reaches
// spare slots.
std::vector<int> Items(const BetterList<int>& list) {
  std::vector<int> out;
  for (int v : list) out.push_back(v);
  return out;
}

TEST_F(BetterListTest, GrowthDoublesFromAFloorOf32AndKeepsTheItems) {
  auto list = Numbers(32);
  EXPECT_EQ(list.capacity(), 32);
  // The 33rd item finds all 32 slots taken and forces the doubling.
  list.Add(32);
  EXPECT_EQ(list.capacity(), 64);
  EXPECT_EQ(list.size(), 33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(list[i], i);
}

TEST_F(BetterListTest, AllocateMoreLengths) {
  struct Case {
    int items, min;
    bool precise;
    int capacity;
  } cases[] = {
      {32, 100, false, 192},                        // doubling gives 64 < 100, so (100 / 32) * 64
      {32, 40, false, 64},                          // doubling suffices
      {0, 1, false, 32},                            // no buffer yet
      {0, 33, false, 64},                           // 32 < 33, so (33 / 32) * 64
      {32, 10, true, 32},                           // precise keeps the floor
      {32, 100, true, 100},  {100, 10, true, 100},  // never shorter than the items in use
  };
  for (const auto& c : cases) {
    Runtime fresh(log);  // empty pools, so the length is computed, not found
    auto list = Numbers(c.items);
    list.AllocateMore(c.min, c.precise);
    EXPECT_EQ(list.capacity(), c.capacity) << c.items << " " << c.min << " " << c.precise;
    EXPECT_EQ(Items(list).size(), static_cast<size_t>(c.items));
  }
}

TEST_F(BetterListTest, ReleasedArraysAreReusedByOtherListsOfTheSameType) {
  // Five items still occupy a 32-slot array, which is why b can take over the same array below for
  // a single item.
  auto a = Numbers(5);
  const int* released = a.data();
  a.Release();
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(a.data(), nullptr);

  BetterList<int> b;
  b.Add(7);
  EXPECT_EQ(b.data(), released);
  EXPECT_EQ(b.capacity(), 32);
  EXPECT_EQ(b[0], 7);

  // Growth takes the first pool at least as long as needed when it holds an array.
  auto c = Numbers(33);  // grows 32 -> 64 and pools its 32-array
  const int* big = c.data();
  c.Release();
  BetterList<int> e;
  e.Add(1);
  EXPECT_EQ(e.capacity(), 32);
  // e already holds one item, so the last of these 32 calls adds its 33rd. It then needs 64 slots
  // and finds the array c released.
  for (int i = 0; i < 32; ++i) e.Add(i);
  EXPECT_EQ(e.data(), big);
  EXPECT_EQ(e.capacity(), 64);

  // Other element types and fresh runtimes have pools of their own.
  b.Release();
  // The int array has just gone back to its pool, so it is idle while the string list looks for
  // one.
  BetterList<std::string> s;
  s.Add("x");
  EXPECT_NE(static_cast<const void*>(s.data()), static_cast<const void*>(released));
  e.Release();
  {
    // While inner exists it supplies the pools. It is declared before f, so f is destroyed first.
    Runtime inner(log);
    BetterList<int> f;
    f.Add(1);
    EXPECT_NE(f.data(), big);
  }
}

TEST_F(BetterListTest, TrimToArrayClearAndPop) {
  auto list = Numbers(3);
  const int* original = list.data();
  // Trimming moves the three items to an array of exactly 3 slots, and the 32-slot one becomes
  // free for other to pick up.
  auto array = list.ToArray();
  EXPECT_EQ(array.size(), 3u);
  EXPECT_EQ(list.capacity(), 3);
  EXPECT_EQ(array.data(), list.data()) << "ToArray answers the list's own array";
  EXPECT_EQ(array[2], 2);

  BetterList<int> other;
  other.Add(9);
  EXPECT_EQ(other.data(), original) << "the trimmed-away array went to the pool";

  list.Clear();
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.capacity(), 3);
  // Index 1 is valid although size is 0, because the indexer checks against the capacity of 3.
  EXPECT_EQ(list[1], 1) << "Clear keeps the array and what it holds";
  // With no items to keep, ToArray drops the array altogether, so data() turns null.
  EXPECT_TRUE(list.ToArray().empty());
  EXPECT_EQ(list.data(), nullptr);

  BetterList<std::string> words;
  EXPECT_EQ(words.Pop(), std::nullopt);
  words.Add("a");
  words.Add("b");
  EXPECT_EQ(words.Pop(), "b");
  EXPECT_EQ(words.size(), 1);
  // Clearing the slot means a spare slot doesn't hold on to the popped string.
  EXPECT_EQ(words[1], "") << "the popped slot is cleared";
}

TEST_F(BetterListTest, RemoveAtOutsideTheItemsChangesNothing) {
  BetterList<std::string> list;
  for (const char* w : {"a", "b", "c", "b"}) list.Add(w);
  list.RemoveAt(-1);
  // size() is the first index past the items. Index 4 lies well inside the 32-slot array, so it is
  // the size that bounds removal and not the capacity.
  list.RemoveAt(list.size());
  EXPECT_EQ(list.size(), 4);

  list.RemoveAt(0);
  EXPECT_EQ(list.size(), 3);
  EXPECT_EQ(list[0], "b");
  // After the shift the items are b, c, b. Slot 3 would still hold the old last "b" if it were not
  // reset.
  EXPECT_EQ(list[3], "") << "the vacated slot is cleared";

  // Only the first match goes: b, c, b becomes c, b.
  EXPECT_TRUE(list.Remove("b"));
  EXPECT_EQ(list[0], "c");
  EXPECT_EQ(list[1], "b");
  EXPECT_FALSE(list.Remove("zz"));
  EXPECT_TRUE(list.Contains("b"));
  EXPECT_EQ(list.IndexOf("b"), 1);
  list.Clear();
  // "c" is still in slot 0 after Clear, so a search over the whole array would find it.
  EXPECT_FALSE(list.Contains("c")) << "only the items in use are searched";
}

TEST_F(BetterListTest, InsertShiftsInsideAndAppendsOtherwise) {
  auto list = Numbers(3);
  list.Insert(1, 10);
  list.Insert(4, 20);   // == size: appends
  list.Insert(-3, 30);  // outside: appends
  EXPECT_EQ(Items(list), (std::vector<int>{0, 10, 1, 2, 20, 30}));

  auto full = Numbers(32);
  // All 32 slots are taken, so the insert must grow before it shifts. The old last item, 31, moves
  // from slot 31 to 32.
  full.Insert(0, -1);
  EXPECT_EQ(full.capacity(), 64);
  EXPECT_EQ(full[0], -1);
  EXPECT_EQ(full[32], 31);
}

TEST_F(BetterListTest, InsertRangeCopiesTheCountedItemsAtTheIndex) {
  const std::vector<int> src{100, 101, 102, 103};
  auto list = Numbers(3);
  // The arguments are list index, first source position, source, count: two items from position 1,
  // which are 101 and 102, land before the old item 1.
  list.InsertRange(1, 1, src, 2);
  EXPECT_EQ(Items(list), (std::vector<int>{0, 101, 102, 1, 2}));
  // Nine are asked for but src has four, so size goes from 5 to 9 and the last one copied, 103,
  // sits at index 3.
  list.InsertRange(0, src, 9);  // count is capped by the collection
  EXPECT_EQ(list.size(), 9);
  EXPECT_EQ(list[3], 103);
  list.AddRange(src, 1);
  EXPECT_EQ(list[9], 100);
  list.InsertRange(0, src, 0);
  list.InsertRange(0, std::span<const int>(), 3);  // no collection
  EXPECT_EQ(list.size(), 10);

  auto big = Numbers(32);
  std::vector<int> hundred(100, 5);
  big.InsertRange(0, hundred, 100);
  // Doubling gives only 64 slots for 132 items, so the larger formula applies.
  EXPECT_EQ(big.capacity(), 256);  // (132 / 32) * 64
  // The hundred new items fill slots 0 to 99, which puts the old first item at 100 and the old
  // last at 131.
  EXPECT_EQ(big[100], 0);
  EXPECT_EQ(big[131], 31);
}

TEST_F(BetterListTest, InsertRangeErrorsLeaveTheListUnchanged) {
  const std::vector<int> src{100, 101, 102};
  struct Case {
    int index, start, count;
  } cases[] = {
      {4, 0, 1},   // index above size
      {-1, 0, 1},  // negative index
      {0, 4, 1},   // start above size
      {0, -1, 1},  // negative start
      {0, 2, 3},   // reads past the collection
  };
  for (const auto& c : cases) {
    auto list = Numbers(3);
    EXPECT_THROW(list.InsertRange(c.index, c.start, src, c.count), std::out_of_range)
        << c.index << " " << c.start;
    EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2}));
  }
}

TEST_F(BetterListTest, AddRangeOfAListResizesExactlyAndMayAddItself) {
  auto list = Numbers(30);
  auto more = Numbers(5);
  list.AddRange(more);
  // Adding a list sizes for exactly 30 + 5 items, where item-by-item growth would have doubled 32
  // to 64.
  EXPECT_EQ(list.capacity(), 35);
  EXPECT_EQ(list.size(), 35);
  EXPECT_EQ(list[34], 4);

  auto twice = Numbers(3);
  // Only the three items present at the call are appended, even though the source grows along with
  // the destination.
  twice.AddRange(twice);
  EXPECT_EQ(Items(twice), (std::vector<int>{0, 1, 2, 0, 1, 2}));

  BetterList<int> none;
  none.AddRange(more);
  EXPECT_EQ(none.capacity(), 5);

  // Items read from the list's own array survive the growth that frees it.
  auto self = Numbers(32);
  // The span points into the full 32-slot array that this call has to replace. The items must be
  // copied out before that array is given up, or the second half would be read from a released
  // buffer.
  self.AddRange(std::span<const int>(self.data(), 32), 32);
  EXPECT_EQ(self.size(), 64);
  EXPECT_EQ(self[63], 31);
}

TEST_F(BetterListTest, SortMatchesAStableSortAndLooksOnlyAtItemsInUse) {
  // tag records insertion order and takes part in the equality, so two items with equal keys in
  // swapped order fail the comparison.
  struct Item {
    int key = 0, tag = 0;
    bool operator==(const Item&) const = default;
  };
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 5, 17, 64, 200}) {
    for (int round = 0; round < 20; ++round) {
      BetterList<Item> list;
      std::vector<Item> expected;
      for (int i = 0; i < n; ++i) {
        // Just four distinct keys make ties frequent, which is what exercises stability. They also
        // keep the subtraction in the comparator far from overflow.
        Item it{static_cast<int>(rng() % 4), i};
        list.Add(it);
        expected.push_back(it);
      }
      list.Sort([](const Item& l, const Item& r) { return l.key - r.key; });
      std::stable_sort(expected.begin(), expected.end(),
                       [](const Item& l, const Item& r) { return l.key < r.key; });
      std::vector<Item> got;
      for (const Item& it : list) got.push_back(it);
      ASSERT_EQ(got, expected) << n;
    }
  }

  // Slots hold 9, 1, 2, 3 after the Add, with size 1. Sorting the whole array would bring 1 to the
  // front.
  auto list = Numbers(4);
  list.Clear();
  list.Add(9);
  list.Sort([](int l, int r) { return l - r; });
  EXPECT_EQ(list[0], 9);
  EXPECT_EQ(list[1], 1) << "slots beyond size are not sorted";
}

TEST_F(BetterListTest, EnumerationRereadsTheSizeAtEveryStep) {
  auto list = Numbers(3);
  std::vector<int> seen;
  for (int v : list) {
    seen.push_back(v);
    // Size becomes 4 at the first step and returns to 3 at the second, so the loop ends after 2
    // and 99 is never seen.
    if (v == 0) list.Add(99);
    if (v == 1) list.RemoveAt(list.size() - 1);  // drops the 99 again
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

  auto growing = Numbers(32);
  seen.clear();
  for (int v : growing) {
    // The array is replaced in the middle of the loop, so the iterator can't rely on a pointer
    // into the old one. It must also notice the new size to reach 32.
    if (v == 31) growing.Add(32);  // reallocates while enumerating
    seen.push_back(v);
  }
  EXPECT_EQ(seen.size(), 33u);
  EXPECT_EQ(seen.back(), 32);
}

TEST_F(BetterListTest, IndexerReachesEverySlotOfTheArrayAndNoFurther) {
  auto list = Numbers(2);
  list[10] = 5;  // beyond size, inside the array
  EXPECT_EQ(list[10], 5);
  EXPECT_THROW(list[32], std::out_of_range);
  EXPECT_THROW(list[-1], std::out_of_range);
  // A list that never received an item has capacity 0, so even index 0 is out of range.
  BetterList<int> empty;
  EXPECT_THROW(empty[0], std::out_of_range);
}

}  // namespace
}  // namespace hearth
