// The engine's redraw after a step leaves unchanged sections alone: the window must
// show, pixel for pixel, what drawing every section at every step shows, through a
// job's steps (figures that change and that do not, lines growing and shrinking,
// sections opened and closed, a new pass, the job's end), and drawing the sections
// while the after frame is decompressed shows what drawing it first shows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "platform/win32/win32.h"
#include "processing/video/gworld.h"
#include "shell/util/clip.h"
#include "shell/util/pstr.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "win_out_fixture.h"

namespace {

using namespace win_out_test;

struct step {
  const char* what;
  std::function<void(WindowPtr)> change;
};

// The frame being processed and the decompressed one, repainted between steps as a
// job's new frames are.
GWorldPtr g_before = nullptr, g_after = nullptr;

void paint(GWorldPtr g, UInt16 red, UInt16 green, UInt16 blue) {
  win_out_port port(g);
  const Rect r = gworld_get_rect(g);
  const RGBColor c{red, green, blue};
  RGBForeColor(&c);
  PaintRect(&r);
  const Rect stripe{10, 20, 30, 90};
  ForeColor(blackColor);
  PaintRect(&stripe);
}

// The after frame's decompression as the window sees it: pending for `polls` asks
// (never done: negative), then done, the frame repainted when `delivers`.
struct decode_case {
  const char* what;
  int polls;
  bool delivers;
};
const decode_case* g_decode = nullptr;  // null: the engine's own hooks
int g_decode_polls = 0, g_delivered = 0;
UInt32 g_ticks = 0;

void fake_decompression() {
  g_win_out_hooks.ticks = []() -> UInt32 { return g_ticks++; };
  g_process_hooks.qt_decompress_pending = []() -> Boolean {
    if (g_decode->polls < 0) return 1;
    if (g_decode_polls == g_decode->polls) return 0;
    if (++g_decode_polls == g_decode->polls && g_decode->delivers && g_after)
      paint(g_after, 0, UInt16(0x1000 * (++g_delivered % 16)), 0xC000);
    return 1;
  };
}

const std::vector<step>& steps() {
  static const std::vector<step> kSteps = {
      {"nothing changes", [](WindowPtr) {}},
      {"nothing changes again", [](WindowPtr) {}},
      {"a frame further, within the same second",
       [](WindowPtr) {
         g_progress.done = 51;
         g_process.passes[1].done = 51;
       }},
      {"a second later",
       [](WindowPtr) {
         g_progress.categories[kPerfTotal].ticks = 3660;
         g_progress.frame_count = 51;
         g_progress.categories[3].ticks = 900;
       }},
      {"the progress section opens", [](WindowPtr w) { win_out_toggle_progress(w); }},
      {"its lines grow",
       [](WindowPtr) {
         g_progress.video_bytes = 900000000;
         g_progress.done = 120;
         g_process.passes[1].done = 120;
       }},
      {"and shrink",
       [](WindowPtr) {
         g_progress.video_bytes = 3000;
         g_progress.done = 121;
         g_process.passes[1].done = 121;
       }},
      {"the data rates open", [](WindowPtr w) { win_out_toggle_rates(w); }},
      {"a large frame",
       [](WindowPtr) {
         g_progress.last_frame_bytes = 123456;
         g_progress.last_key = 1;
         g_progress.peak_second_bytes = 500000;
       }},
      {"a small one",
       [](WindowPtr) {
         g_progress.last_frame_bytes = 12;
         g_progress.last_key = 0;
       }},
      {"the timing opens", [](WindowPtr w) { win_out_toggle_timing(w); }},
      {"the categories move",
       [](WindowPtr) {
         for (int i = 1; i < kPerfCategoryCount; ++i) g_progress.categories[i].ticks += 60 * i;
         g_progress.frame_count = 60;
       }},
      {"the same figures", [](WindowPtr) {}},
      {"the pass bar is redrawn by the progress setter",
       [](WindowPtr) {
         g_process.passes[1].done = 150;
         g_progress.done = 150;
         win_out_update_pass_bar();
       }},
      {"the window is drawn whole", [](WindowPtr) { win_out_update(); }},
      {"an analysis pass",
       [](WindowPtr) {
         g_process.pass_kind = kPassAnalysis;
         g_process.pass_index = 0;
       }},
      {"back to compressing",
       [](WindowPtr) {
         g_process.pass_kind = kPassCompress;
         g_process.pass_index = 1;
       }},
      {"the compressed frame arrives: before and after",
       [](WindowPtr) {
         paint(g_after, 0, 0, 0xFFFF);
         g_vid_after_frame = g_after;
       }},
      {"a new frame", [](WindowPtr) { paint(g_before, 0xFFFF, 0x8000, 0), paint(g_after, 0, 0x8000, 0xFFFF); }},
      {"the split moves right", [](WindowPtr) { g_win_out.split_x = SInt16(g_win_out.split_x + 30); }},
      {"and left", [](WindowPtr) { g_win_out.split_x = SInt16(g_win_out.split_x - 50); }},
      {"the same frames", [](WindowPtr) {}},
      {"the preview is minimised", [](WindowPtr) { g_prefs.minimize_preview = 1; }},
      {"minimised, a new frame", [](WindowPtr) { paint(g_before, 0x2000, 0xFFFF, 0x2000); }},
      {"minimised, the next", [](WindowPtr) { paint(g_before, 0x2000, 0x2000, 0xFFFF); }},
      {"the whole preview again", [](WindowPtr) { g_prefs.minimize_preview = 0; }},
      {"no frame done yet", [](WindowPtr) { g_vid_frame_done = 0; }},
      {"still none", [](WindowPtr) {}},
      {"the frame is done", [](WindowPtr) { g_vid_frame_done = 1; }},
      {"the frames are hidden", [](WindowPtr) { g_prefs.out_show_frames = 0; }},
      {"and shown again", [](WindowPtr) { g_prefs.out_show_frames = 1; }},
      {"a palette pass shows the whole frame", [](WindowPtr) { g_process.pass_kind = kPassPalette; }},
      {"compressing again", [](WindowPtr) { g_process.pass_kind = kPassCompress; }},
      {"another output file", [](WindowPtr) { pstr_set(g_media.out_spec.name, "/home/user/Movies/Second.mov"); }},
      {"no compressed frame", [](WindowPtr) { g_vid_after_frame = nullptr; }},
      {"the data rates close", [](WindowPtr w) { win_out_toggle_rates(w); }},
      {"the job ends",
       [](WindowPtr) {
         g_process.state = kProcessIdle;
         g_process.passes[1].done = 200;
         g_progress.done = 200;
       }},
      {"after the end", [](WindowPtr) {}},
      {"the box is erased for its initializing text", [](WindowPtr) { win_out_draw_initializing(); }},
      {"and left alone", [](WindowPtr) {}},
  };
  return kSteps;
}

class OutputRedraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_qt_app();
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 1000, 800, "Brixel"), 1);
  }
  void TearDown() override {
    win_out_set_skip_unchanged(true);
    g_process.state = kProcessIdle;
    win_out_dispose();
    test_pump();
    g_vid_out_frame = g_vid_cur_frame = g_vid_after_frame = nullptr;
    gworld_dispose(&g_before);
    gworld_dispose(&g_after);
    clear_state();
  }

  // The window's pixels after each step, drawn the engine's way, or with every
  // part in the window's order (the after frame before the sections).
  std::vector<std::string> run(bool skip_unchanged, bool engine_order = true) {
    running_job();
    set_format(1);
    g_media.fmt_video = g_media.fmt_audio = 1;
    g_progress.frame_count = 50;
    g_time.out.timescale = 600;
    g_time.out.frame_duration = 40;
    g_vid_job.movie_out_duration = 1000000;
    for (int i = 1; i < kPerfCategoryCount; ++i) g_progress.categories[i].ticks = 100 * i;
    pstr_set(g_media.out_spec.name, "/home/user/Movies/Redrawn.mov");
    gworld_dispose(&g_before);
    gworld_dispose(&g_after);
    Rect r{0, 0, 120, 160};
    EXPECT_EQ(gworld_create(&g_before, &r, 32, nullptr), 0);
    EXPECT_EQ(gworld_create(&g_after, &r, 32, nullptr), 0);
    paint(g_before, 0xFFFF, 0, 0);
    g_vid_out_frame = g_vid_cur_frame = g_before;
    g_vid_after_frame = nullptr;
    g_vid_frame_done = 1;
    g_delivered = 0;
    if (g_decode) fake_decompression();
    win_out_set_skip_unchanged(skip_unchanged);
    EXPECT_EQ(win_out_show(), 0);
    win_out_reset();
    test_pump();
    WindowPtr w = win_out_window();
    std::vector<std::string> shots;
    for (const step& s : steps()) {
      s.change(w);
      test_pump();  // a window made larger gets its larger surface
      g_decode_polls = 0;
      if (engine_order) {
        win_out_draw_status();
      } else {
        win_out_port port(w);
        control_set_font(kControlStyleFont9, nullptr);
        win_out_draw_frames();
        win_out_draw_changed_sections();
      }
      shots.push_back(pixels(w));
    }
    g_process.state = kProcessIdle;
    win_out_dispose();
    test_pump();
    return shots;
  }

  static std::string pixels(WindowPtr w) {
    Rect bounds{};
    GetPortBounds(w, &bounds);
    GWorldPtr copy = nullptr;
    EXPECT_EQ(gworld_create(&copy, &bounds, 32, nullptr), 0);
    if (!copy) return {};
    CopyBits(GetPortBitMapForCopyBits(w), GetPortBitMapForCopyBits(copy), &bounds, &bounds, srcCopy, nullptr);
    gworld_pixels p{};
    std::string out;
    if (gworld_get_pixels(copy, &p))
      for (SInt16 y = 0; y < bounds.bottom - bounds.top; ++y)
        out.append(reinterpret_cast<const char*>(p.base + size_t(y) * size_t(p.row_bytes)),
                   size_t(bounds.right - bounds.left) * 4);
    gworld_dispose(&copy);
    return out;
  }
};

TEST_F(OutputRedraw, LeavingUnchangedSectionsAloneShowsWhatDrawingThemAllShows) {
  const std::vector<std::string> all = run(false);
  const std::vector<std::string> changed = run(true);
  ASSERT_EQ(all.size(), steps().size());
  ASSERT_EQ(changed.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_FALSE(all[i].empty());
    EXPECT_EQ(all[i].size(), changed[i].size()) << steps()[i].what;
    EXPECT_TRUE(all[i] == changed[i]) << "the window differs after \"" << steps()[i].what << "\"";
  }
  // The steps show something: the figures do change the window.
  EXPECT_TRUE(all[1] != all[3]) << "a second later looks the same";
  EXPECT_TRUE(all[7] != all[8]) << "the frame line looks the same";
  auto at = [&](const char* what) {
    for (size_t i = 0; i < steps().size(); ++i)
      if (std::strcmp(steps()[i].what, what) == 0) return i;
    ADD_FAILURE() << "no step " << what;
    return size_t(0);
  };
  EXPECT_TRUE(all[at("a new frame") - 1] != all[at("a new frame")]) << "a new frame looks the same";
  EXPECT_TRUE(all[at("the split moves right") - 1] != all[at("the split moves right")]) << "the split did not move";
  // The thumbnail is drawn at every fourth step only.
  const size_t minimised = at("the preview is minimised");
  EXPECT_TRUE(all[minimised - 1] != all[minimised] || all[minimised - 1] != all[minimised + 1] ||
              all[minimised - 1] != all[minimised + 2])
      << "no thumbnail was drawn";
  EXPECT_TRUE(all[at("no frame done yet")] != all[at("the frame is done")]) << "the frame did not come back";
  EXPECT_TRUE(all[at("another output file") - 1] != all[at("another output file")]) << "the title stayed";
}

// The engine draws the sections while the after frame is decompressed and the
// after part last: the window shows what drawing the after part first shows,
// however long the decompression takes, when it fails, and when it never ends.
TEST_F(OutputRedraw, TheSectionsDrawnDuringTheDecompressionLeaveTheSameWindow) {
  const decode_case cases[] = {
      {"done before the window asks", 0, false},
      {"done after a few asks", 3, true},
      {"failed after a few asks: the frame keeps its last picture", 3, false},
      {"never done: the bounded wait ends", -1, false},
  };
  for (const decode_case& c : cases) {
    g_decode = &c;
    const std::vector<std::string> plain = run(true, false);
    const std::vector<std::string> engine = run(true, true);
    ASSERT_EQ(plain.size(), steps().size()) << c.what;
    ASSERT_EQ(engine.size(), plain.size()) << c.what;
    for (size_t i = 0; i < plain.size(); ++i) {
      ASSERT_FALSE(plain[i].empty());
      EXPECT_TRUE(plain[i] == engine[i]) << c.what << ": the window differs after \"" << steps()[i].what << "\"";
    }
  }
  g_decode = nullptr;
}

}  // namespace

namespace {

using namespace win_out_test;

// A mark painted into the processing-time line stays while the line's figures stay,
// and goes once they change: the section is left alone only while it is unchanged.
TEST_F(OutputRedraw, AnUnchangedSectionIsNotDrawnAgain) {
  running_job();
  ASSERT_EQ(win_out_show(), 0);
  win_out_reset();
  WindowPtr w = win_out_window();
  win_out_draw_status();
  test_pump();
  const SInt16 h = SInt16(g_win_out.progress_rect.right - 10), v = SInt16(g_win_out.progress_rect.top + 38);
  auto mark = [&] {
    win_out_port port(w);
    const Rect dot{v, h, SInt16(v + 1), SInt16(h + 1)};
    clip_saved clip;
    clip_begin_rect(&dot, &clip);
    RGBColor green{0, 0xFFFF, 0};
    SetCPixel(h, v, &green);
    clip_end_rect(&clip);
  };
  auto marked = [&] {
    win_out_port port(w);
    RGBColor c{};
    GetCPixel(h, v, &c);
    return c.green == 0xFFFF && c.red == 0 && c.blue == 0;
  };
  mark();
  ASSERT_TRUE(marked());
  win_out_draw_status();
  EXPECT_TRUE(marked()) << "nothing changed, yet the line was drawn again";
  g_progress.categories[kPerfTotal].ticks += 60;
  win_out_draw_status();
  EXPECT_FALSE(marked()) << "the elapsed time changed, yet the line was not drawn";
  mark();
  win_out_set_skip_unchanged(false);
  win_out_draw_status();
  EXPECT_FALSE(marked()) << "drawing everything leaves the mark";
}

}  // namespace
