// In and out points, keyframe markers and their per-item records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/markers.h"
#include "batch_fixture.h"
#include "engine/windows/win_in.h"
#include "platform/bytes.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "support/test_env.h"

namespace {

// An open batch with one item whose source is open.
class Markers : public BatchTest {
 protected:
  // The base fixture comes first because add needs its open batch. The marker globals outlive each
  // test, so the list and both points are reset here rather than trusted to start at zero.
  void SetUp() override {
    BatchTest::SetUp();
    add(source("clip.mov"));
    // The marker calls take no item argument, while the helpers below read and write item 0. The
    // current id must therefore be that of item 0 for both to meet on the same record.
    g_batch.curr_res_id = entry(0).res_id();
    markers_dispose_keyframes();
    g_markers.in_point = g_markers.out_point = 0;
  }
  // Undoes SetUp in reverse: the list and the current id go before the base fixture tears down
  // what they relate to.
  void TearDown() override {
    markers_dispose_keyframes();
    g_batch.curr_res_id = 0;
    BatchTest::TearDown();
  }
  // Decodes the live list. The handle holds packed little-endian 32-bit times, so marker i starts
  // at byte 4 * i. Only the first kf_count slots are read, and a missing list gives an empty
  // vector.
  std::vector<int32_t> list() {
    std::vector<int32_t> v;
    for (int32_t i = 0; g_markers.kf_list && i < g_markers.kf_count; ++i)
      v.push_back(int32_t(bytes_get_u32le(*g_markers.kf_list + 4 * i)));
    return v;
  }
  // The item's 'KFRM' record as stored; empty when there is none.
  std::string stored_keyframes() {
    // The handle that comes back belongs to the caller, so it is copied and then disposed. An
    // error and an absent record both end as an empty string.
    Handle h = nullptr;
    std::string bytes;
    if (batch_get_keyframes(0, &h) == noErr && h) bytes.assign(*h, size_t(GetHandleSize(h)));
    if (h) DisposeHandle(h);
    return bytes;
  }
  // Writes raw bytes into the item's record without going through the marker code, which lets a
  // test plant a record that code would not produce. The handle stays ours after the put and is
  // disposed here.
  void store_keyframes(const std::vector<uint8_t>& bytes) {
    Handle h = NewHandle(Size(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    ASSERT_EQ(batch_put_keyframes(0, h), noErr);
    DisposeHandle(h);
  }
  // Drops the list in memory first, so whatever list() shows afterwards can only have come from
  // the stored record.
  void reload() {
    markers_dispose_keyframes();
    markers_init_keyframes();
  }
};

// Adds out of order to show the sorting. Adding a time twice still answers 0 but leaves the list
// as it was, while removing a time that is not there answers -1.
TEST_F(Markers, ListStaysSortedWithoutDuplicatesAndSurvivesReload) {
  for (int32_t t : {600, 200, 400}) EXPECT_EQ(markers_add_keyframe(t), 0);
  EXPECT_EQ(list(), (std::vector<int32_t>{200, 400, 600}));
  EXPECT_EQ(markers_add_keyframe(400), 0);
  EXPECT_EQ(list(), (std::vector<int32_t>{200, 400, 600}));
  EXPECT_EQ(markers_remove_keyframe(400), 0);
  EXPECT_EQ(markers_remove_keyframe(400), -1);
  // The record keeps its full size whatever the count. With 400 gone the slots read 200, 600, 0,
  // so the third one, at byte 8, must be zero for a reload to stop after two markers.
  std::string kfrm = stored_keyframes();
  ASSERT_EQ(kfrm.size(), size_t(kKfrmSize));
  EXPECT_EQ(bytes_get_u32le(kfrm.data() + 8), 0u);  // the freed slot is zero
  reload();
  EXPECT_EQ(g_markers.kf_count, 2);
  EXPECT_EQ(list(), (std::vector<int32_t>{200, 600}));
  EXPECT_TRUE(markers_is_keyframe(600));
  EXPECT_FALSE(markers_is_keyframe(400));
}

// Zero is both a legal time and the value of a free slot. A record whose first slot is zero must
// still count as one marker.
TEST_F(Markers, MarkerAtTimeZeroSurvivesReload) {
  EXPECT_EQ(markers_add_keyframe(0), 0);
  reload();
  EXPECT_EQ(list(), (std::vector<int32_t>{0}));
}

TEST_F(Markers, RemovingTheLastMarkerStoresNoRecord) {
  markers_add_keyframe(1200);
  ASSERT_FALSE(stored_keyframes().empty());
  EXPECT_EQ(markers_remove_keyframe(1200), 0);
  // An all-zero record would read back as a marker at time 0.
  EXPECT_TRUE(stored_keyframes().empty());
  reload();
  EXPECT_EQ(g_markers.kf_count, 0);
  EXPECT_FALSE(markers_keyframe_due(0));
  // Clearing drops the record just as removing the last marker does, and a second clear with
  // nothing left answers -1.
  markers_add_keyframe(5);
  EXPECT_EQ(markers_clear_all_keyframes(), 0);
  EXPECT_TRUE(stored_keyframes().empty());
  EXPECT_EQ(markers_clear_all_keyframes(), -1);
}

TEST_F(Markers, RecordsReadBackAreCheckedForSizeAndCount) {
  // A record of another size is no marker list.
  store_keyframes(std::vector<uint8_t>(100, 1));
  reload();
  EXPECT_EQ(g_markers.kf_count, 0);
  EXPECT_EQ(g_markers.kf_list, nullptr);
  // A full list whose last slot is not zero counts at most the list's capacity.
  std::vector<uint8_t> full(static_cast<size_t>(kKfrmSize));
  // The values 1, 2, 3 and so on are ascending and never zero, so no free slot ends the list and
  // only the capacity can limit the count.
  for (int32_t i = 0; i < kMarkersSlots; ++i) bytes_put_u32le(&full[4 * size_t(i)], uint32_t(i + 1));
  store_keyframes(full);
  reload();
  EXPECT_EQ(g_markers.kf_count, kMarkersMax);
  EXPECT_EQ(markers_add_keyframe(999999), -1);  // a 5001st marker is refused
  EXPECT_EQ(g_markers.kf_count, kMarkersMax);
}

// Times passed in count from the in point: with the in point at 600, a marker at 1200 is due at
// 600. Each call reports at most one marker, so 10, 20 and 30, all passed by time 40, come out at
// 40, 80 and 120. Markers before the in point are already passed at time 0 and come first.
TEST_F(Markers, KeyframeDueReportsEachMarkerOnceFromTheInPoint) {
  struct step {
    int32_t time;
    bool due;
  };
  struct due_case {
    const char* what;
    int32_t in_point;
    std::vector<int32_t> markers;
    std::vector<step> steps;
  };
  const due_case cases[] = {
      {"marker after the in point", 600, {1200}, {{0, false}, {580, false}, {600, true}, {620, false}}},
      {"two markers, one frame apart", 0, {100, 120}, {{80, false}, {100, true}, {120, true}, {140, false}}},
      {"markers passed between frames come one per frame", 0, {10, 20, 30}, {{40, true}, {80, true}, {120, true}, {160, false}}},
      {"markers before the in point, from the first frame", 1000, {100, 200, 1500}, {{0, true}, {20, true}, {40, false}, {500, true}}},
      {"no markers", 0, {}, {{0, false}, {10000, false}}},
  };
  for (const due_case& c : cases) {
    markers_clear_all_keyframes();
    for (int32_t t : c.markers) markers_add_keyframe(t);
    g_markers.in_point = c.in_point;
    // This is the position in the list that the due check advances. Without the rewind a case
    // would start where the last one stopped and miss its first markers.
    g_markers.kf_next = 0;
    // The steps must run in order, because each true answer uses up a marker.
    for (const step& s : c.steps) EXPECT_EQ(markers_keyframe_due(s.time), s.due) << c.what << " at " << s.time;
  }
}

// A ten-second movie of 300 frames at time scale 600, under the Source controller.
class MarkersWithMovie : public Markers {
 protected:
  void SetUp() override {
    Markers::SetUp();
    std::string path = folder_.scratch() + "/ten.mov";
    FSSpec spec{};
    fspath_set(&spec, path);
    int16_t ref = 0;
    ASSERT_EQ(CreateMovieFile(&spec, FOUR_CC("TVOD"), smSystemScript,
                              createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &ref, &movie_),
              noErr);
    CloseMovieFile(ref);
    Track t = NewMovieTrack(movie_, 160 << 16, 120 << 16, 0);
    Media m = NewTrackMedia(t, VideoMediaType, 600, nullptr, 0);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (**desc).idSize = sizeof(ImageDescription);
    (**desc).cType = FOUR_CC("raw ");
    (**desc).width = 160;
    (**desc).height = 120;
    (**desc).depth = 24;
    Handle data = NewHandleClear(4);
    // Each of the 300 samples lasts 20 units, which gives 6000 units, or ten seconds at 600. All
    // frames share the same four zero bytes, since these tests depend on frame times and not on
    // pictures.
    for (int i = 0; i < 300; ++i)
      AddMediaSample(m, data, 0, 4, 20, reinterpret_cast<SampleDescriptionHandle>(desc), 1, 0, nullptr);
    InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(m), 0x10000);
    DisposeHandle(data);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    g_win_in_source = {movie_, 160, 120, true, true, false};
    ASSERT_EQ(win_in_add_qtc(), 0);
  }
  // The controller works on the movie, so it goes first, and the global that still points to the
  // movie is cleared before the movie itself is disposed.
  void TearDown() override {
    DisposeMovieController(g_win_in.controller);
    g_win_in.controller = nullptr;
    g_win_in_source.movie = nullptr;
    DisposeMovie(movie_);
    Markers::TearDown();
  }
  // Times are in the movie's scale of 600, so a frame is 20 units long. The marker commands then
  // work from the position set here.
  void go_to(TimeValue t) {
    TimeRecord r{t, 600, nullptr};
    MCDoAction(g_win_in.controller, mcActionGoToTime, &r);
  }
  Movie movie_ = nullptr;
};

TEST_F(MarkersWithMovie, WithoutARecordTheWholeMovieIsSelected) {
  markers_init_inout();
  EXPECT_EQ(g_markers.in_point, 0);
  EXPECT_EQ(g_markers.out_point, 6000);
  TimeRecord d{};
  MCDoAction(g_win_in.controller, mcActionGetSelectionDuration, &d);
  EXPECT_EQ(d.value, 6000);
}

TEST_F(MarkersWithMovie, PointsAreFrameStartsAndTheOutPointEndsItsFrame) {
  markers_init_inout();
  // The last frame runs from 5980 to 6000, so the out point is the end of that frame, not its
  // start.
  go_to(5990);  // inside the last frame
  markers_set_out();
  EXPECT_EQ(g_markers.out_point, 6000);
  // 1210 lies in the frame from 1200 to 1220, and the in point drops back to 1200. The selection
  // then lasts 6000 - 1200 = 4800.
  go_to(1210);
  markers_set_in();
  EXPECT_EQ(g_markers.in_point, 1200);
  SInt32 in = 0, out = 0;
  ASSERT_EQ(batch_get_inout(0, &in, &out), noErr);
  EXPECT_EQ(in, 1200);
  EXPECT_EQ(out, 6000);
  TimeRecord b{}, d{};
  MCDoAction(g_win_in.controller, mcActionGetSelectionBegin, &b);
  MCDoAction(g_win_in.controller, mcActionGetSelectionDuration, &d);
  EXPECT_EQ(b.value, 1200);
  EXPECT_EQ(d.value, 4800);
  // Reopening the item restores both.
  g_markers.in_point = g_markers.out_point = 0;
  markers_init_inout();
  EXPECT_EQ(g_markers.in_point, 1200);
  EXPECT_EQ(g_markers.out_point, 6000);
}

TEST_F(MarkersWithMovie, AnInPointAfterTheOutPointBeepsAndChangesNothing) {
  markers_init_inout();
  go_to(2000);
  markers_set_out();
  int32_t out = g_markers.out_point;
  go_to(3000);
  // The beep count is a running total, so the test compares differences from this value.
  auto beeps = osutils_beep_count();
  markers_set_in();
  EXPECT_EQ(osutils_beep_count(), beeps + 1);
  EXPECT_EQ(g_markers.in_point, 0);
  EXPECT_EQ(g_markers.out_point, out);
  // And an out point before the in point likewise.
  go_to(1000);
  // This in point is accepted: the total below rises by one only, for the out point at 500 that
  // follows.
  markers_set_in();
  go_to(500);
  markers_set_out();
  EXPECT_EQ(osutils_beep_count(), beeps + 2);
  EXPECT_EQ(g_markers.out_point, out);
}

TEST_F(MarkersWithMovie, KeyframeCommandsMarkTheFrameUnderTheController) {
  go_to(415);
  EXPECT_EQ(markers_set_keyframe(), 0);
  EXPECT_EQ(list(), (std::vector<int32_t>{400}));
  // 405 is not the time used for setting, but it lies in the same frame, 400 to 420, and so clears
  // the same marker.
  go_to(405);
  EXPECT_EQ(markers_clear_keyframe(), 0);
  EXPECT_EQ(g_markers.kf_count, 0);
}

}  // namespace
