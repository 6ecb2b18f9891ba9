/*
 * Covers two forms of pooling. The static calls keep one first-in, first-out list per exact type,
 * owned by the current Runtime, and Pop constructs an object when that list is empty. A separate
 * ObjectPool instance instead holds objects of mixed types in a single queue and answers an empty
 * result when nothing is left.
 */
#include "hearth/util/object_pool.h"

#include <gtest/gtest.h>

#include <string>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {

struct Message {
  explicit Message(int id = 0) : id(id) {}
  int id;
};

struct Base {
  virtual ~Base() = default;
  int value = 0;
};
struct Derived : Base {
  std::string extra = "derived";
};

// Counts its living instances through a caller's int, which must outlive every instance.
struct Counted {
  explicit Counted(int* live) : live(live) { ++*live; }
  ~Counted() { --*live; }
  int* live;
};

class ObjectPoolTest : public ::testing::Test {
 protected:
  kiln::Log log;
  Runtime rt{log};
};

TEST_F(ObjectPoolTest, PopOnAnEmptyListCreatesANewObjectEveryTime) {
  auto a = ObjectPool::Pop<Message>(5);
  auto b = ObjectPool::Pop<Message>(6);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->id, 5);
  EXPECT_EQ(b->id, 6);
}

TEST_F(ObjectPoolTest, PopHandsOutTheOldestAsItWasPushed) {
  auto first = std::make_unique<Message>(1);
  auto second = std::make_unique<Message>(2);
  Message* firstPtr = first.get();
  ObjectPool::Push(std::move(first));
  ObjectPool::Push(std::move(second));
  EXPECT_EQ(ObjectPool::Count(typeid(Message)), 2u);

  auto got = ObjectPool::Pop<Message>(99);  // arguments only matter for new objects
  // The object comes back untouched: its id is still 1, and the 99 is dropped because nothing was
  // constructed.
  EXPECT_EQ(got.get(), firstPtr);
  EXPECT_EQ(got->id, 1);
  EXPECT_EQ(ObjectPool::Pop<Message>()->id, 2);
  EXPECT_EQ(ObjectPool::Pop<Message>(3)->id, 3);
}

TEST_F(ObjectPoolTest, ListsAreKeyedByExactRunTimeType) {
  std::unique_ptr<Base> asBase = std::make_unique<Derived>();
  Base* raw = asBase.get();
  // The list is chosen by what the pointer refers to, not by the pointer's declared type, so this
  // lands under Derived.
  ObjectPool::Push(std::move(asBase));
  EXPECT_EQ(ObjectPool::Count(typeid(Derived)), 1u);
  EXPECT_EQ(ObjectPool::Count(typeid(Base)), 0u);

  auto base = ObjectPool::Pop<Base>();
  EXPECT_NE(base.get(), raw) << "a Base list does not hand out a Derived";
  auto derived = ObjectPool::Pop<Derived>();
  EXPECT_EQ(derived.get(), raw);
  EXPECT_EQ(derived->extra, "derived");

  ObjectPool::Push(std::unique_ptr<Message>());  // null is ignored
  EXPECT_EQ(ObjectPool::Count(typeid(Message)), 0u);
}

TEST_F(ObjectPoolTest, RemoveAndRuntimeEndDestroyIdleObjects) {
  int live = 0;
  ObjectPool::Push(std::make_unique<Counted>(&live));
  ObjectPool::Push(std::make_unique<Counted>(&live));
  ObjectPool::Push(std::make_unique<Message>(4));
  EXPECT_EQ(live, 2);
  // These objects must be gone before the test ends: the fixture's Runtime outlives live, and
  // their destructors write to it.
  ObjectPool::Remove<Counted>();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(ObjectPool::Count(typeid(Message)), 1u);
  {
    Runtime inner(log);
    // The Message pushed above stays in the outer Runtime's list and is not visible here.
    EXPECT_EQ(ObjectPool::Count(typeid(Message)), 0u);
    ObjectPool::Push(std::make_unique<Counted>(&live));
    EXPECT_EQ(live, 1);
  }
  // Nothing removed the object explicitly; the end of inner destroyed it.
  EXPECT_EQ(live, 0);
}

TEST_F(ObjectPoolTest, InstanceFormIsOneFifoListOfAnyType) {
  int live = 0;
  // Declared after live, so anything still pooled at the end is destroyed while the counter
  // exists.
  ObjectPool pool;
  EXPECT_FALSE(pool.PopObj());
  pool.PushObj(std::make_unique<Message>(1));
  pool.PushObj(std::make_unique<std::string>("two"));
  pool.PushObj(std::make_unique<Counted>(&live));

  PooledObject first = pool.PopObj();
  EXPECT_EQ(first.type(), std::type_index(typeid(Message)));
  EXPECT_EQ(first.Take<std::string>(), nullptr) << "a wrong type leaves the object in place";
  // Taking with the right type moves ownership out, which leaves first empty.
  EXPECT_EQ(first.Take<Message>()->id, 1);
  EXPECT_FALSE(first);
  // The temporary PooledObject keeps the string alive until the end of this statement, long enough
  // for the comparison.
  EXPECT_EQ(*pool.PopObj().Get<std::string>(), "two");

  EXPECT_EQ(pool.size(), 1u);
  pool.Clear();
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(pool.PopObj());
}

}  // namespace
}  // namespace hearth
