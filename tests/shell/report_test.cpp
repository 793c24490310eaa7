// Error reporting: code texts, where a report goes, and how its message is built.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "shell/report.h"

namespace {

// The first four members are what the hooks answer, and the others collect what the reporting code
// did. The hooks capture nothing, so they find the recorder of the running test through g_rec.
struct recorder {
  SInt16 state = 1;
  bool multi = false;
  bool loop = false;
  bool answer_yes = true;
  int stops = 0;
  std::vector<std::string> log, boxes, asked, sounds;
};
recorder* g_rec = nullptr;

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec_;
    report_hooks h{};
    h.process_get_state = [] { return g_rec->state; };
    h.perform_stop = [] { ++g_rec->stops; };
    h.process_in_multi_batch = []() -> Boolean { return g_rec->multi; };
    h.batch_log = [](const char* line) { g_rec->log.push_back(line); };
    h.main_loop_running = []() -> Boolean { return g_rec->loop; };
    h.chime_play = [](SInt16 id) { g_rec->sounds.push_back("chime " + std::to_string(id)); };
    h.beep = [](SInt16 d) { g_rec->sounds.push_back("beep " + std::to_string(d)); };
    h.message_box = [](const char* text, const char* caption) {
      g_rec->boxes.push_back(std::string(caption) + "|" + text);
    };
    h.alert_yes_no = [](const char* text) -> Boolean {
      g_rec->asked.push_back(text);
      return g_rec->answer_yes;
    };
    report_set_hooks(&h);
    // The contexts are global, so a name left by an earlier test could otherwise fill a
    // placeholder here.
    report_error_context("", "");
  }
  void TearDown() override {
    // The hooks are removed before the pointer is nulled, since each of them uses it without a
    // check.
    report_set_hooks(nullptr);
    g_rec = nullptr;
  }
  recorder rec_;
};

TEST(ErrorCodeText, Table) {
  // 0 and -1 give an empty text. A code without a text of its own still gives its number, with the
  // leading space, as in " (ID= 12345)". The last row is the lowest value that SInt16 can hold.
  struct row {
    SInt16 code;
    const char* want;
  } rows[] = {
      {0, ""},
      {-1, ""},
      {-34, "Disk full (ID= -34)"},
      {-46, "Volume locked/read-only (ID= -46)"},
      {-5031, "Volume locked/read-only (ID= -5031)"},
      {10105, "Out of memory (ID= 10105)"},
      {-108, "Out of memory (ID= -108)"},
      {10102, " (ID= 10102)"},
      {-999, " (ID= -999)"},
      {-998, " (ID= -998)"},
      {12345, " (ID= 12345)"},
      {-8972, "Codec condition/Out of Memory (ID= -8972)"},
      {-11, "RealVideo: codec not found (ID= -11)"},
      {778, "MPEG Security Error (ID= 778)"},
      {-32768, " (ID= -32768)"},
  };
  for (auto& r : rows) {
    char out[64];
    EXPECT_STREQ(error_code_text(r.code, out), r.want) << r.code;
  }
}

TEST_F(Report, InteractiveShowsTheMessageWithoutCodeText) {
  rec_.state = 2;  // a single item is being processed
  // Code -34 does have a text, "Disk full", but the box shows the message alone. The engine is
  // stopped once.
  report_error(-34, "Can't write the movie");
  EXPECT_TRUE(rec_.log.empty());
  ASSERT_EQ(rec_.boxes.size(), 1u);
  EXPECT_EQ(rec_.boxes[0], "Brixel|Can't write the movie");
  EXPECT_EQ(rec_.stops, 1);
}

TEST_F(Report, SeveralOutputsGoToTheLog) {
  rec_.state = 2;
  // With several outputs the report goes to the log in place of a box, with the time in front and
  // the code text in parentheses. Code -1 has no text, so its line has no parentheses either.
  rec_.multi = true;
  report_error(-34, "Can't write the movie");
  report_error(-1, "No code text");
  EXPECT_TRUE(rec_.boxes.empty());
  ASSERT_EQ(rec_.log.size(), 2u);
  // The time is matched as digits only, but regex_match has to cover the whole line, so anything
  // extra at either end fails.
  EXPECT_TRUE(std::regex_match(
      rec_.log[0],
      std::regex(R"(ERROR at \d\d:\d\d:\d\d: Can't write the movie \(Disk full \(ID= -34\)\))")))
      << rec_.log[0];
  EXPECT_TRUE(std::regex_match(rec_.log[1], std::regex(R"(ERROR at \d\d:\d\d:\d\d: No code text)")))
      << rec_.log[1];
}

TEST_F(Report, SoundByStateOfLoopAndEngine) {
  // The chime needs both a running main loop and a state other than 1 in these rows; if either is
  // lacking, the beep is played.
  struct row {
    bool loop;
    SInt16 state;
    const char* want;
  } rows[] = {
      {true, 2, "chime 1001"}, {true, 3, "chime 1001"}, {true, 1, "beep 30"},
      {false, 2, "beep 30"},   {false, 1, "beep 30"},
  };
  for (auto& r : rows) {
    rec_.sounds.clear();
    rec_.loop = r.loop;
    rec_.state = r.state;
    report_error(-43, "x");
    ASSERT_EQ(rec_.sounds.size(), 1u);
    EXPECT_EQ(rec_.sounds[0], r.want) << r.loop << " " << r.state;
  }
}

TEST_F(Report, AlreadyReportedIsSilentButConsumesTheContext) {
  report_error_context("clip.mov", "2");
  rec_.loop = true;
  // Code -999 suppresses the box, the log line and the sound, but the stop is still performed and
  // both contexts are emptied, so a stale file name cannot turn up in the next message.
  report_error(-999, "never shown %s");
  EXPECT_TRUE(rec_.boxes.empty());
  EXPECT_TRUE(rec_.log.empty());
  EXPECT_TRUE(rec_.sounds.empty());
  EXPECT_EQ(rec_.stops, 1);
  EXPECT_STREQ(g_error_context.first, "");
  EXPECT_STREQ(g_error_context.second, "");
}

TEST_F(Report, PlaceholdersTakeTheContexts) {
  // With both contexts empty the message stays as it is, "%s" included. As soon as one is set,
  // both placeholders are filled, an empty context with nothing: "a" and "" turn "%s then %s" into
  // "a then ". Inserted text is not scanned again, so a context of "%s%n" appears literally.
  struct row {
    const char *first, *second, *message, *want;
  } rows[] = {
      {"clip.mov", "", "Can't open %s", "Can't open clip.mov"},
      {"", "", "Can't open %s", "Can't open %s"},
      {"a", "b", "%s then %s", "a then b"},
      {"a", "", "%s then %s", "a then "},
      {"", "b", "%s then %s", " then b"},
      // Nothing but the first two "%s" is interpreted.
      {"a", "b", "%s %s %s", "a b %s"},
      {"clip", "", "100%% of %s %d %n %x", "100%% of clip %d %n %x"},
      {"", "", "50% done %n", "50% done %n"},
      {"%s%n", "", "file %s", "file %s%n"},
  };
  for (auto& r : rows) {
    rec_.boxes.clear();
    report_error_context(r.first, r.second);
    report_error(-43, r.message);
    ASSERT_EQ(rec_.boxes.size(), 1u);
    EXPECT_EQ(rec_.boxes[0], std::string("Brixel|") + r.want) << r.message;
    EXPECT_STREQ(g_error_context.first, "");
  }
}

TEST_F(Report, LongTextsAreCut) {
  std::string big(300, 'c');
  report_error_context(big.c_str(), big.c_str());
  EXPECT_EQ(std::strlen(g_error_context.first), 255u);
  // Each context was already cut to 255 characters, so the full message would have 515; the box
  // text is cut to 255 again. The caption and the bar are added by the recorder and lie outside
  // that limit.
  report_error(-43, "%s and %s");
  ASSERT_EQ(rec_.boxes.size(), 1u);
  EXPECT_EQ(rec_.boxes[0].size(), std::string("Brixel|").size() + 255);

  rec_.multi = true;
  report_error(-43, big.c_str());
  ASSERT_EQ(rec_.log.size(), 1u);
  // The limit covers the whole log line, so the leading "ERROR at" and the time take their share
  // of the 255 characters.
  EXPECT_EQ(rec_.log[0].size(), 255u);
}

TEST_F(Report, ContextSurvivesUntilTheNextReport) {
  report_error_context("first.mov", "");
  report_error(-43, "Can't open %s");
  // The first report used up the context, so this one has nothing to insert and shows the bare
  // placeholder.
  report_error(-43, "Can't open %s");
  ASSERT_EQ(rec_.boxes.size(), 2u);
  EXPECT_EQ(rec_.boxes[0], "Brixel|Can't open first.mov");
  EXPECT_EQ(rec_.boxes[1], "Brixel|Can't open %s");
}

TEST_F(Report, AskAnswersOneForNo) {
  rec_.answer_yes = false;
  // The result is the reverse of the hook's answer: No gives 1 and Yes gives 0. The question is
  // followed by a space and the code text, so -1 leaves just the space at the end.
  EXPECT_EQ(report_error_ask(-34, "Continue converting?"), 1);
  rec_.answer_yes = true;
  EXPECT_EQ(report_error_ask(-1, "Go on?"), 0);
  ASSERT_EQ(rec_.asked.size(), 2u);
  EXPECT_EQ(rec_.asked[0], "Continue converting? Disk full (ID= -34)");
  EXPECT_EQ(rec_.asked[1], "Go on? ");
}

TEST(ReportDefaults, HeadlessAnswersWithoutAsking) {
  report_set_hooks(nullptr);
  // With no hooks the answer is 0, the same as Yes, so a run without a user goes on.
  EXPECT_EQ(report_error_ask(-34, "Continue?"), 0);
  report_error(-43, "shown nowhere");  // must neither block nor crash
}

}  // namespace

#include "platform/responder.h"
#include "platform/win32/win32.h"

namespace {

// The program's own boxes: the report shows its message through the platform's
// message box, captioned with the product's name.
class ReportWindows : public ::testing::Test {
 protected:
  // Scripted answers and the log are shared by all tests, so they are cleared on both sides of
  // each one.
  void SetUp() override { responder_clear(); }
  void TearDown() override {
    report_set_hooks(nullptr);
    responder_clear();
  }
};

TEST_F(ReportWindows, ShowsTheMessageInABox) {
  report_hooks beeps{};
  beeps.beep = [](SInt16) {};
  report_use_windows(&beeps);
  responder_answer ok;
  ok.code = IDOK;
  // The script names only the start of the text; the full message, with the context filled in, is
  // checked in the log below.
  responder_script("message", "Can't open", ok);
  report_error_context("clip.mov", "");
  report_error(-43, "Can't open %s");
  // An empty queue shows that a box really appeared and took the answer.
  EXPECT_EQ(responder_pending(), 0u);
  ASSERT_FALSE(responder_log().empty());
  EXPECT_EQ(responder_log().back(), "message: Can't open clip.mov");
}

TEST_F(ReportWindows, AsksYesOrNo) {
  report_use_windows();
  responder_answer no;
  no.code = IDNO;
  responder_script("message", "Continue?", no);
  // The No button comes back as 1, the same value that the hook of the fixture above gives for No.
  EXPECT_EQ(report_error_ask(-34, "Continue?"), 1);
  EXPECT_EQ(responder_log().back(), "message: Continue? Disk full (ID= -34)");
}

}  // namespace
