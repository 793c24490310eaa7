/*
 * Builds palettes with color_tree and checks the colours, their order and the lookup of the
 * nearest one. The tree is made either from a color_list through build or from an existing colour
 * table through set_color_table. After that find returns a colour with its table index, and
 * write_table stores the leaves in a table. The fixture sizes both the shared list pool and the
 * tree before either is used.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/memory.h"
#include "processing/palette/color_tree.h"
#include "palette_test_util.h"

namespace {

struct Col {
  int r, g, b;
  bool operator==(const Col& o) const { return r == o.r && g == o.g && b == o.b; }
};

class Tree : public ::testing::Test {
 protected:
  void SetUp() override { color_list::set_allocation(5000, 1); }
  // The source is emptied and the tree destroyed first, so that neither can still hold list nodes
  // when the pool is released.
  void TearDown() override {
    source.clear();
    tree.reset();
    color_list::pool().release();
  }
  void add(int r, int g, int b, uint32_t count = 1) {
    source.push_back(color_entry{uint8_t(r), uint8_t(g), uint8_t(b), count, 1.0f});
  }
  // Returns the palette as the tree writes it. The table starts one entry larger than asked and
  // filled with 1, 2, 3, so the entries read back depend on write_table setting ctSize, which is
  // the last index and not the count.
  std::vector<Col> palette(int n) {
    CTabHandle t = ptest::make_table(std::vector<ptest::rgb>(size_t(n) + 1, ptest::rgb{1, 2, 3}));
    tree->write_table(t);
    std::vector<Col> out;
    for (int i = 0; i <= (*t)->ctSize; ++i) {
      const RGBColor& c = (*t)->ctTable[i].rgb;
      out.push_back({c.red >> 8, c.green >> 8, c.blue >> 8});
      // White is exempt because its channels may be 0xFFFF; for other colours the low byte of red
      // has to be zero, as in 0x5A00.
      if (!(Col{c.red >> 8, c.green >> 8, c.blue >> 8} == Col{255, 255, 255})) {
        EXPECT_EQ(c.red & 0xFF, 0);
      }
    }
    ptest::dispose_table(t);
    return out;
  }
  void make(int n) {
    tree = std::make_unique<color_tree>();
    // A binary tree with n leaves has n - 1 inner nodes, so 8 colours need 15 nodes.
    tree->set_allocation(int16_t(2 * n - 1));
  }
  color_list source;
  std::unique_ptr<color_tree> tree;
};

}  // namespace

TEST_F(Tree, WhiteAndBlackAreAddedAndEndTheTable) {
  make(8);
  for (int i = 0; i < 40; ++i) add(60 + i, 100, 140 - i);
  tree->build(source, 8, true, false);
  std::vector<Col> p = palette(8);
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p.front(), (Col{255, 255, 255}));
  EXPECT_EQ(p.back(), (Col{0, 0, 0}));
  EXPECT_EQ(source.size(), 40.0);  // every entry back in the source
  // The leaf list runs from brightest to darkest.
  for (const color_tree::node* n = tree->head(); n && n->next; n = n->next)
    EXPECT_FALSE(color_luma_less(n->entry, n->next->entry));
}

TEST_F(Tree, PureWhiteAndBlackInTheSourceAreNotAddedTwice) {
  make(4);
  add(0, 0, 0, 50);
  add(255, 255, 255, 50);
  add(128, 0, 0, 50);
  add(0, 0, 128, 50);
  tree->build(source, 4, true, false);
  std::vector<Col> p = palette(4);
  ASSERT_EQ(p.size(), 4u);
  int whites = 0, blacks = 0;
  // The comma joins two additions into one loop body, since the colours are counted in a single
  // pass.
  for (const Col& c : p) whites += c == Col{255, 255, 255}, blacks += c == Col{0, 0, 0};
  EXPECT_EQ(whites, 1);
  EXPECT_EQ(blacks, 1);
}

TEST_F(Tree, OneColourGivesThreeLeaves) {
  make(16);
  add(90, 20, 200, 10);
  tree->build(source, 16, true, true);  // reserve is forced on
  // One source colour cannot be split further, so the 16 colours allowed shrink to that colour
  // plus white and black.
  EXPECT_EQ(tree->leaves(), 3);
  std::vector<Col> p = palette(16);
  EXPECT_EQ(p, (std::vector<Col>{{255, 255, 255}, {90, 20, 200}, {0, 0, 0}}));
}

TEST_F(Tree, TwoColoursWithAndWithoutReserve) {
  make(2);
  add(30, 40, 50);
  add(200, 180, 160);
  add(210, 190, 170);
  tree->build(source, 2, true, false);
  // White and black take both places, so none of the source colours appears.
  EXPECT_EQ(palette(2), (std::vector<Col>{{255, 255, 255}, {0, 0, 0}}));

  // Builds again from the same list, which works because the first build gave its entries back.
  tree->build(source, 2, true, true);
  EXPECT_EQ(tree->leaves(), 2);
  // The two light colours share a leaf and are averaged: 200 and 210 give 205, 180 and 190 give
  // 185, 160 and 170 give 165.
  EXPECT_EQ(palette(2), (std::vector<Col>{{205, 185, 165}, {30, 40, 50}}));
}

TEST_F(Tree, FindFollowsThePlanesToTheNearestCluster) {
  make(6);
  for (int i = 0; i < 10; ++i) add(250 - i, 10, 10), add(10, 250 - i, 10), add(10, 10, 250 - i);
  // Six places leave four for the three colour families once white and black are taken.
  tree->build(source, 6, true, false);
  std::vector<Col> p = palette(6);
  auto f = tree->find(245, 12, 8);
  EXPECT_GT(f.entry.red, 200);
  EXPECT_LT(f.entry.green, 50);
  // The index from find has to name the row that write_table filled with the same colour.
  EXPECT_EQ(p[size_t(f.index)], (Col{f.entry.red, f.entry.green, f.entry.blue}));
}

TEST_F(Tree, ColorTableIndicesAndDuplicates) {
  make(5);
  CTabHandle t = ptest::make_table({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}});
  tree->set_color_table(t);
  EXPECT_EQ(tree->find(255, 0, 0).index, 3);  // the later of two equal entries
  // The index is the entry's position in the given table, not its rank by brightness.
  EXPECT_EQ(tree->find(0, 250, 5).index, 2);
  EXPECT_EQ(tree->find(255, 255, 255).index, 4);
  EXPECT_EQ(tree->find(0, 0, 0).index, 0);
  ptest::dispose_table(t);
}

TEST_F(Tree, TableWithoutWhiteMapsEveryLeafInsideTheTable) {
  make(3);
  CTabHandle t = ptest::make_table({{200, 30, 30}, {30, 200, 30}, {30, 30, 200}});
  tree->set_color_table(t);
  // White and black leaves are added beside the table's colours; they take the
  // nearest entry's index, never one past the table.
  for (Col c : {Col{255, 255, 255}, Col{0, 0, 0}, Col{200, 30, 30}, Col{30, 30, 200}}) {
    int16_t i = tree->find(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)).index;
    EXPECT_GE(i, 0);
    EXPECT_LE(i, 2);
  }
  ptest::dispose_table(t);
}
