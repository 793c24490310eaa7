// Resource helpers on the current resource file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "shell/report.h"
#include "shell/util/pstr.h"
#include "shell/util/res.h"
#include "shell/winlayer/pattern.h"
#include "support/test_env.h"

namespace {

constexpr ResType kType = FOUR_CC("SWMk");

// The handle holds exactly the given bytes, with no terminator added. The caller owns it until it
// is disposed of or passed to a resource file.
Handle bytes_handle(const std::string& s) {
  Handle h = NewHandle(Size(s.size()));
  std::memcpy(*h, s.data(), s.size());
  return h;
}
std::string handle_bytes(Handle h) { return std::string(*h, size_t(GetHandleSize(h))); }

// Gives each test a new, empty resource file in a scratch folder and makes it the current one,
// since the helpers under test take no file argument.
class ResHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = folder_.scratch() + "/batch";
    test_env::write_file(path, "");
    NativePathNameToFSSpec(path.c_str(), &spec_, 0);
    FSpCreateResFile(&spec_, FOUR_CC("Brx?"), FOUR_CC("BtCH"), smSystemScript);
    ref_ = FSpOpenResFile(&spec_, fsRdWrPerm);
    ASSERT_GT(ref_, 0) << ResError();
    UseResFile(ref_);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, so the file may never have been
    // opened.
    if (ref_ > 0) CloseResFile(ref_);
  }
  // Closing drops the resources held in memory, so what a test reads afterwards comes from the
  // file itself. The reference may change, so the file has to be made current again.
  void reopen() {
    CloseResFile(ref_);
    ref_ = FSpOpenResFile(&spec_, fsRdWrPerm);
    ASSERT_GT(ref_, 0);
    UseResFile(ref_);
  }

  test_env::ProgramFolder folder_;
  FSSpec spec_{};
  SInt16 ref_ = -1;
};

// Covers ownership: res_add_and_write stores the bytes but leaves the handle with the caller, who
// must dispose of it whether the call succeeds or fails.
TEST_F(ResHelpers, AddAndWriteLeavesTheHandleTheCallers) {
  Handle h = bytes_handle("watermark");
  ASSERT_EQ(res_add_and_write(h, kType, 128, "mark"), noErr);
  reopen();
  // The caller's handle survived the close and is no longer the file's.
  EXPECT_EQ(handle_bytes(h), "watermark");
  DisposeHandle(h);
  Handle r = Get1Resource(kType, 128);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(handle_bytes(r), "watermark");
  // The outputs start with wrong values so that a field left unwritten would show up.
  SInt16 id = 0;
  ResType type = 0;
  char name[256] = "junk";
  res_get_info_cstr(r, &id, &type, name);
  EXPECT_EQ(id, 128);
  EXPECT_EQ(type, kType);
  EXPECT_STREQ(name, "mark");

  // The same type and id again is refused, and the handle stays the caller's.
  Handle dup = bytes_handle("again");
  EXPECT_NE(res_add_and_write(dup, kType, 128, ""), noErr);
  EXPECT_EQ(handle_bytes(dup), "again");
  DisposeHandle(dup);
}

TEST_F(ResHelpers, Remove) {
  for (SInt16 id : {1, 2, 3}) {
    Handle h = bytes_handle("r" + std::to_string(id));
    // Only id 2 has a name, so removing by name takes 2, removing by id takes 1, and 3 is the one
    // left.
    ASSERT_EQ(res_add_and_write(h, kType, id, id == 2 ? "second" : ""), noErr);
    DisposeHandle(h);
  }
  EXPECT_EQ(res_remove_named(kType, "second"), noErr);
  EXPECT_EQ(res_remove_by_id(kType, 1), noErr);
  EXPECT_NE(res_remove_by_id(kType, 1), noErr);
  EXPECT_NE(res_remove_named(kType, "none"), noErr);
  EXPECT_EQ(Count1Resources(kType), 1);
  // The removals have to be in the file too, not just in memory, so it is written, reopened and
  // counted again.
  UpdateResFile(ref_);
  reopen();
  EXPECT_EQ(Count1Resources(kType), 1);
  EXPECT_NE(Get1Resource(kType, 3), nullptr);

  // Unlike res_add_and_write, res_add_cstr makes the handle part of the file, so it is not
  // disposed of here. Three resources in a row would expose a removal loop that skips one after
  // each deletion.
  for (SInt16 id : {10, 11, 12}) res_add_cstr(bytes_handle("x"), kType, id, "");
  res_remove_all_of_type(kType);
  EXPECT_EQ(Count1Resources(kType), 0);
}

TEST_F(ResHelpers, NamedLookupAndInfo) {
  Handle h = bytes_handle("setting");
  res_add_cstr(h, FOUR_CC("Sett"), 200, "Web Movie");
  EXPECT_EQ(res_get_named_cstr(FOUR_CC("Sett"), "Web Movie"), h);
  // Changes the id and name on the same handle: the old name stops matching, and both new keys
  // lead to h.
  res_set_info_cstr(h, 201, "Renamed");
  EXPECT_EQ(res_get_named_cstr(FOUR_CC("Sett"), "Web Movie"), nullptr);
  EXPECT_EQ(res_get_named_cstr(FOUR_CC("Sett"), "Renamed"), h);
  EXPECT_EQ(Get1Resource(FOUR_CC("Sett"), 201), h);
}

TEST_F(ResHelpers, IndexedStrings) {
  // The list is a 16-bit little-endian count followed by strings, each with a length byte in
  // front.
  std::string list(2, '\0');
  bytes_put_u16le(list.data(), 3);
  for (const char* s : {"Video", "Audio", ""}) list += char(std::strlen(s)) + std::string(s);
  res_add_cstr(bytes_handle(list), FOUR_CC("STR#"), 3000, "");
  // A list that claims more strings than it holds.
  std::string bad(2, '\0');
  bytes_put_u16le(bad.data(), 9);
  // The count says 9 and the first length says 5, but only two bytes follow, so reading string 1
  // must stop at the end of the handle. The literal is split because A and b would otherwise be
  // read as hex digits.
  bad += "\x05" "Ab";
  res_add_cstr(bytes_handle(bad), FOUR_CC("STR#"), 3001, "");

  // Indices start at 1. Index 0, an index past the end, a damaged list and a missing list must all
  // replace "junk" with an empty string.
  struct row {
    SInt16 id, index;
    const char* want;
  } rows[] = {{3000, 1, "Video"}, {3000, 2, "Audio"}, {3000, 3, ""}, {3000, 4, ""},
              {3000, 0, ""},      {3001, 1, ""},      {3999, 1, ""}};
  for (auto& r : rows) {
    char out[256] = "junk";
    res_get_ind_string(out, r.id, r.index);
    EXPECT_STREQ(out, r.want) << r.id << " " << r.index;
  }
}

TEST_F(ResHelpers, IndexedPatterns) {
  std::string list(2, '\0');
  bytes_put_u16le(list.data(), 3);
  for (char c : {'1', '2', '3'}) list += std::string(8, c);
  Handle pats = bytes_handle(list);
  ASSERT_EQ(res_add_and_write(pats, FOUR_CC("PAT#"), 140, ""), noErr);
  DisposeHandle(pats);
  // An index above the count gives the last pattern, so 9 gives the third. Zero and negative
  // indices write nothing, which the '-' fill makes visible, and so does a missing list.
  struct row {
    SInt16 index;
    char want;
  } rows[] = {{3, '3'}, {1, '1'}, {9, '3'}, {0, '-'}, {-1, '-'}};
  for (auto& r : rows) {
    Pattern p;
    std::memset(p.pat, '-', 8);
    pattern_get_indexed(&p, 140, r.index);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.pat), 8), std::string(8, r.want)) << r.index;
  }
  Pattern p;
  std::memset(p.pat, '-', 8);
  pattern_get_indexed(&p, 999, 1);
  EXPECT_EQ(p.pat[0], '-');
}

// The message hook captures nothing, so it reaches the running test's list through this pointer.
std::vector<std::string>* g_shown = nullptr;

TEST_F(ResHelpers, ReportFromAnErrorText) {
  std::vector<std::string> shown;
  g_shown = &shown;
  report_hooks h{};
  h.message_box = [](const char* text, const char*) { g_shown->push_back(text); };
  h.beep = [](SInt16) {};
  report_set_hooks(&h);

  std::string text = "Can't open the movie %s.";
  res_add_cstr(bytes_handle(text + '\0'), FOUR_CC("ERRs"), 2000, "");
  // Stored without a terminating zero, so the reader has to take the length from the handle.
  res_add_cstr(bytes_handle("no terminator %s"), FOUR_CC("ERRs"), 2001, "");
  report_error_context("clip.mov", "");
  report_error_res(-43, 2000);
  report_error_res(-43, 2001);
  report_error_res(-43, 2999);  // no such text: nothing is reported
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Can't open the movie clip.mov.");
  EXPECT_EQ(shown[1], "no terminator %s");
  // The report leaves the caller's resource file current.
  EXPECT_EQ(CurResFile(), ref_);

  // Both the hooks and the list are locals of this test, so they must be unhooked before it
  // returns.
  report_set_hooks(nullptr);
  g_shown = nullptr;
}

}  // namespace
