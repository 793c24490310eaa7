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

// The after picture of a step's new frame: written into the after frame only by the
// decompression, once the frame has gone to the compressor.
RGBColor g_next_after{};
bool g_next_after_due = false;
void next_after(UInt16 red, UInt16 green, UInt16 blue) {
  g_next_after = RGBColor{red, green, blue};
  g_next_after_due = true;
}

// As the engine gives its frames back: what the window owes is drawn first.
void give_back_after_frame() {
  win_out_draw_owed();
  g_vid_after_frame = nullptr;
}
int g_decode_polls = 0, g_delivered = 0, g_owing_redraws = 0, g_asking_redraws = 0;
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
      {"a new frame", [](WindowPtr) { paint(g_before, 0xFFFF, 0x8000, 0), next_after(0, 0x8000, 0xFFFF); }},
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
      {"no compressed frame", [](WindowPtr) { give_back_after_frame(); }},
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

  // A running job's window showing `g_before` (and later `g_after`) from the start.
  void open_window(bool skip_unchanged) {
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
  }

  // How a step's redraw is drawn: every part in the window's order (the after frame
  // before the sections), or the engine's way with what it leaves owed drawn at once
  // or only when the next frame goes to the compressor, after that step's change.
  enum order { plain, owed_at_once, owed_at_next_frame };
  static void redraw(order o) {
    if (o == plain) {
      win_out_port port(win_out_window());
      control_set_font(kControlStyleFont9, nullptr);
      win_out_draw_frames();
      win_out_draw_changed_sections();
      return;
    }
    const int polls = g_decode_polls;
    win_out_draw_status();
    if (g_win_out.owed_after.owed) ++g_owing_redraws;
    if (g_decode_polls != polls) ++g_asking_redraws;
    if (o == owed_at_once) win_out_draw_owed();
  }

  // The window's pixels at each step just after its redraw (with what it owes drawn
  // at once), and just before (after the step's change and, the engine's way, the
  // last step's owed part); then the window once the compression has ended.
  struct shots {
    std::vector<std::string> drawn, changed;
    std::string ended;
  };
  shots run(bool skip_unchanged, order o = owed_at_once) {
    open_window(skip_unchanged);
    WindowPtr w = win_out_window();
    shots out;
    for (const step& s : steps()) {
      s.change(w);
      test_pump();  // a window made larger gets its larger surface
      if (o != plain) win_out_draw_owed();  // the next frame goes to the compressor
      out.changed.push_back(pixels(w));
      if (g_next_after_due) paint(g_after, g_next_after.red, g_next_after.green, g_next_after.blue);
      g_next_after_due = false;
      g_decode_polls = 0;
      redraw(o);
      if (o != owed_at_next_frame) out.drawn.push_back(pixels(w));
    }
    win_out_draw_owed();  // the compression ends
    out.ended = pixels(w);
    g_process.state = kProcessIdle;
    win_out_dispose();
    test_pump();
    return out;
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
  const std::vector<std::string> all = run(false).drawn;
  const std::vector<std::string> changed = run(true).drawn;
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

// The engine draws the sections while the after frame is decompressed, and the after
// part then or, while the frame is still being decompressed, owes it until the next
// frame goes to the compressor: the window shows what drawing the after part first
// shows, however long the decompression takes, when it fails and when it never ends,
// at each step, with whatever the event loop did before the next frame in between,
// and once the compression has ended.
TEST_F(OutputRedraw, TheSectionsDrawnDuringTheDecompressionLeaveTheSameWindow) {
  const decode_case cases[] = {
      {"done before the window asks", 0, false},
      {"done after a few asks", 3, true},
      {"failed after a few asks: the frame keeps its last picture", 3, false},
      {"never done: the bounded wait ends", -1, false},
  };
  for (const decode_case& c : cases) {
    g_decode = &c;
    const shots old = run(true, plain);
    g_owing_redraws = g_asking_redraws = 0;
    const shots at_once = run(true, owed_at_once);
    const shots at_next = run(true, owed_at_next_frame);
    ASSERT_EQ(old.drawn.size(), steps().size()) << c.what;
    ASSERT_EQ(at_once.drawn.size(), old.drawn.size()) << c.what;
    ASSERT_EQ(at_next.changed.size(), old.changed.size()) << c.what;
    for (size_t i = 0; i < old.drawn.size(); ++i) {
      ASSERT_FALSE(old.drawn[i].empty());
      EXPECT_TRUE(old.drawn[i] == at_once.drawn[i])
          << c.what << ": the window differs after \"" << steps()[i].what << "\"";
      EXPECT_TRUE(old.changed[i] == at_next.changed[i])
          << c.what << ": the window differs once the next frame is compressed after \"" << steps()[i].what
          << "\"";
    }
    EXPECT_TRUE(old.ended == at_once.ended && old.ended == at_next.ended) << c.what << ": the last window differs";
    // Every split view's after part is owed, and the redraw never waits for it.
    EXPECT_GE(g_owing_redraws, 2 * 4) << c.what;
    EXPECT_EQ(g_asking_redraws, 0) << c.what << ": the engine's redraw asked about the decompression";
  }
  g_decode = nullptr;
}

// A redraw's owed after part followed, before the next frame goes to the compressor,
// by what the event loop may do: each leaves the window the plain order leaves, and
// the next frame draws nothing over it later (nor asks a decompression whose frame
// was given back whether it is done: a done frame would be drawn into freed buffers).
TEST_F(OutputRedraw, AnOwedAfterPartIsNeverDrawnStale) {
  struct between {
    const char* what;
    void (*act)();
    bool frame_kept;
  };
  const between cases[] = {
      {"nothing: the next frame is compressed", [] {}, true},
      {"the window closes and opens again",
       [] {
         g_process.state = kProcessIdle;
         win_out_dispose();
         test_pump();
         g_process.state = kProcessRunning;
         EXPECT_EQ(win_out_show(), 0);
         win_out_reset();
         test_pump();
       },
       true},
      {"the frames are hidden",
       [] {
         g_prefs.out_show_frames = 0;
         win_out_draw_status();
       },
       true},
      {"the preview is minimised, its thumbnail not due",
       [] {
         g_prefs.minimize_preview = 1;
         g_win_out.draw_count = 1;
         win_out_draw_status();
       },
       true},
      {"the window is drawn whole", [] { win_out_update(); }, true},
      {"the split is dragged",
       [] {
         g_win_out.split_x = SInt16(g_win_out.split_x + 25);
         win_out_draw_frames();
       },
       true},
      {"a section opens",
       [] {
         win_out_toggle_progress(win_out_window());
         test_pump();
       },
       true},
      {"the box shows its initializing text", [] { win_out_draw_initializing(); }, true},
      {"the job is suspended: the engine gives its frames back",
       [] {
         g_process_hooks.vid_disp_buff();
         g_after = nullptr;  // it was the after frame
       },
       true},
      {"the after frame is gone without a word", [] { g_vid_after_frame = nullptr; }, false},
  };
  const decode_case pending{"done after a few asks", 3, true};
  g_decode = &pending;
  for (const between& c : cases) {
    std::string window[2];
    for (const order o : {plain, owed_at_next_frame}) {
      open_window(true);
      paint(g_after, 0, 0, 0xFFFF);
      g_vid_after_frame = g_after;
      g_decode_polls = 0;
      redraw(o);
      ASSERT_EQ(bool(g_win_out.owed_after.owed), o != plain) << c.what;
      c.act();
      const std::string before = pixels(win_out_window());
      const int polls = g_decode_polls;
      win_out_draw_owed();
      window[o != plain] = pixels(win_out_window());
      if (o != plain && std::strcmp(c.what, cases[0].what) == 0) {
        EXPECT_TRUE(before != window[1]) << "the owed after part was not drawn at the next frame";
      } else if (o != plain) {
        EXPECT_TRUE(before == window[1]) << c.what << ": the next frame drew a stale after part";
        EXPECT_EQ(g_decode_polls, polls) << c.what << ": the next frame asked about the decompression";
      }
      EXPECT_FALSE(g_win_out.owed_after.owed) << c.what;
      g_process.state = kProcessIdle;
      win_out_dispose();
      test_pump();
      g_vid_after_frame = nullptr;
    }
    if (c.frame_kept) EXPECT_TRUE(window[0] == window[1]) << c.what << ": the window differs from the plain order's";
  }
  g_decode = nullptr;
}

}  // namespace

namespace {

// A green pixel on the status lines: gone once they are drawn again.
struct status_dot {
  explicit status_dot(WindowPtr window)
      : w(window),
        h(SInt16(g_win_out.progress_rect.right - 10)),
        v(SInt16(g_win_out.progress_rect.top + 38)) {}
  void mark() const {
    win_out_port port(w);
    const Rect dot{v, h, SInt16(v + 1), SInt16(h + 1)};
    clip_saved clip;
    clip_begin_rect(&dot, &clip);
    RGBColor green{0, 0xFFFF, 0};
    SetCPixel(h, v, &green);
    clip_end_rect(&clip);
  }
  bool marked() const {
    win_out_port port(w);
    RGBColor c{};
    GetCPixel(h, v, &c);
    return c.green == 0xFFFF && c.red == 0 && c.blue == 0;
  }
  WindowPtr w;
  SInt16 h, v;
};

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
  const status_dot dot(w);
  dot.mark();
  ASSERT_TRUE(dot.marked());
  win_out_draw_status();
  EXPECT_TRUE(dot.marked()) << "nothing changed, yet the line was drawn again";
  g_progress.categories[kPerfTotal].ticks += 60;
  win_out_draw_status();
  EXPECT_FALSE(dot.marked()) << "the elapsed time changed, yet the line was not drawn";
  dot.mark();
  win_out_set_skip_unchanged(false);
  win_out_draw_status();
  EXPECT_FALSE(dot.marked()) << "drawing everything leaves the mark";
}

// While no one can see the window a step draws nothing into it; once it can be seen
// again the next step draws, and the whole window is asked for anew.
TEST_F(OutputRedraw, AStepDrawsNothingWhileTheWindowCannotBeSeen) {
  running_job();
  ASSERT_EQ(win_out_show(), 0);
  win_out_reset();
  WindowPtr w = win_out_window();
  HWND native = GetPortNativeWindow(w), frame = winshell_frame_hwnd();
  win_out_draw_status();
  test_pump();
  ASSERT_TRUE(win32_window_seen(native));
  const status_dot dot(w);
  RECT placed{};
  GetWindowRect(frame, &placed);
  struct Case {
    const char* what;
    std::function<void()> away, back;
  } cases[] = {
      {"hidden", [&] { ShowHide(w, false); }, [&] { ShowHide(w, true); }},
      {"the frame minimised", [&] { ShowWindow(frame, SW_SHOWMINIMIZED); }, [&] { ShowWindow(frame, SW_RESTORE); }},
      {"the frame off every screen", [&] { MoveWindow(frame, -20000, -20000, 1000, 800, 1); },
       [&] { MoveWindow(frame, placed.left, placed.top, 1000, 800, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.away();
    test_pump();
    EXPECT_FALSE(win32_window_seen(native));
    dot.mark();
    g_progress.categories[kPerfTotal].ticks += 60;  // the line would be drawn again
    win_out_draw_status();
    EXPECT_TRUE(dot.marked()) << "drawn while no one can see it";
    c.back();
    test_pump();
    ASSERT_TRUE(win32_window_seen(native));
    win_out_draw_status();
    EXPECT_FALSE(dot.marked()) << "the step once it can be seen again drew nothing";
  }
}

}  // namespace
