// The links of a batch item to its files when the file is gone, and a batch file
// whose item list is empty.
#include <gtest/gtest.h>

#include <string>

#include "batch_fixture.h"
#include "engine/media.h"
#include "shell/util/pstr.h"
#include "support/qt_app.h"

namespace {

class BatchLinks : public BatchTest {
 protected:
  void SetUp() override {
    ASSERT_GT(test_open_app_resources(), 0);
    BatchTest::SetUp();
  }
};

// A link that no longer finds its file says which link it was and names the file it
// looked for.
TEST_F(BatchLinks, ALinkThatFindsNoFileNamesItsKindAndTheFile) {
  const std::string source_path = source("clip.mov"), out = source("clip_out.mov");
  add(source_path);
  g_batch.curr_entry = 0;
  g_media.out_spec = spec_of(out);
  pstr_set(g_media.out_name, out.c_str());
  ASSERT_EQ(batch_put_output_alias(), noErr);
  struct link_case {
    SInt16 kind;
    std::string gone, says;
  };
  for (const link_case& c : {link_case{kAliasOutput, out, "Cannot find the output file clip_out.mov of the batch item "},
                             link_case{1, source_path, "Cannot find the source file clip.mov of the batch item "}}) {
    SCOPED_TRACE(c.says);
    std::remove(c.gone.c_str());
    reports().clear();
    FSSpec found{};
    EXPECT_EQ(batch_resolve_alias(0, &found, c.kind), kErrAlreadyReported);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].rfind(c.says, 0), 0u) << reports()[0];
  }
}

// An output link set again follows the file to its new place, under the same name.
TEST_F(BatchLinks, AnOutputLinkSetAgainFindsTheMovedFile) {
  const std::string out = source("clip_out.mov");
  add(source("clip.mov"));
  g_batch.curr_entry = 0;
  g_media.out_spec = spec_of(out);
  pstr_set(g_media.out_name, out.c_str());
  ASSERT_EQ(batch_put_output_alias(), noErr);
  const std::string moved = source("elsewhere.mov", "other data");
  FSSpec to = spec_of(moved);
  ASSERT_EQ(batch_set_output_alias(0, &to), noErr);
  EXPECT_EQ(batch_output_base_name(0), "clip_out.mov");
  reopen();
  FSSpec found{};
  ASSERT_EQ(batch_resolve_alias(0, &found, kAliasOutput), noErr);
  EXPECT_EQ(fspath_of(found), moved);
  EXPECT_EQ(batch_set_output_alias(1, &to), -1) << "no item 1";
}

// A batch file whose item list holds no item at all (not even free slots) opens as
// an empty batch, takes items and saves them.
TEST_F(BatchLinks, AnEmptyItemListOpensAndTakesItems) {
  batch_close();
  test_env::write_file(fspath_companion(batch_path_),
                       test_env::read_file(std::string(BRIXEL_SOURCE_DIR) +
                                           "/fuzz/reproducers/batch_file/empty-item-list.rsrc"));
  ASSERT_EQ(batch_open(&spec_), noErr);
  EXPECT_EQ(batch_item_count(), 0);
  EXPECT_EQ(batch_write_list(), noErr);
  add(source("clip.mov"));
  reopen();
  EXPECT_EQ(batch_item_count(), 1);
}

}  // namespace
