// Resume blocks: packing the snapshot with and without the data-rate queue,
// reading it back, and refusing blocks that do not hold what they claim.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch_engine_state.h"
#include "batch_fixture.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "engine/resume.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_record.h"

namespace {

// The size comes from the handle and not from a terminator, since blocks contain zero bytes.
std::string bytes_of(Handle h) { return std::string(*h, size_t(GetHandleSize(h))); }
// The caller owns the new handle and has to dispose of it.
Handle handle_of(const std::string& s) {
  Handle h = NewHandle(Size(s.size()));
  std::memcpy(*h, s.data(), s.size());
  return h;
}
// Overwrites four bytes in the little-endian order of the file, to change a single field of a good
// block.
void put32(std::string& s, size_t off, uint32_t v) { bytes_put_u32le(&s[off], v); }

// Fixture for the resume blocks. Tests pack the global snapshot, change or clear it, and read a
// block back to see what the snapshot then holds.
class Resume : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    g_test_engine = batch_test_engine{};
    g_curr_setting.clear();
    g_curr_setting.set_output_format(1);
    g_proc_setting = g_curr_setting;
    resume_snapshot_reset();
    // A recognisable snapshot: every byte its offset's low byte, with sane passes.
    for (size_t i = 0; i < kResumeSnapshotSize; ++i) g_resume_snapshot.bytes[i] = uint8_t(i);
    // The byte pattern alone would give a pass count and index that unpacking refuses, so these
    // two fields get valid values: two passes, with index 1 inside the list.
    g_resume_snapshot.set_i16(resume_snapshot::pass_count, 2);
    g_resume_snapshot.set_i16(resume_snapshot::pass_index, 1);
  }
  void TearDown() override {
    g_test_engine = batch_test_engine{};
    BatchTest::TearDown();
  }
  // Returns the block as a string and frees its handle. The queue stays with the caller, as
  // packing only copies its bytes.
  std::string packed(Handle queue) {
    Handle h = nullptr;
    EXPECT_EQ(resume_pack(queue, &h), noErr);
    std::string s = h ? bytes_of(h) : "";
    if (h) DisposeHandle(h);
    return s;
  }
};

TEST_F(Resume, BlockWithoutQueueIs856BytesEndingAt844) {
  std::string b = packed(nullptr);
  // Four bytes each for version, tag and length make 12; the snapshot's 832 bytes bring it to 844,
  // and the end tag with eight zero bytes gives 856.
  ASSERT_EQ(b.size(), 856u);
  EXPECT_EQ(bytes_get_u32le(&b[0]), 40000u);
  EXPECT_EQ(b.substr(4, 4), "useR") << "tags lie in the file in reverse order";
  EXPECT_EQ(bytes_get_u32le(&b[8]), 832u);
  EXPECT_EQ(std::memcmp(&b[12], g_resume_snapshot.bytes, 832), 0);
  EXPECT_EQ(b.substr(844, 4), "!FOE");
  EXPECT_EQ(b.substr(848), std::string(8, '\0'));
}

TEST_F(Resume, QueueTravelsWithTheSnapshot) {
  Handle queue = handle_of(std::string(48, 'q'));
  std::string b = packed(queue);
  // The block grows by just the 48 queue bytes. The queue's tag and length take up the eight bytes
  // that are zero in a block without a queue, so the end tag at 900 closes it at 904.
  ASSERT_EQ(b.size(), 856u + 48);
  EXPECT_EQ(b.substr(844, 4), "q_TQ");
  EXPECT_EQ(bytes_get_u32le(&b[848]), 48u);
  EXPECT_EQ(b.substr(852, 48), std::string(48, 'q'));
  EXPECT_EQ(b.substr(900, 4), "!FOE");

  resume_snapshot before = g_resume_snapshot;
  // The snapshot is cleared first, so a match afterwards proves that its contents came from the
  // block.
  g_resume_snapshot.clear();
  Handle block = handle_of(b), back = nullptr;
  ASSERT_EQ(resume_unpack_block(block, &back), noErr);
  EXPECT_EQ(std::memcmp(g_resume_snapshot.bytes, before.bytes, kResumeSnapshotSize), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(bytes_of(back), std::string(48, 'q'));
  // The queue read back is a separate handle that belongs to the caller, so it is freed apart from
  // the block and the original queue.
  DisposeHandle(back);
  DisposeHandle(block);
  DisposeHandle(queue);
}

TEST_F(Resume, EmptyQueueCannotBePacked) {
  Handle queue = NewHandle(0);
  Handle h = nullptr;
  // A queue of size 0 is an error, which is different from passing no queue at all. No block is
  // handed out.
  EXPECT_EQ(resume_pack(queue, &h), -1);
  EXPECT_EQ(h, nullptr);
  DisposeHandle(queue);
}

TEST_F(Resume, UnknownTagAfterTheSnapshotEndsTheBlock) {
  std::string b = packed(nullptr);
  // The snapshot has been read in full by the time this tag is met, so an unknown tag counts as
  // the end and not as damage. Nothing is reported.
  std::memcpy(&b[844], "zzzz", 4);
  Handle block = handle_of(b);
  EXPECT_EQ(resume_unpack_block(block, nullptr), noErr);
  EXPECT_TRUE(reports().empty());
  DisposeHandle(block);
}

TEST_F(Resume, DamagedBlocksAreRefusedAndLeaveTheSnapshot) {
  const std::string good = packed(nullptr);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Works on a copy of the good block, so each case differs from it in a single field.
  auto with = [&](size_t off, uint32_t v) {
    std::string s = good;
    put32(s, off, v);
    return s;
  };
  std::string long_queue = good.substr(0, 844) + "q_TQ" + std::string(4, '\0') + "abc";
  put32(long_queue, 848, 1000);  // claims more bytes than the block holds
  // The length field is left at 0. Packing refuses an empty queue, so a block that claims one is
  // treated as damaged.
  std::string zero_queue = good.substr(0, 844) + "q_TQ" + std::string(4, '\0') + "!FOE";
  std::string bad_passes = good;
  // The snapshot begins after the 12 header bytes, so its field offsets are shifted by 12 within
  // the block.
  bytes_put_u16le(&bad_passes[12 + resume_snapshot::pass_count], 9);
  std::string bad_index = good;
  // The pass count is still 2 here, so an index of 5 points past the list even though each field
  // might look plausible alone.
  bytes_put_u16le(&bad_index[12 + resume_snapshot::pass_index], 5);
  const Case cases[] = {
      {"version 39999", with(0, 39999), "different version"},
      {"version 40001", with(0, 40001), "different version"},
      {"snapshot length 831", with(8, 831), "Couldn't retrieve resume info"},
      {"cut inside the snapshot", good.substr(0, 500), "Couldn't retrieve resume info"},
      {"only a version", good.substr(0, 4), "Couldn't retrieve resume info"},
      {"too short for a version", good.substr(0, 3), "Couldn't retrieve resume info"},
      {"queue past the end", long_queue, "Couldn't retrieve resume info"},
      {"queue of size 0", zero_queue, "Couldn't retrieve resume info"},
      {"nine passes", bad_passes, "Couldn't retrieve resume info"},
      {"pass index past the list", bad_index, "Couldn't retrieve resume info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports().clear();
    // A refused block must not change anything: the checks have to be complete before the snapshot
    // is overwritten, or a bad block would leave a mixture of old and new state.
    resume_snapshot before = g_resume_snapshot;
    Handle block = handle_of(c.bytes), queue = nullptr;
    EXPECT_EQ(resume_unpack_block(block, &queue), kErrResumeUnreadable);
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(std::memcmp(g_resume_snapshot.bytes, before.bytes, kResumeSnapshotSize), 0);
    // One failure gives one report, even if a block is wrong in more than one way.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find(c.message), std::string::npos) << reports()[0];
    DisposeHandle(block);
  }
}

TEST_F(Resume, SuspendStoresTheBlockWithTheCurrentItem) {
  add(source("a.mov"));
  add(source("b.mov"));
  g_batch.curr_entry = 1;
  // Suspending takes two steps: this call builds the block and keeps it, and the next one stores
  // it with the current item and drops it. A second store therefore finds nothing and returns -1.
  ASSERT_EQ(res_gather_res_info(nullptr), noErr);
  ASSERT_EQ(resume_write_targetfile_info(), noErr);
  EXPECT_EQ(resume_write_targetfile_info(), -1) << "the block was stored and dropped";
  Handle stored = nullptr;
  ASSERT_EQ(batch_get_resume_block(1, &stored), noErr);
  EXPECT_EQ(GetHandleSize(stored), 856);
  DisposeHandle(stored);
  // The block belongs to the item that was current, number 1; item 0 must have none.
  EXPECT_EQ(batch_get_resume_block(0, &stored), -1);

  resume_snapshot before = g_resume_snapshot;
  g_resume_snapshot.clear();
  // The batch is read from disk again, so the block has to come from the file. The current item is
  // set once more afterwards, as unpacking looks for the block there.
  reopen();
  g_batch.curr_entry = 1;
  Handle queue = nullptr;
  ASSERT_EQ(resume_unpack(&queue), noErr);
  EXPECT_EQ(queue, nullptr);
  EXPECT_EQ(std::memcmp(g_resume_snapshot.bytes, before.bytes, kResumeSnapshotSize), 0);
}

// The compressor's data-rate queue goes into the block at a suspend and comes back
// from it, whole, for the resumed compressor.
TEST_F(Resume, TheDataRateQueueTravelsWithTheBlock) {
  add(source("a.mov"));
  g_batch.curr_entry = 0;
  std::vector<uint8_t> bytes(24 * 7);
  // The 168 bytes all have different values, because 7 is odd and there are fewer than 256 of
  // them. A lost, shifted or swapped byte would show up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  Handle queue = nullptr;
  ASSERT_EQ(PtrToHand(bytes.data(), &queue, long(bytes.size())), noErr);
  g_qt_vcomp.queue = queue;
  ASSERT_EQ(res_gather_res_info(qt_vcompress_queue()), noErr);
  ASSERT_EQ(resume_write_targetfile_info(), noErr);
  // The compressor's pointer is cleared before the handle is freed, so it never refers to disposed
  // memory, and a queue found there later must have come from the block.
  g_qt_vcomp.queue = nullptr;
  DisposeHandle(queue);
  reopen();
  g_batch.curr_entry = 0;
  // Reads the block and holds on to the queue until the compressor's set-up collects it.
  ASSERT_EQ(media_resume_read(), noErr);
  // The resumed compressor's set-up takes it.
  qt_codec_init();
  g_proc_setting.set_video_codec(FOUR_CC("raw "));
  g_proc_setting.set_video_codec_maker(FOUR_CC("appl"));
  // Its own mode: whether an unset one is taken as basic depends on the panels an
  // earlier test of the process registered.
  g_proc_setting.set_comp_mode(1);
  Rect r{0, 0, 16, 16};
  GWorldPtr frame = nullptr;
  ASSERT_EQ(gworld_create(&frame, &r, 32, nullptr), 0);
  g_vid_out_frame = frame;
  // Set-up takes over the stored queue because a resume is under way, so the flag is on only
  // around this call.
  g_test_engine.resuming = 1;
  EXPECT_EQ(qt_vcompress_setup(), noErr);
  g_test_engine.resuming = 0;
  Handle back = qt_vcompress_queue();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(size_t(GetHandleSize(back)), bytes.size());
  EXPECT_EQ(std::memcmp(*back, bytes.data(), bytes.size()), 0);
  // Ownership has passed to the compressor. If the queue could be taken again, two owners would
  // free the same handle.
  EXPECT_EQ(media_resume_take_queue(), nullptr) << "handed over once";
  qt_vcompress_teardown();
  // The global frame pointer is cleared before the frame itself is disposed of, and the queue is
  // released last through its own call.
  g_vid_out_frame = nullptr;
  gworld_dispose(&frame);
  qt_dispose_queue();
}

TEST_F(Resume, MissingBlockMeansAFreshStart) {
  add(source("a.mov"));
  g_batch.curr_entry = 0;
  // An item without a block gives the same error code as a damaged one, but silently, since never
  // having been suspended is nothing to tell the user about.
  EXPECT_EQ(resume_unpack(nullptr), kErrResumeUnreadable);
  EXPECT_TRUE(reports().empty());
}

TEST_F(Resume, OnlyQuickTimeMoviesTakePart) {
  add(source("a.mov"));
  g_batch.curr_entry = 0;
  g_proc_setting.set_output_format(9);
  g_curr_setting.set_output_format(9);
  EXPECT_FALSE(resume_output_supported());
  // For other formats gathering and storing both succeed without doing anything, so the suspend
  // path needs no special case. Unpacking likewise returns noErr although no block exists.
  EXPECT_EQ(res_gather_res_info(nullptr), noErr);
  EXPECT_EQ(resume_write_targetfile_info(), noErr);
  Handle stored = nullptr;
  EXPECT_EQ(batch_get_resume_block(0, &stored), -1) << "no block for other formats";
  EXPECT_EQ(resume_unpack(nullptr), noErr);
}

TEST_F(Resume, KeyFrameUpdatesTheResumePoint) {
  g_time.out.curr_time = 1234;
  g_progress.last_frame_bytes = 900;
  g_progress.bytes_since_key = 5000;
  resume_point p{7, 8, 9, 10, {}};
  // Distinct values let the check on the last of the bytes, index 23, show that the whole array
  // was copied.
  for (size_t i = 0; i < kRateParamsSize; ++i) p.rate_params[i] = uint8_t(0xA0 + i);
  process_save_resume_point(p);
  const resume_snapshot& s = g_resume_snapshot;
  EXPECT_EQ(s.i32(resume_snapshot::resume_out_time), 1234);
  EXPECT_EQ(s.i32(resume_snapshot::qt_counter_1), 7);
  EXPECT_EQ(s.i32(resume_snapshot::qt_frames), 8);
  EXPECT_EQ(s.i32(resume_snapshot::qt_counter_2), 9);
  EXPECT_EQ(s.i32(resume_snapshot::queue_count), 10);
  EXPECT_EQ(s.bytes[resume_snapshot::rate_params + 23], 0xA0 + 23);
  // The count starts again from the key frame's own 900 bytes, not from zero, so the frame is
  // included in what follows it.
  EXPECT_EQ(g_progress.bytes_since_key, 900);
}

TEST_F(Resume, ResetSetsTheUnsetMarkers) {
  g_test_engine.resuming = 1;
  g_test_engine.suspending = 1;
  process_reset_resume();
  // -1 marks these two fields as unset, because 0 would read as a real second or an actual count.
  // The input time simply goes back to 0.
  EXPECT_EQ(g_resume_snapshot.i32(resume_snapshot::audio_second), -1);
  EXPECT_EQ(g_resume_snapshot.i32(resume_snapshot::queue_count), -1);
  EXPECT_EQ(g_resume_snapshot.i32(resume_snapshot::in_time), 0);
  EXPECT_EQ(g_test_engine.resuming, 0);
  EXPECT_EQ(g_test_engine.suspending, 0);
}

}  // namespace
