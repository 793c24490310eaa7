/*
 * Runs the program's dialogs without a user: each test queues an answer with responder_script,
 * calls the dialog, then checks the result and the buffers or block it filled. A script is matched
 * by dialog kind and a piece of text, where an empty piece matches whatever dialog of that kind
 * comes next. The answers are shared by the whole process, so the fixture clears them before each
 * test. A dialog with no answer queued ends the process, which the death test expects.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/companion/winapi_dialogs.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/stdfile.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

// What the code means depends on the dialog: a nonzero one cancels the name dialog, but picks the
// preset in the aspect dialog.
responder_answer answer(const std::string& text, int code = 0) {
  responder_answer a;
  a.text = text;
  a.code = code;
  return a;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    responder_clear();
  }
};

TEST_F(Dialogs, FileDialogsTakeScriptedPathsAndCancel) {
  char path[256] = {0};
  responder_script("open", "Add", answer("/tmp/clip.mov"));
  EXPECT_EQ(WINAPI_GetOpenFileName(nullptr, "Add", "All Files (*.*)_*.*__", "/tmp", path, 256), 1);
  EXPECT_STREQ(path, "/tmp/clip.mov");
  // An empty path stands for Cancel, and the call returns 0.
  responder_script("open", "", answer(""));
  EXPECT_EQ(WINAPI_GetOpenFileName(nullptr, "Add", nullptr, nullptr, path, 256), 0);

  // The buffer works both ways: it brings in the suggested name and leaves with the full path
  // chosen.
  char name[256] = "clip.mov";
  responder_script("save", "clip", answer("/tmp/out/clip.mov"));
  EXPECT_EQ(WINAPI_GetSaveFileName(nullptr, nullptr, name, "mov", "/tmp", 31), 1);
  EXPECT_STREQ(name, "/tmp/out/clip.mov");

  char folder[256] = {0};
  responder_script("folder", "destination", answer("/tmp/out"));
  EXPECT_EQ(WINAPI_ChooseDirectory(nullptr, folder, "Choose a destination folder"), 1);
  EXPECT_STREQ(folder, "/tmp/out");
}

TEST_F(Dialogs, APathThatDoesNotFitIsRefusedNotCut) {
  char path[16] = {0};
  // The path has 31 characters and the buffer 16 bytes. The call must return 0 and leave the
  // buffer empty, as a cut path would name some other file.
  responder_script("open", "", answer("/a/very/long/path/to/a/file.mov"));
  EXPECT_EQ(WINAPI_GetOpenFileName(nullptr, "Add", nullptr, nullptr, path, sizeof path), 0);
  EXPECT_STREQ(path, "");
}

TEST_F(Dialogs, SettingNameDialogFillsNameAndFolder) {
  char name[256] = "Untitled";
  char folder[256] = {0};
  WINAPI_SettingsRequest rq{};
  rq.size = 304;
  rq.title = "New Setting";
  std::strcpy(rq.pattern, "/prog/Brixel Settings/*");
  rq.folder_name = "Brixel Settings";
  rq.name = name;
  rq.name_size = 256;
  rq.folder = folder;
  rq.folder_size = 256;
  responder_script("name", "New Setting", answer("My Web Movie"));
  WINAPI_Settings_Dialog(&rq);
  EXPECT_EQ(rq.result, 0);
  EXPECT_STREQ(name, "My Web Movie");
  EXPECT_STREQ(folder, "/prog/Brixel Settings");
  // Cancel leaves the result at -1.
  responder_script("name", "", answer("", 1));
  // The same block is used again, so the 0 left by the first call must be overwritten.
  WINAPI_Settings_Dialog(&rq);
  EXPECT_EQ(rq.result, -1);

  // Room for 26 characters and the terminator; the request below passes 26 as the limit.
  char old_name[27] = "Old";
  WINAPI_RenameRequest rr{nullptr, nullptr, 28, nullptr, old_name, 26, -1};
  responder_script("rename", "Old", answer("New Name"));
  WINAPI_Settings_Rename_Dialog(&rr);
  EXPECT_EQ(rr.result, 0);
  EXPECT_STREQ(old_name, "New Name");
  responder_script("rename", "", answer("A name far longer than twenty-six characters"));
  // This answer has 44 characters, so it is refused whole: the result returns to -1 and the name
  // from the first rename stays.
  WINAPI_Settings_Rename_Dialog(&rr);
  EXPECT_EQ(rr.result, -1);
  EXPECT_STREQ(old_name, "New Name");
}

TEST_F(Dialogs, StandardFileRepliesNameTheChosenFile) {
  test_env::ProgramFolder folder;
  std::string file = folder.scratch() + "/movie.mov";
  // The content is no movie, yet the reply's type is 'MooV', so the type cannot come from the
  // bytes.
  test_env::write_file(file, "data");
  responder_script("open", "", answer(file));
  StandardFileReply reply{};
  StandardGetFilePreview(nullptr, -1, nullptr, &reply);
  ASSERT_TRUE(reply.sfGood);
  EXPECT_EQ(fspath_of(reply.sfFile), file);
  EXPECT_EQ(reply.sfType, FOUR_CC("MooV"));
  // A filter that hides the file makes the choice no choice.
  responder_script("open", "", answer(file));
  // The reply still holds sfGood from the first choice, so this call has to clear it.
  StandardGetFilePreview([](const CInfoPBRec*) -> Boolean { return 1; }, -1, nullptr, &reply);
  EXPECT_FALSE(reply.sfGood);
  unsigned char prompt[] = "\x19Save flattened movie as...";
  responder_script("save", "flattened", answer(folder.scratch() + "/flat.mov"));
  StandardPutFile(prompt, nullptr, &reply);
  EXPECT_TRUE(reply.sfGood);
  // No flat.mov exists in the scratch folder yet, so nothing is being replaced.
  EXPECT_FALSE(reply.sfReplacing);
}

// The aspect dialog over its block: the chosen preset and the custom value come
// back at their offsets; a custom value that is no positive number is no answer.
TEST_F(Dialogs, AspectDialogAnswersItsBlock) {
  // Code 4 answers with index 4 and a custom value of 1.0; code 8 reads its text as the custom
  // value. Codes 0 and 7 and the texts "0" and "wide" leave ok at 0.
  struct aspect_case {
    int code;
    std::string text;
    uint32_t ok, index;
    float custom;
  } cases[] = {
      {0, "", 0, 0, 0.0f},      {4, "", 1, 4, 1.0f},      {8, "1.25", 1, 8, 1.25f},
      {8, "0", 0, 0, 0.0f},     {8, "wide", 0, 0, 0.0f},  {7, "", 0, 0, 0.0f},
      {8, "", 1, 8, 1.0f},  // the custom field's own start text, "1.000000"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " \"" + c.text + "\"");
    uint8_t block[272] = {};
    // The two bytes are the block's size in little-endian order: 0x0110 is 272.
    block[8] = 0x10;
    block[9] = 0x01;  // 272
    // Seven texts lie 15 bytes apart, from offset 12 to offset 102. Eight bytes are copied without
    // a terminator, which the zeroed block supplies.
    for (int i = 0; i < 7; ++i) std::memcpy(block + 12 + 15 * i, "1.000000", 8);
    block[240] = 7;
    block[260] = 0xAA;  // cleared on every answer that is no OK
    responder_script("aspect", "Aspect Ratio", answer(c.text, c.code));
    WINAPI_AspectRatio_Dialog(block);
    uint32_t ok = 0, index = 0;
    float custom = 0.0f;
    std::memcpy(&ok, block + 260, 4);
    std::memcpy(&index, block + 264, 4);
    std::memcpy(&custom, block + 268, 4);
    EXPECT_EQ(ok, c.ok);
    // Without an OK the index and custom value mean nothing and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(index, c.index);
    EXPECT_FLOAT_EQ(custom, c.custom);
  }
}

TEST(DialogsDeath, UnscriptedDialogHeadlessFails) {
  test_qt_app();
  char folder[256];
  // The call runs in a child process, which must die with the dialog's title in its error output.
  EXPECT_DEATH(WINAPI_ChooseDirectory(nullptr, folder, "Pick the destination"),
               "Pick the destination");
}

}  // namespace
