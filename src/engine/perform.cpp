/*
 * Measures how long each kind of work in a job takes and derives its speed and remaining time.
 * perform_start and perform_stop bracket a stretch of work and add its ticks to one category of
 * g_progress; the rate functions combine the total with the share of the pass done. progress_pack
 * and progress_unpack carry the same record to and from a fixed little-endian layout, and
 * perform_reset keeps the running totals when a job is resumed.
 */
#include "engine/perform.h"

#include <cstring>

#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/toolbox/osutils.h"
#include "engine/process.h"
#include "shell/stubs.h"

progress_record g_progress{};

namespace {

const char* const k_names[kPerfCategoryCount] = {"Total",    "Read/Decomp.", "Filter",
                                                  "Compress", "Write",        "Audio",
                                                  "Display",  "Other"};

UInt32 (*g_clock)() = TickCount;

// The slots must end at or before 0x150, where the current category is stored, so a longer name or
// another category can break the layout.
constexpr size_t kCategoriesAt = 0x30;
constexpr size_t kSlotSize = 4 + kPerfNameSize;

// Seconds of output of the current job.
double output_seconds() {
  if (g_time.movie_out_timescale == 0) return 0;
  return double(g_time.movie_out_duration) / double(g_time.movie_out_timescale);
}

double pass_fraction() {
  return g_progress.total != 0 ? double(g_progress.done) / double(g_progress.total) : 0;
}

}  // namespace

void progress_pack(const progress_record& p, uint8_t* out) {
  // Clears the gaps in the layout too, such as 0x21 to 0x23 behind last_key, so equal records give
  // equal bytes.
  std::memset(out, 0, kProgressRecordSize);
  bytes_put_u32le(out + 0x00, uint32_t(p.frame_count));
  bytes_put_u32le(out + 0x04, uint32_t(p.total));
  bytes_put_u32le(out + 0x08, uint32_t(p.done));
  bytes_put_u32le(out + 0x0c, uint32_t(p.max_out_time));
  bytes_put_u32le(out + 0x10, uint32_t(p.video_bytes));
  bytes_put_u32le(out + 0x14, uint32_t(p.bytes_since_key));
  bytes_put_u32le(out + 0x18, uint32_t(p.audio_bytes));
  bytes_put_u32le(out + 0x1c, uint32_t(p.last_frame_bytes));
  out[0x20] = p.last_key;
  bytes_put_u32le(out + 0x24, uint32_t(p.data_rate));
  bytes_put_u32le(out + 0x28, uint32_t(p.peak_second_bytes));
  bytes_put_u32le(out + 0x2c, p.start_tick);
  for (int i = 0; i < kPerfCategoryCount; ++i) {
    uint8_t* slot = out + kCategoriesAt + size_t(i) * kSlotSize;
    bytes_put_u32le(slot, uint32_t(p.categories[i].ticks));
    std::memcpy(slot + 4, p.categories[i].name, kPerfNameSize);
    slot[4 + kPerfNameSize - 1] = 0;
  }
  bytes_put_u16le(out + 0x150, uint16_t(p.current));
}

void progress_unpack(const uint8_t* in, progress_record* p) {
  *p = progress_record{};
  p->frame_count = SInt32(bytes_get_u32le(in + 0x00));
  p->total = SInt32(bytes_get_u32le(in + 0x04));
  p->done = SInt32(bytes_get_u32le(in + 0x08));
  p->max_out_time = SInt32(bytes_get_u32le(in + 0x0c));
  p->video_bytes = SInt32(bytes_get_u32le(in + 0x10));
  p->bytes_since_key = SInt32(bytes_get_u32le(in + 0x14));
  p->audio_bytes = SInt32(bytes_get_u32le(in + 0x18));
  p->last_frame_bytes = SInt32(bytes_get_u32le(in + 0x1c));
  p->last_key = in[0x20];
  p->data_rate = SInt32(bytes_get_u32le(in + 0x24));
  p->peak_second_bytes = SInt32(bytes_get_u32le(in + 0x28));
  p->start_tick = bytes_get_u32le(in + 0x2c);
  for (int i = 0; i < kPerfCategoryCount; ++i) {
    const uint8_t* slot = in + kCategoriesAt + size_t(i) * kSlotSize;
    p->categories[i].ticks = SInt32(bytes_get_u32le(slot));
    std::memcpy(p->categories[i].name, slot + 4, kPerfNameSize);
    // Ends the name even if the stored bytes hold no terminator.
    p->categories[i].name[kPerfNameSize - 1] = 0;
  }
  // A stored category out of range becomes kPerfNone, so a record read back cannot lead to an
  // index outside the table.
  SInt16 current = SInt16(bytes_get_u16le(in + 0x150));
  p->current = current >= 0 && current < kPerfCategoryCount ? current : SInt16(kPerfNone);
}

const char* perform_category_name(SInt16 category) {
  return category >= 0 && category < kPerfCategoryCount ? k_names[category] : "";
}

void perform_reset() {
  for (int i = 0; i < kPerfCategoryCount; ++i) {
    std::memset(g_progress.categories[i].name, 0, kPerfNameSize);
    std::strcpy(g_progress.categories[i].name, k_names[i]);
  }
  g_progress.current = kPerfNone;
  // A resumed job goes on from its earlier ticks, byte totals and frame count; the fields below
  // start afresh either way.
  if (!process_is_resuming()) {
    for (auto& c : g_progress.categories) c.ticks = 0;
    g_progress.video_bytes = 0;
    g_progress.bytes_since_key = 0;
    g_progress.audio_bytes = 0;
    g_progress.frame_count = 0;
  }
  g_progress.last_frame_bytes = 0;
  g_progress.last_key = 0;
  g_progress.max_out_time = 0;
  g_time.out.frame_duration = 0;
}

void perform_start(SInt16 category) {
  // Closes the running category first, so categories never nest and no tick is counted under two
  // of them.
  perform_stop();
  g_progress.current = category;
  g_progress.start_tick = g_clock();
}

void perform_stop() {
  SInt16 c = g_progress.current;
  // Cleared before the range test, so a second stop adds nothing.
  g_progress.current = kPerfNone;
  if (c < 0 || c >= kPerfCategoryCount) return;
  // Unsigned subtraction survives a wrap of the clock: from FFFFFFF0 to 10 (hex) is 32 ticks.
  SInt32 elapsed = SInt32(g_clock() - g_progress.start_tick);
  g_progress.categories[c].ticks += elapsed;
  // Total grows with each other category; the test keeps time run under Total itself from counting
  // twice.
  if (c != kPerfTotal) g_progress.categories[kPerfTotal].ticks += elapsed;
}

float perform_rate() {
  if (process_get_state() == 1) return 0;
  return perform_job_rate();
}

float perform_job_rate() {
  double seconds = output_seconds();
  double p = pass_fraction();
  if (p <= 0 || seconds <= 0) return 0;
  // Seconds of work per second of output, at 60 ticks a second: 3600 ticks for half of a 20-second
  // output give 3600 / (0.5 * 20 * 60) = 6.
  return float(g_progress.categories[kPerfTotal].ticks / (p * seconds * 60.0));
}

float perform_remaining() {
  if (process_get_state() == 1 || g_time.movie_out_timescale == 0) return 0;
  // At a rate of 6 with half of 20 seconds left, 6 * 20 * 0.5 gives 60 seconds.
  return float(perform_rate() * output_seconds() * (1.0 - pass_fraction()));
}

void perform_set_clock(UInt32 (*now)()) { g_clock = now ? now : TickCount; }
