/*
 * Reduces a list of colours to moments and fits a dividing plane to them. `from_list` accumulates
 * the sums, `finish` derives the mean, representative, axis and spread, and `set_plane` scales the
 * plane into the integer tables that `upper` and `partition` use. `difference` gets the other half
 * of a split cluster by subtraction, then runs the same two steps in the same order, since the
 * plane is built from what `finish` computed.
 */
#include "processing/palette/color_stats.h"

#include <algorithm>
#include <cmath>

double dot(const vector3& a, const vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

vector3 cross(const vector3& a, const vector3& b) {
  vector3 r;
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
  return r;
}

matrix3 outer(const vector3& v, double w) {
  matrix3 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.at(i, j) = w * v[i] * v[j];
  return m;
}

namespace {

bool near_zero(const vector3& v) {
  for (int i = 0; i < 3; ++i)
    if (v[i] < -1e-7 || v[i] > 1e-7) return false;
  return true;
}

}  // namespace

void matrix3::eigen(double* value, vector3* vector) const {
  const matrix3& a = *this;
  double a00 = a.at(0, 0), a01 = a.at(0, 1), a02 = a.at(0, 2);
  double a10 = a.at(1, 0), a11 = a.at(1, 1), a12 = a.at(1, 2);
  double a20 = a.at(2, 0), a21 = a.at(2, 1), a22 = a.at(2, 2);
  // Coefficients of the characteristic polynomial x^3 + k2 x^2 + k1 x + k0, solved with cosines
  // for three real roots. For diag(3, 1, 1) they are -5, 7 and -3; q is 4/9, theta is pi and the
  // roots are 1, 3 and 1.
  double k2 = -(a00 + a11 + a22);
  double k1 = (a00 + a11) * a22 + a00 * a11 - a02 * a20 - a12 * a21 - a01 * a10;
  double k0 = a00 * a12 * a21 + a01 * a10 * a22 + a02 * a11 * a20 - a00 * a11 * a22 -
              a01 * a12 * a20 - a02 * a10 * a21;
  double q = (k2 * k2 - 3 * k1) / 9;
  double r = (2 * k2 * k2 * k2 - 9 * k2 * k1 + 27 * k0) / 54;
  double lambda;
  if (q > 0) {
    // Rounding can push the ratio just past 1 in size, where acos would give NaN.
    double x = std::clamp(r / std::sqrt(q * q * q), -1.0, 1.0);
    double theta = std::acos(x);
    double s = -2 * std::sqrt(q);
    double l1 = s * std::cos(theta / 3) - k2 / 3;
    double l2 = s * std::cos((theta + 2 * M_PI) / 3) - k2 / 3;
    double l3 = s * std::cos((theta - 2 * M_PI) / 3) - k2 / 3;
    lambda = std::max({l1, l2, l3});
  } else {
    lambda = -k2 / 3;
  }
  vector3 m[3] = {a.row[0], a.row[1], a.row[2]};
  for (int i = 0; i < 3; ++i) m[i][i] -= lambda;
  // The eigenvector is perpendicular to the rows of A - lambda I, so two independent rows give it;
  // parallel rows give nearly zero, hence the other pairs.
  vector3 v = cross(m[0], m[1]);
  if (near_zero(v)) v = cross(m[1], m[2]);
  if (near_zero(v)) v = cross(m[2], m[0]);
  // With no independent pair, any direction perpendicular to the remaining row will do. `w`
  // differs from that row in one component, so the two are not parallel; a zero matrix ends with v
  // = (0, 0, 1).
  if (near_zero(v)) {
    vector3 rr;
    rr[0] = 1;
    for (int i = 0; i < 3; ++i)
      if (!near_zero(m[i])) {
        rr = m[i];
        break;
      }
    vector3 w;
    if (std::fabs(rr[0]) <= 1e-7) {
      w[0] = 1, w[1] = rr[1], w[2] = rr[2];
    } else {
      w[0] = rr[0], w[1] = 1 + rr[1], w[2] = rr[2];
    }
    v = cross(rr, w);
  }
  double len = std::sqrt(dot(v, v));
  if (len > 0)
    for (int i = 0; i < 3; ++i) v[i] /= len;
  *value = lambda;
  *vector = v;
}

// Sums are doubles, so a long movie's counts cannot wrap them.
void color_stats::from_list(const color_list& list, bool use_counts) {
  sum = vector3();
  scatter = matrix3();
  total = 0;
  mean_weight = 0;
  colors = list.size();
  for (const color_list::node* n = list.begin(); n != list.end(); n = n->next) {
    const color_entry& e = n->entry;
    double m = use_counts ? double(e.count) : 1.0;
    total += m;
    mean_weight += m * e.weight;
    vector3 c;
    c[0] = e.red, c[1] = e.green, c[2] = e.blue;
    for (int i = 0; i < 3; ++i) {
      sum[i] += c[i] * m;
      for (int j = 0; j < 3; ++j) scatter.at(i, j) += m * c[i] * c[j];
    }
  }
  mean_weight = total > 0 ? mean_weight / total : 0.0;
  finish();
  set_plane(axis, spread, mean_weight, mean, rep);
}

void color_stats::finish() {
  for (int i = 0; i < 3; ++i) mean[i] = total > 0 ? sum[i] / total : 0.0;
  uint8_t* channel[3] = {&rep.red, &rep.green, &rep.blue};
  for (int i = 0; i < 3; ++i) {
    // Adding 0.5 before the truncating cast rounds to nearest: 127.6 becomes 128.
    double d = std::clamp(mean[i] + 0.5, 0.0, 255.0);
    *channel[i] = uint8_t(d);
  }
  rep.count = 1;
  rep.weight = 1.0f;
  // With a zero axis `set_plane` fills its tables with zeros, and `upper` is then true for every
  // colour.
  if (colors <= 1 || total <= 0) {
    axis = vector3();
    spread = 0;
    split = 0;
    return;
  }
  matrix3 cov;
  matrix3 mm = outer(mean, total);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov.at(i, j) = (scatter.at(i, j) - mm.at(i, j)) / total;
  double lambda;
  cov.eigen(&lambda, &axis);
  // Variance along the axis times the population, so larger clusters rank higher.
  spread = lambda * total;
  split = dot(axis, mean);
}

void color_stats::set_plane(const vector3& new_axis, double new_spread, double new_mean_weight,
                            const vector3& new_mean, const color_entry& new_rep) {
  axis = new_axis;
  spread = new_spread;
  mean_weight = new_mean_weight;
  mean = new_mean;
  rep = new_rep;
  split = dot(axis, mean);
  // Keeps each projection and the split within a third of the int32_t range, so the sum of three
  // in `upper` cannot overflow.
  double m = 256 * std::max({std::fabs(axis[0]), std::fabs(axis[1]), std::fabs(axis[2])});
  if (std::fabs(split) > m) m = std::fabs(split);
  double scale = m == 0 ? 0.0 : 2147483647.0 / (3 * m);
  split_i = int32_t(split * scale);
  for (int v = 0; v < 256; ++v) {
    proj_red[v] = int32_t(v * axis[0] * scale);
    proj_green[v] = int32_t(v * axis[1] * scale);
    proj_blue[v] = int32_t(v * axis[2] * scale);
  }
}

void color_stats::partition(color_list& source, color_list& lower, color_list& upper_list) const {
  while (!source.empty()) {
    color_list::node* n = source.front();
    const color_entry& e = n->entry;
    color_list& to = upper(e.red, e.green, e.blue) ? upper_list : lower;
    to.splice(to.begin(), source, n);
  }
}

double color_stats::priority(bool weighted) const {
  if (colors <= 1) return 0.0;
  return weighted ? std::fabs(spread * mean_weight) : std::fabs(spread);
}

color_stats color_stats::difference(const color_stats& other) const {
  color_stats r;
  for (int i = 0; i < 3; ++i) {
    r.sum[i] = sum[i] - other.sum[i];
    for (int j = 0; j < 3; ++j) r.scatter.at(i, j) = scatter.at(i, j) - other.scatter.at(i, j);
  }
  r.total = total - other.total;
  r.colors = colors - other.colors;
  // Means do not subtract, so both are first turned back into sums: 3 over 10 less 2 over 4 leaves
  // 22 / 6.
  r.mean_weight =
      r.total != 0 ? std::fabs((mean_weight * total - other.mean_weight * other.total) / r.total)
                   : 0.0;
  r.finish();
  r.set_plane(r.axis, r.spread, r.mean_weight, r.mean, r.rep);
  return r;
}
