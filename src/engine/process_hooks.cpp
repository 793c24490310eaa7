/*
 * Fills the global table of function pointers through which the engine reaches the media layer,
 * the format back ends, the video and audio chains, the windows and the platform.
 * process_hooks_reset assigns the entries, mostly as lambdas without captures that forward to a
 * global routine, and a static object runs it once during static initialization. Entries that
 * depend on the output format read g_proc_setting when they are called, so a changed setting takes
 * effect without refilling the table. The engine looks an entry up at the moment of the call, so a
 * single entry can be replaced after a reset, and another reset puts it back.
 */
#include "engine/process_hooks.h"

#include "processing/palette/quant.h"

#include <sys/statvfs.h>

#include <string>

#include "backends/other/comp_rm.h"
#include "backends/other/stills.h"
#include "backends/quicktime/qt_acompress.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_video_out.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_out.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/osutils.h"
#include "processing/audio/audio.h"
#include "processing/video/video.h"
#include "processing/video/video_filters.h"
#include "settings/setting_record.h"
#include "shell/cmd.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "backends/avi/avi_media.h"

// Static storage starts zeroed, so the pointers are null until the reset runs. A static
// initializer in another source file has no guaranteed order against that, so it must not call an
// entry.
process_hooks g_process_hooks;

namespace {

// A service whose layer is not in the program yet.
OSErr unavailable(const char* what) {
  // The message goes out as -1 while the caller gets kErrAlreadyReported, which lets code such as
  // process_flatten_only avoid a second message. The joined string lives only until the end of
  // this statement.
  report_error(-1, (std::string(what) + " is not available in this version of the program.").c_str());
  return kErrAlreadyReported;
}

// Success for steps with nothing to do: callers treat a nonzero code as a failure and would stop
// the job.
OSErr none() { return noErr; }
void nothing() {}
Boolean no() { return 0; }

bool quicktime_output() { return g_proc_setting.output_format() == 1; }

// Answers -1 for a null or empty path and for a failed query, which keeps "unknown" distinct from
// 0, a full volume.
SInt64 statvfs_free(const char* path) {
  struct statvfs v{};
  if (!path || !*path || statvfs(path, &v) != 0) return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
  // before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32 bits hold.
  return SInt64(v.f_bavail) * SInt64(v.f_frsize);
}

}  // namespace

// The name is pasted in as a literal, so the lambda captures nothing and converts to a plain
// function pointer. The remaining arguments become its unnamed parameters and must match the
// entry's signature: with SInt32* it takes one pointer, with none it takes nothing.
#define NA(name, ...) [](__VA_ARGS__) -> OSErr { return unavailable(name); }

void process_hooks_reset() {
  process_hooks& h = g_process_hooks;
  // Clearing first drops whatever was put in the table before. It also leaves any entry not
  // assigned below null, so a new field in process_hooks needs its own line here.
  h = process_hooks{};
  // The QuickTime movie output is the program's own; the other formats' are not yet.
  h.media_preflight = []() -> OSErr {
    // Formats 1, 2 and 9 go through the real check; any other format passes with noErr.
    return quicktime_output() || g_proc_setting.output_format() == 9 || g_proc_setting.output_format() == 2
               ? ::media_preflight()
               : noErr;
  };
  h.media_out_create = NA("Writing output files");
  h.media_out_finish = none;
  h.media_out_discard = []() {
    // FSpDelete's result is dropped, as this entry cannot return one. g_media.out_spec must
    // already name the partial output, since that is the file deleted.
    if (g_proc_setting.output_format() == 9) ::avi_media_out_discard();
    else FSpDelete(&g_media.out_spec);
  };
  h.media_video_out_set_ctable = [](Handle) -> OSErr { return noErr; };
  h.med_vid_out_wr_frame = []() -> OSErr {
    if (g_proc_setting.output_format() == 2) return ::comp_RM_video_out_write_frame();
    if (g_proc_setting.output_format() == 9) return ::avi_video_out_write_frame();
    return quicktime_output() ? ::qt_video_out_write_frame() : unavailable("Writing video frames");
  };
  // The entry returns nothing and process_video_close answers 0 regardless, so a failed close is
  // handed to process_set_error. Formats other than 1 and 9 do nothing here.
  h.media_video_out_close = []() {
    if (quicktime_output()) process_set_error(::qt_video_out_close());
    else if (g_proc_setting.output_format() == 9) process_set_error(::avi_video_out_close());
  };
  h.media_aud_out_close = []() {
    if (g_proc_setting.output_format() == 1) ::qt_acompress_out_close();
  };
  h.media_out_show_result = nothing;
  h.media_out_no_alias = no;
  // No alternates: no reference movie is made.
  h.media_make_alternates_ref = [](SInt16, SInt16, SInt16) -> OSErr { return noErr; };
  h.media_open_source = [](FSSpec* file, Boolean from_source, Boolean for_processing) -> OSErr {
    cmd_open_media_fsspec(file, from_source, for_processing);
    // Success is judged by whether a source is open after the command, since nothing is taken from
    // the command itself.
    return media_in_is_open() ? noErr : kErrAlreadyReported;
  };
  h.media_close_source = []() { cmd_close_media(); };
  h.media_in_restore = none;
  h.media_in_close = none;
  h.media_update_format_info = nothing;
  h.media_resume_read = NA("Resuming");
  h.media_video_in_start = none;
  h.media_video_in_read_frame = NA("Reading source frames", GWorldPtr, SInt32, SInt32*);
  h.media_video_in_close = nothing;
  // process_resume_open renames the movie to its work name and updates g_media.out_spec before
  // calling this.
  h.media_out_reopen_movie = []() -> OSErr {
    return quicktime_output() ? qt_media_out_reopen() : unavailable("Reopening suspended movies");
  };

  h.qt_swap_inoutmov = none;
  // Must be harmless without a preceding swap: process_still calls it while winding up and never
  // swaps.
  h.qt_swap_restore_inmov = nothing;
  h.qt_export = NA("QuickTime export");
  h.qt_export_preflight = NA("QuickTime export", SInt32*);
  h.qt_audio_in_start = NA("Reading source sound");
  h.qt_acompress_out_write_setup = []() -> OSErr { return ::qt_acompress_out_write_setup(); };
  h.qt_flatten_movie_file = NA("Flattening movies", const FSSpec*, Boolean);
  h.comp_flatten = [](SInt16 item) -> OSErr { return qt_media_out_reflatten(item); };
  h.stills_write_reset = []() -> OSErr { return ::stills_write_reset(); };
  h.stills_write = [](SInt16 skip) -> OSErr { return ::stills_write(skip); };
  h.qt_media_out_census = [](batch_entry*) {};
  h.qt_video_out_remove_tail = []() -> OSErr { return ::qt_video_out_remove_tail(); };
  h.qt_effects_slot_end = [](SInt16) {};
  h.comp_RM_installed = []() -> Boolean { return ::comp_RM_installed(); };
  h.qt_codec_find_component = [](OSType type, OSType subtype, OSType maker) -> OSErr {
    return ::qt_codec_find_component(type, subtype, maker);
  };
  h.qt_codec_init = []() -> OSErr { return ::qt_codec_init(); };
  h.qt_codec_term = []() { ::qt_codec_term(); };
  h.comp_RM_init = []() -> OSErr { return ::comp_RM_init(); };
  h.comp_RM_shutdown = []() { ::comp_RM_shutdown(); };
  h.qt_acompress_preflight = [](SInt32* bytes) -> OSErr { return ::qt_acompress_preflight(bytes); };
  h.qt_acompress_start = []() -> OSErr { return ::qt_acompress_start(); };
  h.audio_convert = []() -> OSErr { return ::audio_convert(); };
  h.qt_acompress_close = [](Boolean completed) -> OSErr { return ::qt_acompress_close(completed); };
  h.comp_RM_open = []() -> OSErr { return ::comp_RM_open(); };
  h.comp_RM_close = []() -> OSErr { return ::comp_RM_close(); };
  h.comp_RM_audio_preflight = [](SInt32* bytes) -> OSErr {
    // The routine counts in UInt32 but the entry promises SInt32, so a local takes the value and
    // is converted. The caller may pass null, and otherwise gets a number even on failure, 0 if
    // the routine set none.
    UInt32 memory = 0;
    const OSErr err = ::comp_RM_audio_preflight(&memory);
    if (bytes) *bytes = SInt32(memory);
    return err;
  };
  h.comp_RM_audio_start = []() -> OSErr { return ::comp_RM_audio_start(); };
  h.comp_realaudio = []() -> OSErr { return ::comp_realaudio(); };
  h.comp_RM_audio_close = []() -> OSErr { return ::comp_RM_audio_close(); };
  h.avi_acompress_setup = []() -> OSErr { return ::avi_acompress_setup(); };
  h.avi_acompress_compress = []() -> OSErr { return ::avi_acompress_compress(); };
  h.avi_acompress_close = []() -> OSErr { return ::avi_acompress_close(); };
  h.qt_cdcs_vid_preflight = [](SInt32* bytes) -> OSErr { return ::qt_cdcs_vid_preflight(bytes); };
  h.avi_codecs_video_preflight = [](SInt32* bytes) -> OSErr { return ::avi_codecs_video_preflight(bytes); };
  // The frame is accepted to fit the entry's signature and then dropped; comp_RM_video_start and
  // avi_vcompress_setup do the same.
  h.qt_vcompress_setup = [](GWorldPtr) -> OSErr { return ::qt_vcompress_setup(); };
  h.qt_vcompress_sequence_frame = [](SInt32* bytes) -> OSErr { return ::qt_vcompress_sequence_frame(bytes); };
  h.qt_vcompress_teardown = []() -> OSErr { return ::qt_vcompress_teardown(); };
  h.comp_RM_video_start = [](GWorldPtr) -> OSErr { return ::comp_RM_video_start(); };
  h.comp_RM_video_frame = []() -> OSErr { return ::comp_RM_video_frame(); };
  h.comp_RM_video_close = []() -> OSErr { return ::comp_RM_video_close(); };
  h.avi_vcompress_setup = [](GWorldPtr) -> OSErr { return ::avi_vcompress_setup(); };
  h.avi_vcompress_sequence_frame = [](SInt32* bytes) -> OSErr { return ::avi_vcompress_sequence_frame(bytes); };
  h.avi_vcompress_teardown = []() -> OSErr { return ::avi_vcompress_teardown(); };
  h.gif_frame_encode = []() -> OSErr { return ::gif_frame_encode(); };
  h.gif_data_free = []() { ::gif_data_free(); };
  h.qt_vcompress_last_second_bytes = []() -> SInt32 { return ::qt_vcompress_last_second_bytes(); };
  h.qt_vcompress_diff_frame = []() -> Boolean { return ::qt_vcompress_diff_frame(); };
  h.qt_decompress_pending = []() -> Boolean { return ::qt_decompress_pending(); };

  h.video_preflight = [](uint32_t* bytes) -> OSErr { return ::video_preflight(bytes); };
  h.video_start = []() -> OSErr { return ::video_start(); };
  h.vid_process_1frame_do = []() -> OSErr { return ::vid_process_1frame_do(); };
  h.video_close = []() -> OSErr { return ::video_close(); };
  // The Output window's owed after part is drawn while its frame is still there.
  h.vid_disp_buff = []() {
    ::win_out_draw_owed();
    ::vid_disp_buff(false);
  };
  h.video_resume_open = []() -> OSErr { return ::video_resume_open(); };
  h.it_reset = []() { ::it_reset(); };
  h.quant_palette_needed = []() -> Boolean { return ::quant_palette_needed(); };
  h.audio_preflight = [](uint32_t* bytes) -> OSErr { return ::audio_preflight(bytes); };
  h.audio_planned = []() -> Boolean { return ::audio_output_planned(); };
  h.audio_open_input = [](SInt32 rate, SInt32 channels) -> OSErr {
    return ::audio_open_input(rate, channels);
  };
  h.audio_start = []() -> OSErr { return ::audio_start(); };
  h.audio_build_filters = []() -> OSErr {
    // The parameters are derived from the setting on each call. process_audio_start calls this
    // after audio_open_input and audio_start have succeeded.
    return ::audio_build_filters(audio_filter_params_for(g_proc_setting));
  };
  h.audio_get_filtered = [](int16_t* out, SInt32 first, SInt32 count) -> OSErr {
    return ::audio_get_filtered(out, first, count);
  };
  // process_audio_1sec calls this before compressing the current second, and skips it for the last
  // second and for format 6.
  h.audio_filter_ahead = [](SInt32 first, SInt32 count) { ::audio_filter_ahead(first, count); };
  h.audio_dispose_buffers = []() { ::audio_dispose_buffers(); };
  h.audio_dispose_filters = []() { ::audio_dispose_filters(); };
  h.audio_resume_open = []() -> OSErr { return ::audio_resume_open(); };
  // Read live from the job record, so the answer holds only once video_preflight has run;
  // out_audio depends on audio_preflight in the same way.
  h.out_video = []() -> Boolean { return g_vid_job.video_active; };
  h.out_audio = []() -> Boolean { return g_audio_job.output_has_audio; };
  h.out_copies = avi_out_copies_tracks;
  h.has_visual = []() -> Boolean { return g_vid_job.has_visual; };

  h.win_out_show = []() { ::win_out_show(); };
  h.win_out_reset = []() { ::win_out_reset(); };
  h.win_out_open_finished = []() { ::win_out_open_finished(); };
  h.win_out_draw_status = []() { ::win_out_draw_status(); };
  h.win_out_draw_owed = []() { ::win_out_draw_owed(); };
  h.win_out_update_pass_bar = []() { ::win_out_update_pass_bar(); };
  h.win_process_select_current = win_process_select_current;
  h.win_process_idle_status = win_process_idle_status;

  // Ticks are about a sixtieth of a second, not milliseconds.
  h.ticks = []() -> UInt32 { return TickCount(); };
  h.disk_free = statvfs_free;
}

#undef NA

namespace {
// The table is filled before anything runs.
struct hooks_at_start {
  // The object exists only for this call. The reset stores addresses and calls none of the
  // routines, so it does not depend on globals elsewhere being constructed yet.
  hooks_at_start() { process_hooks_reset(); }
} g_hooks_at_start;
}  // namespace
