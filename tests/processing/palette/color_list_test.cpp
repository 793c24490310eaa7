/*
 * Exercises color_list, whose nodes come from a static pool that all lists share, then two colour
 * predicates and the OB::allocator template on its own. A list test sizes the pool, moves nodes
 * between lists, and checks contents, list size and free nodes together. The pool has to be sized
 * before the first push, and its nodes must be back before it is resized.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "processing/palette/color_list.h"

namespace {

color_entry rgb(uint8_t r, uint8_t g, uint8_t b, uint32_t count = 1) {
  return color_entry{r, g, b, count, 1.0f};
}

// Walks the links from begin() to end(). The tests give nodes distinct red values, so the result
// shows both content and order.
std::vector<int> reds(const color_list& l) {
  std::vector<int> out;
  for (auto* n = l.begin(); n != l.end(); n = n->next) out.push_back(n->entry.red);
  return out;
}

class ListPool : public ::testing::Test {
 protected:
  void SetUp() override { color_list::set_allocation(8, 1); }
  // Lists local to a test body are destroyed before this runs, so their nodes are already back in
  // the pool.
  void TearDown() override { color_list::pool().release(); }
};

}  // namespace

TEST(ListPoolUnsized, PushBeforeAnySizingThrows) {
  // The pool outlives single tests, so any sizing left by an earlier one is dropped first.
  color_list::pool().release();
  color_list l;
  EXPECT_THROW(l.push_back(rgb(1, 2, 3)), std::bad_alloc);
  EXPECT_EQ(l.size(), 0.0);
}

TEST_F(ListPool, CapacityIsExactAndErasedNodesComeBack) {
  color_list l;
  for (int i = 0; i < 8; ++i) l.push_back(rgb(uint8_t(i), 0, 0));
  EXPECT_THROW(l.push_back(rgb(9, 0, 0)), std::bad_alloc);
  EXPECT_EQ(l.size(), 8.0);
  // The pool is at its limit of 8, so the next push can only succeed by reusing this node.
  l.erase(l.begin());
  EXPECT_NO_THROW(l.push_back(rgb(9, 0, 0)));
  EXPECT_EQ(reds(l), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9}));
  EXPECT_EQ(color_list::pool().free_count(), 0u);
  l.clear();
  EXPECT_EQ(color_list::pool().free_count(), 8u);
}

TEST_F(ListPool, ResizingWhileNodesAreOutThrowsAndKeepsThePool) {
  // Held by pointer so that the list can be destroyed, and its node returned, before the second
  // resize.
  auto l = std::make_unique<color_list>();
  l->push_back(rgb(1, 0, 0));
  EXPECT_THROW(color_list::set_allocation(100, 1), video_exception);
  EXPECT_EQ(color_list::pool().block_size(), 8u);
  EXPECT_EQ(color_list::pool().free_count(), 7u);
  EXPECT_EQ(reds(*l), std::vector<int>{1});
  l.reset();
  EXPECT_NO_THROW(color_list::set_allocation(100, 1));
  EXPECT_EQ(color_list::pool().free_count(), 100u);
}

TEST_F(ListPool, SetAllocationFailureCarriesTheMemoryCode) {
  color_list l;
  l.push_back(rgb(1, 0, 0));
  try {
    color_list::set_allocation(4, 1);
    FAIL();
  } catch (const video_exception& e) {
    EXPECT_EQ(e.code, -108);
    EXPECT_EQ(e.code2, -1);
    EXPECT_EQ(e.message, "color_list::set_allocation: memory allocation failed.");
  }
}

TEST_F(ListPool, InsertAndTheThreeSplices) {
  color_list a, b;
  for (int i = 1; i <= 3; ++i) a.push_back(rgb(uint8_t(i), 0, 0));
  a.insert(a.begin()->next, rgb(9, 0, 0));
  EXPECT_EQ(reds(a), (std::vector<int>{1, 9, 2, 3}));

  b.push_back(rgb(7, 0, 0));
  b.splice(b.begin(), a, a.begin());  // one node
  EXPECT_EQ(reds(b), (std::vector<int>{1, 7}));
  EXPECT_EQ(a.size(), 3.0);

  // The end of the range is exclusive: a holds 9, 2, 3 and the end is the node of 3, so 9 and 2
  // move and 3 stays.
  b.splice(b.end(), a, a.begin(), a.begin()->next->next);  // a range of two
  EXPECT_EQ(reds(b), (std::vector<int>{1, 7, 9, 2}));
  EXPECT_EQ(reds(a), std::vector<int>{3});
  EXPECT_EQ(b.size(), 4.0);

  b.splice(b.begin(), a);  // all
  EXPECT_EQ(reds(b), (std::vector<int>{3, 1, 7, 9, 2}));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.size(), 0.0);
  EXPECT_EQ(b.size(), 5.0);
}

TEST_F(ListPool, SplicingFromAnEmptyListDoesNothing) {
  color_list a, b;
  b.push_back(rgb(1, 0, 0));
  b.splice(b.begin(), a);
  b.splice(b.begin(), a, a.begin(), a.end());
  EXPECT_EQ(reds(b), std::vector<int>{1});
  EXPECT_EQ(b.size(), 1.0);
}

TEST(ColorPredicates, EqualityAndLuminanceOrder) {
  EXPECT_FALSE(color_equal(rgb(10, 20, 30), rgb(10, 20, 31)));
  EXPECT_TRUE(color_equal(rgb(10, 20, 30, 5), rgb(10, 20, 30, 1)));
  EXPECT_TRUE(color_luma_less(rgb(0, 0, 0), rgb(255, 255, 255)));
  EXPECT_FALSE(color_luma_less(rgb(255, 255, 255), rgb(0, 0, 0)));
  // Equal colours are not less than each other, as a strict ordering for sorting requires.
  EXPECT_FALSE(color_luma_less(rgb(7, 7, 7), rgb(7, 7, 7)));
  // Green weighs most: pure green is brighter than pure red and blue together.
  EXPECT_TRUE(color_luma_less(rgb(255, 0, 255), rgb(0, 255, 0)));
}

TEST(BlockPool, GrowsByBlocksUpToItsLimit) {
  struct n {
    n* link = nullptr;
  };
  OB::allocator<n, &n::link> pool;
  EXPECT_EQ(pool.allocate(), nullptr);  // no table yet
  // Two nodes per block and at most two blocks give four nodes; a fifth request returns null
  // instead of throwing.
  pool.set_allocation(2, 2);
  std::vector<n*> out;
  for (int i = 0; i < 4; ++i) out.push_back(pool.allocate());
  for (n* p : out) EXPECT_NE(p, nullptr);
  EXPECT_EQ(pool.blocks_used(), 2u);
  EXPECT_EQ(pool.allocate(), nullptr);
  // Release is refused while nodes are out and succeeds once all four are returned.
  EXPECT_FALSE(pool.release());
  for (n* p : out) pool.deallocate(p);
  EXPECT_TRUE(pool.release());
  EXPECT_EQ(pool.blocks_used(), 0u);
}
