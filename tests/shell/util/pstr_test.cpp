// Length-prefixed strings and the path helpers over them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/util/pstr.h"

namespace {

// Builds a length-prefixed string for the length of an expression, so P("abc").b can be passed
// straight to a call. Reading back relies on the length byte in b[0], not on a terminator.
struct P {
  Str255 b;
  explicit P(const std::string& s) { pstr_set(b, s.c_str()); }
  std::string str() const { return std::string(reinterpret_cast<const char*>(b + 1), b[0]); }
};

TEST(LengthPrefixed, Compare) {
  struct row {
    const char *a, *b;
    // Zero means equal and other results give no sort order. Strings of equal length give the
    // one-based place of the first difference, 3 for abc and abd; the rows with unequal lengths
    // give 1.
    int want;
  } rows[] = {{"abc", "abc", 0}, {"abc", "abd", 3}, {"abc", "ab", 1}, {"xbc", "abc", 1},
              {"", "", 0},       {"", "a", 1}};
  for (auto& r : rows) EXPECT_EQ(pstr_compare(P(r.a).b, P(r.b).b), r.want) << r.a << " " << r.b;
  EXPECT_TRUE(pstr_equal(P("Abc").b, P("Abc").b));
  EXPECT_FALSE(pstr_equal(P("Abc").b, P("abc").b));
}

TEST(LengthPrefixed, CopyAndAppend) {
  P a("clip"), out("");
  pstr_copy(a.b, out.b);
  EXPECT_EQ(out.str(), "clip");
  pstr_append(out.b, P("-postr.mov").b);
  EXPECT_EQ(out.str(), "clip-postr.mov");

  // A result beyond 255 characters is cut there instead of running over the buffer.
  P big(std::string(200, 'x'));
  // 200 and 100 characters make 300, but the length byte stops at 255, so 55 of the y's fit. Byte
  // 256 is the first one after a Str255 and must keep its fill.
  unsigned char guard[300];
  std::memset(guard, 0xEE, sizeof guard);
  pstr_copy(big.b, guard);
  pstr_append(guard, P(std::string(100, 'y')).b);
  EXPECT_EQ(guard[0], 255);
  EXPECT_EQ(guard[255], 'y');
  EXPECT_EQ(guard[256], 0xEE);
}

TEST(LengthPrefixed, InPlaceConversions) {
  char buf[300];
  std::strcpy(buf, "Untitled");
  StringPtr p = pstr_from_cstr(buf);
  EXPECT_EQ(p[0], 8);
  EXPECT_EQ(std::memcmp(p + 1, "Untitled", 8), 0);
  EXPECT_STREQ(pstr_to_cstr(p), "Untitled");
  EXPECT_EQ(pstr_from_cstr(nullptr), nullptr);
  EXPECT_EQ(pstr_to_cstr(nullptr), nullptr);

  // A length of 280 would wrap to 24 in one byte; it must stop at 255.
  std::memset(buf, 'z', 280);
  buf[280] = 0;
  p = pstr_from_cstr(buf);
  EXPECT_EQ(p[0], 255);

  char out[256];
  pstr_get(P("abc").b, out);
  EXPECT_STREQ(out, "abc");
}

TEST(LengthPrefixed, PathParts) {
  struct row {
    const char* path;
    const char* folder;
    const char* leaf;
  } rows[] = {
      {"/home/u/clip.mov", "/home/u/", "clip.mov"},
      {"clip.mov", "clip.mov", "clip.mov"},
      {"/home/u/", "/home/u/", ""},
      {"/", "/", ""},
  };
  for (auto& r : rows) {
    // Without a slash there is no folder to cut, so both results are the whole path.
    P folder(r.path), leaf("");
    pstr_strip_to_folder(folder.b);
    EXPECT_EQ(folder.str(), r.folder) << r.path;
    pstr_path_leaf(P(r.path).b, leaf.b);
    EXPECT_EQ(leaf.str(), r.leaf) << r.path;
  }
  // The leaf may be written over its own path.
  P same("/a/b/name");
  pstr_path_leaf(same.b, same.b);
  EXPECT_EQ(same.str(), "name");
}

}  // namespace
