// What the engine, the compression dispatch and batch control call of the layers
// around them: the media layer's output and input, the format back ends, the video
// and audio chains and the monitor windows. Each entry starts as the program's own
// routine where it exists; an entry of a layer not in the program yet answers
// "not available" (reported once, -999) where the program would act, and nothing
// (0, none) where it would only tidy up or answer a query. Tests put fakes here.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"

struct batch_entry;

struct process_hooks {
  // --- media layer: output ---
  OSErr (*media_preflight)();                   // the output back end's check of the setting
  OSErr (*media_out_create)();
  OSErr (*media_out_finish)();                  // 0 when there is nothing to finish
  // Closes and deletes the partial output of a job that could not start.
  void (*media_out_discard)();
  OSErr (*media_video_out_set_ctable)(Handle table);
  OSErr (*med_vid_out_wr_frame)();
  void (*media_video_out_close)();
  void (*media_aud_out_close)();
  void (*media_out_show_result)();
  Boolean (*media_out_no_alias)();              // the output keeps no alias (no)
  OSErr (*media_make_alternates_ref)(SInt16 first, SInt16 last, SInt16 format);
  // --- media layer: input ---
  // Opens the file as the current source and shows it (the Source window); 0 when
  // it is open, else the failure has been reported.
  OSErr (*media_open_source)(FSSpec* file, Boolean from_source, Boolean for_processing);
  void (*media_close_source)();
  OSErr (*media_in_restore)();
  OSErr (*media_in_close)();
  void (*media_update_format_info)();
  OSErr (*media_resume_read)();
  OSErr (*media_video_in_start)();
  OSErr (*media_video_in_read_frame)(GWorldPtr frame, SInt32 time, SInt32* duration);
  void (*media_video_in_close)();
  // Reopens the suspended movie at g_media.out_spec for editing and finds its
  // video and sound tracks (-1: no movie or no tracks).
  OSErr (*media_out_reopen_movie)();

  // --- format back ends ---
  OSErr (*qt_swap_inoutmov)();
  void (*qt_swap_restore_inmov)();
  OSErr (*qt_export)();
  OSErr (*qt_export_preflight)(SInt32* bytes);
  OSErr (*qt_audio_in_start)();
  OSErr (*qt_acompress_out_write_setup)();
  OSErr (*qt_flatten_movie_file)(const FSSpec* out, Boolean single_fork);
  OSErr (*comp_flatten)(SInt16 item);
  OSErr (*stills_write_reset)();
  OSErr (*stills_write)(SInt16 which);
  void (*qt_media_out_census)(batch_entry* entry);
  OSErr (*qt_video_out_remove_tail)();
  void (*qt_effects_slot_end)(SInt16 slot);
  Boolean (*comp_RM_installed)();
  // 0 when a component of the type, subtype and maker (0: any) is installed.
  OSErr (*qt_codec_find_component)(OSType type, OSType subtype, OSType maker);
  // Compressors, by back end. Frame compressors answer the frame's size in bytes.
  OSErr (*qt_codec_init)();
  void (*qt_codec_term)();
  OSErr (*comp_RM_init)();
  void (*comp_RM_shutdown)();
  OSErr (*qt_acompress_preflight)(SInt32* bytes);
  OSErr (*qt_acompress_start)();
  OSErr (*audio_convert)();
  OSErr (*qt_acompress_close)(Boolean success);
  OSErr (*comp_RM_open)();
  OSErr (*comp_RM_close)();
  OSErr (*comp_RM_audio_preflight)(SInt32* bytes);
  OSErr (*comp_RM_audio_start)();
  OSErr (*comp_realaudio)();
  OSErr (*comp_RM_audio_close)();
  OSErr (*avi_acompress_setup)();
  OSErr (*avi_acompress_compress)();
  OSErr (*avi_acompress_close)();
  OSErr (*qt_cdcs_vid_preflight)(SInt32* bytes);
  OSErr (*avi_codecs_video_preflight)(SInt32* bytes);
  OSErr (*qt_vcompress_setup)(GWorldPtr frame);
  OSErr (*qt_vcompress_sequence_frame)(SInt32* bytes);
  OSErr (*qt_vcompress_teardown)();
  OSErr (*comp_RM_video_start)(GWorldPtr frame);
  OSErr (*comp_RM_video_frame)();
  OSErr (*comp_RM_video_close)();
  OSErr (*avi_vcompress_setup)(GWorldPtr frame);
  OSErr (*avi_vcompress_sequence_frame)(SInt32* bytes);
  OSErr (*avi_vcompress_teardown)();
  OSErr (*gif_frame_encode)();
  void (*gif_data_free)();
  SInt32 (*qt_vcompress_last_second_bytes)();
  Boolean (*qt_vcompress_diff_frame)();  // the last frame was a difference frame
  Boolean (*qt_decompress_pending)();

  // --- video and audio chains ---
  OSErr (*video_preflight)(uint32_t* bytes);  // sets whether the output has video
  OSErr (*video_start)();
  OSErr (*vid_process_1frame_do)();
  OSErr (*video_close)();
  void (*vid_disp_buff)();
  OSErr (*video_resume_open)();
  void (*it_reset)();
  Boolean (*quant_palette_needed)();           // (no)
  OSErr (*audio_preflight)(uint32_t* bytes);  // sets whether the output has sound
  Boolean (*audio_planned)();                // what the audio preflight will set
  OSErr (*audio_open_input)(SInt32 rate_hz, SInt32 channels);
  OSErr (*audio_start)();
  OSErr (*audio_build_filters)();              // from g_proc_setting
  OSErr (*audio_get_filtered)(int16_t* out, SInt32 first, SInt32 count);
  void (*audio_filter_ahead)(SInt32 first, SInt32 count);  // the next audio_get_filtered's span
  void (*audio_dispose_buffers)();
  void (*audio_dispose_filters)();
  OSErr (*audio_resume_open)();
  Boolean (*out_video)();  // the job's output carries video (from the preflight)
  Boolean (*out_audio)();  // and sound
  Boolean (*out_copies)();  // an AVI job rebuilds copied source tracks into its file
  Boolean (*has_visual)();  // the source has a visual track

  // --- windows (nothing while they are not in the program) ---
  void (*win_out_show)();
  void (*win_out_reset)();
  void (*win_out_open_finished)();
  void (*win_out_draw_status)();
  // What a step's redraw left to draw when its after picture was not decoded yet.
  void (*win_out_draw_owed)();
  void (*win_out_update_pass_bar)();
  void (*win_process_select_current)(SInt16 item);
  void (*win_process_idle_status)();

  // --- platform ---
  UInt32 (*ticks)();
  // Free bytes on the volume holding `path`; -1 when it cannot be asked.
  SInt64 (*disk_free)(const char* path);
};

extern process_hooks g_process_hooks;
// Every entry back to the program's own routine or its stand-in.
void process_hooks_reset();
