/*
 * Translates between positions in the depth menu kept in g_media and depth numbers, both ways
 * through one bounded entry count, and looks up depth names in a fixed table that works even while
 * the menu is empty.
 */
#include "engine/media_depth.h"

#include <cstdio>

namespace {

struct depth_name {
  SInt16 depth;
  const char* long_name;
  const char* short_name;
};

constexpr depth_name kNames[] = {
    {1, "2 colors", "2 colors"},
    {2, "4 colors", "4 colors"},
    {4, "16 colors", "16 colors"},
    {8, "256 colors", "256 colors"},
    {16, "Thousands of colors", "Thousands"},
    {24, "Millions of colors", "Millions"},
    {32, "Millions of colors+", "Millions+"},
    {33, "Black & White", "B&W"},
    {34, "4 grays", "4 grays"},
    {36, "16 grays", "16 grays"},
    {40, "256 grays", "256 grays"},
};

// Held to 0..kDepthNames, so that a bad depth_count can't carry the lookups outside depth_codes.
SInt16 menu_count() {
  const SInt16 n = g_media.depth_count;
  return n < 0 ? 0 : n > kDepthNames ? SInt16(kDepthNames) : n;
}

}  // namespace

SInt16 media_depth_to_index(SInt16 depth) {
  const SInt16 n = menu_count();
  for (SInt16 i = 0; i < n; ++i)
    if (g_media.depth_codes[i] == depth) return i;
  // An empty menu gives -1 here; media_index_to_depth answers 0 for that position while the menu
  // stays empty.
  return SInt16(n - 1);
}

SInt16 media_index_to_depth(SInt16 position) {
  const SInt16 n = menu_count();
  if (n == 0) return 0;
  if (position < 0) position = 0;
  return g_media.depth_codes[position >= n ? n - 1 : position];
}

void media_depth_name(UInt8 long_form, SInt16 depth, char* text, size_t size) {
  if (!text || size == 0) return;
  const char* name = "";
  for (const depth_name& d : kNames)
    if (d.depth == depth) name = long_form ? d.long_name : d.short_name;
  std::snprintf(text, size, "%s", name);
}
