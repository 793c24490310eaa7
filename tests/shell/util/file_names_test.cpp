// The name rules of the file helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/util/file.h"
#include "shell/util/pstr.h"

namespace {

// Checks the pure name rules of the file helpers, with no files involved. Small wrappers copy each
// name into a local buffer, since the helpers edit in place, and tables pair inputs with expected
// results. The rules covered are dropping extensions, adding a suffix within a maximum length,
// recognising fork names and comparing specs.
std::string strip(const char* name) {
  char buf[256];
  std::strcpy(buf, name);
  file_name_strip_ext(buf);
  return buf;
}

std::string add(const std::string& name, const char* suffix, const char* ext, SInt16 maximum) {
  char buf[300];
  // The 0x7F fill acts as a tripwire. A result of maximum characters plus its terminator ends at
  // buf[maximum], so the byte after that must be untouched.
  std::memset(buf, 0x7F, sizeof buf);
  std::strcpy(buf, name.c_str());
  file_name_add_suffix(buf, suffix, ext, maximum);
  EXPECT_EQ(static_cast<unsigned char>(buf[maximum + 1]), 0x7F) << "wrote past the maximum";
  return buf;
}

TEST(FileNames, StripExtension) {
  struct row {
    const char *name, *want;
  } rows[] = {
      {"movie.mov", "movie"}, {"clip.mov", "clip"}, {"x.mov", "x"},   {"x.mo", "x.mo"},
      {"a.mpeg", "a.mpeg"},   {"ab.c", "ab.c"},     {"abcde.c", "abcde"}, {"a.b.jpg", "a.b"},
      {"noext", "noext"},     {"", ""},
  };
  // Length matters as well as the dot: ".c" is dropped from "abcde.c" but kept on "ab.c".
  for (auto& r : rows) EXPECT_EQ(strip(r.name), r.want) << r.name;
}

TEST(FileNames, AddSuffix) {
  // With a maximum of 20, "-postr" and ".mov" take 10, leaving 10 for the base: eight characters
  // and two dots, "a-long-n..". An extension other than the given one counts as part of the name,
  // and ".mov" is then not added.
  struct row {
    std::string name;
    const char *suffix, *ext;
    SInt16 maximum;
    std::string want;
  } rows[] = {
      {"ab", "-postr", ".mov", 255, "ab-postr.mov"},
      {"clip.mov", "-postr", ".mov", 255, "clip-postr.mov"},
      {"CLIP.MOV", "-postr", ".mov", 255, "CLIP-postr.mov"},
      {"a-long-name.mov", "-postr", ".mov", 20, "a-long-n..-postr.mov"},
      {"clipname.avi", "-postr", ".mov", 255, "clipname.avi-postr"},
      {"a-long-name.avi", "-postr", ".mov", 20, "a-long-name...-postr"},
      {std::string(250, 'n') + ".mov", "_MSTR", ".mov", 255, std::string(244, 'n') + ".._MSTR.mov"},
      // A cut never splits a UTF-8 character (here the two bytes of an e-acute).
      {"cafe\xC3\xA9-long.mov", "-postr", ".mov", 16, "cafe..-postr.mov"},
      {"caf\xC3\xA9-long.mov", "-postr", ".mov", 16, "caf..-postr.mov"},
      // A maximum smaller than the rule promises still bounds the result.
      {"abcd", "-postr", ".mov", 10, "ab-postr.mov"},
  };
  for (auto& r : rows) {
    std::string got = add(r.name, r.suffix, r.ext, r.maximum);
    // The 12-character text in this row cannot fit in 10, so just the bound is checked.
    if (r.maximum == 10) {
      EXPECT_LE(got.size(), 10u) << got;
      continue;
    }
    EXPECT_EQ(got, r.want) << r.name;
    EXPECT_LE(got.size(), size_t(r.maximum));
  }
}

TEST(FileNames, ResourceForkNames) {
  struct row {
    const char* name;
    bool want;
  } rows[] = {
      {"clip.mov.#res", true}, {"clip.mov.#RES", true}, {"x#Res", true}, {"#Res", false},
      {"#res", false},         {"clip.mov", false},     {"", false},     {"a#re", false},
  };
  // Case is ignored, but something must come before "#res": the bare ending is not a fork name.
  for (auto& r : rows) {
    Str255 p;
    pstr_set(p, r.name);
    EXPECT_EQ(bool(file_name_is_res_fork(p)), r.want) << r.name;
  }
}

TEST(FileNames, SpecEquality) {
  FSSpec a{}, b{};
  a.vRefNum = b.vRefNum = -1;
  a.parID = b.parID = 7;
  pstr_set(a.name, "/x/clip.mov");
  pstr_set(b.name, "/x/clip.mov");
  EXPECT_TRUE(file_fsspec_equal(&a, &b));
  b.parID = 8;
  EXPECT_FALSE(file_fsspec_equal(&a, &b));
  b.parID = 7;
  b.vRefNum = 0;
  EXPECT_FALSE(file_fsspec_equal(&a, &b));
  b.vRefNum = -1;
  pstr_set(b.name, "/x/Clip.mov");
  EXPECT_FALSE(file_fsspec_equal(&a, &b));
  // Bytes past the name's length do not count.
  pstr_set(b.name, "/x/clip.mov");
  // The name is 11 bytes long, so index 20 lies beyond it.
  b.name[20] = 'q';
  EXPECT_TRUE(file_fsspec_equal(&a, &b));
}

}  // namespace
