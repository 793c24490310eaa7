// Comparing and printing rectangles in expectations.
#pragma once

#include <ostream>

#include "platform/toolbox/mactypes.h"

// Compares the edges themselves, so two empty rectangles at different places are unequal.
inline bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// A rectangle 10 wide and 20 high at the origin prints as {0, 0, 20, 10}.
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}
