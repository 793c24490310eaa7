/*
 * Checks the statistics that describe a cluster of colours and the plane that splits it. from_list
 * turns a color_list into mean, representative colour, spread, axis and split; upper and partition
 * then use the axis and split to divide colours, and difference derives one half from the whole
 * and the other half. The eigenvector solver behind the axis is compared with a separate Jacobi
 * solver written here. Expected values are worked out by hand from small sets of colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "processing/palette/color_stats.h"

namespace {

class Stats : public ::testing::Test {
 protected:
  void SetUp() override { color_list::set_allocation(1000, 1); }
  // The list is a fixture member and still alive here, so its nodes have to go back before the
  // pool is released.
  void TearDown() override {
    list.clear();
    color_list::pool().release();
  }
  void add(uint8_t r, uint8_t g, uint8_t b, uint32_t count = 1, float weight = 1.0f) {
    list.push_back(color_entry{r, g, b, count, weight});
  }
  color_list list;
  color_stats s;
};

// Cyclic Jacobi rotations: an independent reference for the largest eigenpair.
void jacobi(const matrix3& a, double* value, vector3* vector) {
  // v starts as the identity and collects the rotations, so its columns end up as the
  // eigenvectors.
  double m[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = a.at(i, j);
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = std::fabs(m[0][1]) + std::fabs(m[0][2]) + std::fabs(m[1][2]);
    if (off < 1e-14) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        // theta divides by this element, and one that is practically zero needs no rotation.
        if (std::fabs(m[p][q]) < 1e-300) continue;
        double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
        // Takes the smaller of the two possible tangents, which keeps the angle within 45 degrees.
        // With equal diagonal elements theta is 0, t is 1, and c and s are both about 0.7071.
        double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // The columns are rotated first and the rows after, which keeps m symmetric and brings
        // m[p][q] to zero. Both old values are read before either is overwritten.
        for (int k = 0; k < 3; ++k) {
          double mkp = m[k][p], mkq = m[k][q];
          m[k][p] = c * mkp - s * mkq;
          m[k][q] = s * mkp + c * mkq;
        }
        for (int k = 0; k < 3; ++k) {
          double mpk = m[p][k], mqk = m[q][k];
          m[p][k] = c * mpk - s * mqk;
          m[q][k] = s * mpk + c * mqk;
        }
        for (int k = 0; k < 3; ++k) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (m[i][i] > m[best][best]) best = i;
  *value = m[best][best];
  for (int k = 0; k < 3; ++k) (*vector)[k] = v[k][best];
}

}  // namespace

TEST(Eigen, AgreesWithJacobiOnRandomCovariances) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    // A = B B^T with a spread of scales, symmetric and positive semidefinite.
    double b[3][3];
    // The scale cycles through 1, 10, 100, 1000 and 10000, so the matrix elements range over about
    // eight powers of ten.
    double scale = std::pow(10.0, trial % 5);
    for (auto& row : b)
      for (double& x : row) x = u(rng) * scale;
    matrix3 a;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) a.at(i, j) += b[i][k] * b[j][k];
    double lam, ref;
    vector3 v, vr;
    a.eigen(&lam, &v);
    jacobi(a, &ref, &vr);
    // The tolerance grows with the eigenvalue but stays at 1e-6 for values below 1.
    EXPECT_NEAR(lam, ref, 1e-6 * std::max(1.0, ref)) << trial;
    // An eigenvector's sign is arbitrary, so the absolute value of the dot product is compared.
    EXPECT_NEAR(std::fabs(dot(v, vr)), 1.0, 1e-5) << trial;
    EXPECT_NEAR(dot(v, v), 1.0, 1e-9);
  }
}

TEST_F(Stats, BlackAndWhite) {
  add(0, 0, 0);
  add(255, 255, 255);
  s.from_list(list, true);
  EXPECT_EQ(s.total, 2);
  EXPECT_DOUBLE_EQ(s.mean[0], 127.5);
  EXPECT_EQ(s.rep.red, 128);
  EXPECT_EQ(s.rep.blue, 128);
  // The spread is the largest eigenvalue of the summed squared deviations, not divided by the
  // count: 2 * 3 * 127.5 * 127.5 = 97537.5.
  EXPECT_NEAR(s.spread, 97537.5, 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.axis[i], 1 / std::sqrt(3.0), 1e-9);
  // The split is the mean projected on the axis: 127.5 * sqrt(3) = 220.836. White projects to
  // about 441.7 and black to 0.
  EXPECT_NEAR(s.split, 220.836, 1e-3);
  EXPECT_TRUE(s.upper(255, 255, 255));
  EXPECT_FALSE(s.upper(0, 0, 0));
}

TEST_F(Stats, EqualEigenvaluesFallBackToTheBlueAxis) {
  add(0, 0, 0);
  add(255, 255, 0);
  add(255, 0, 255);
  add(0, 255, 255);
  s.from_list(list, true);
  // The deviations are 127.5 in each channel and their cross products cancel, so the matrix is 4 *
  // 127.5 * 127.5 = 65025 on the diagonal and zero elsewhere. With no preferred direction, blue
  // alone decides the split.
  EXPECT_NEAR(s.spread, 65025, 1e-6);
  EXPECT_NEAR(s.axis[0], 0, 1e-12);
  EXPECT_NEAR(s.axis[1], 0, 1e-12);
  EXPECT_NEAR(s.axis[2], 1, 1e-12);
  EXPECT_NEAR(s.split, 127.5, 1e-9);
  EXPECT_TRUE(s.upper(255, 0, 255));
  EXPECT_TRUE(s.upper(0, 255, 255));
  EXPECT_FALSE(s.upper(0, 0, 0));
  EXPECT_FALSE(s.upper(255, 255, 0));
}

TEST_F(Stats, DegenerateClustersHaveNoPriority) {
  add(40, 50, 60);
  s.from_list(list, true);
  EXPECT_EQ(s.priority(false), 0);
  EXPECT_EQ(s.split_i, 0);
  EXPECT_TRUE(s.upper(0, 0, 0));  // zero axis: everything is upper
  add(40, 50, 60);
  s.from_list(list, true);
  // Entries are counted, not distinct colours. Two equal entries still have no spread, but the
  // axis is now blue instead of zero.
  EXPECT_EQ(s.colors, 2);
  EXPECT_EQ(s.spread, 0);
  EXPECT_EQ(s.priority(false), 0);
  EXPECT_NEAR(s.axis[2], 1, 1e-12);
}

TEST_F(Stats, WeightedPriorityAndCountMultiplicity) {
  add(0, 0, 0, 3, 0.25f);
  add(100, 100, 100, 1, 0.25f);
  s.from_list(list, true);
  EXPECT_EQ(s.total, 4);
  // Three counts of 0 and one of 100 average to 25; with counts ignored the same list averages to
  // 50.
  EXPECT_NEAR(s.mean[0], 25, 1e-9);
  EXPECT_NEAR(s.priority(true), s.priority(false) / 4, 1e-9);
  color_stats flat;
  flat.from_list(list, false);  // counts ignored
  EXPECT_EQ(flat.total, 2);
  EXPECT_NEAR(flat.mean[0], 50, 1e-9);
}

TEST_F(Stats, HugeCountsDoNotWrap) {
  // The counts add up to 8000000000, more than 32 bits hold, so the sums need a wider type.
  add(255, 255, 255, 4000000000u);
  add(0, 0, 0, 4000000000u);
  s.from_list(list, true);
  EXPECT_NEAR(s.mean[0], 127.5, 1e-9);
  EXPECT_EQ(s.rep.green, 128);
}

TEST_F(Stats, PartitionReversesOrderAndDifferenceMatchesDirectCount) {
  add(200, 200, 200);
  add(210, 210, 210);
  add(220, 220, 220);
  add(0, 0, 0);
  // The mean is 157.5 per channel, so the three light greys fall in the upper part and black in
  // the lower.
  s.from_list(list, true);
  color_list lower, upper;
  s.partition(list, lower, upper);
  EXPECT_TRUE(list.empty());
  std::vector<int> up;
  for (auto* n = upper.begin(); n != upper.end(); n = n->next) up.push_back(n->entry.red);
  // The entries went in as 200, 210, 220 and come out reversed, so code that relies on order must
  // expect this.
  EXPECT_EQ(up, (std::vector<int>{220, 210, 200}));
  color_stats lo, hi_direct;
  lo.from_list(lower, true);
  hi_direct.from_list(upper, true);
  color_stats hi = s.difference(lo);
  EXPECT_NEAR(hi.total, hi_direct.total, 1e-9);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(hi.mean[i], hi_direct.mean[i], 1e-9);
  EXPECT_NEAR(hi.spread, hi_direct.spread, 1e-6);
  lower.clear();
  upper.clear();
}
