// Statistics of one colour cluster: sums and second moments, the mean and its
// rounded representative, the principal axis of the colour covariance and a split
// plane through the mean perpendicular to it, with integer tables so that the side
// of a colour costs three look-ups and one comparison.
#pragma once

#include <cstdint>

#include "processing/palette/color_list.h"

struct vector3 {
  double v[3] = {0, 0, 0};
  double& operator[](int i) { return v[i]; }
  double operator[](int i) const { return v[i]; }
};

double dot(const vector3& a, const vector3& b);
vector3 cross(const vector3& a, const vector3& b);

struct matrix3 {
  vector3 row[3];
  double& at(int i, int j) { return row[i][j]; }
  double at(int i, int j) const { return row[i][j]; }
  // Largest eigenvalue of a symmetric matrix (closed-form cubic) and its unit
  // eigenvector from cross products of the rows of A - lambda I.
  void eigen(double* value, vector3* vector) const;
};

matrix3 outer(const vector3& v, double w = 1.0);

struct color_stats {
  vector3 sum;
  vector3 mean;
  matrix3 scatter;
  double total = 0;
  double colors = 0;
  double mean_weight = 0;
  vector3 axis;
  double spread = 0;
  double split = 0;
  int32_t split_i = 0;
  int32_t proj_red[256];
  int32_t proj_green[256];
  int32_t proj_blue[256];
  color_entry rep;

  void from_list(const color_list& list, bool use_counts);
  void finish();
  void set_plane(const vector3& axis, double spread, double mean_weight, const vector3& mean,
                 const color_entry& rep);
  bool upper(uint8_t red, uint8_t green, uint8_t blue) const {
    return proj_red[red] + proj_green[green] + proj_blue[blue] >= split_i;
  }
  // Empties `source` into the two lists, each entry to the front of its side.
  void partition(color_list& source, color_list& lower, color_list& upper_list) const;
  double priority(bool weighted) const;
  color_stats difference(const color_stats& other) const;
};
