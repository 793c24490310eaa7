#include "engine/batch_control.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/export/qt_export.h"
#include "engine/batch.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/resume.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/osutils.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "shell/aevent.h"
#include "shell/alert.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "processing/palette/quant.h"
#include "processing/video/vid_job.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/str.h"
#include "shell/winlayer/generic_window.h"

namespace {

const process_hooks& hooks() { return g_process_hooks; }

constexpr const char* kClearStatusText =
    "You need to clear the status and/or change settings for the media to begin compression.";

// The running item's index now: the list may have been reordered since it started.
SInt16 running_index() {
  SInt16 n = batch_find_entry(g_batch.curr_res_id);
  if (n >= 0) g_batch.curr_entry = n;
  return g_batch.curr_entry;
}

std::string now_text(bool date) {
  char out[64] = {};
  if (date)
    str_date_now(out);
  else
    str_time_now(out);
  return out;
}

void log_line(const std::string& text) { batch_log(text.c_str(), 0); }

// The shared analysis is the batch's, begun and finished between jobs: the pass
// gate must not read the own-palette flag the last job left behind (an item of an
// earlier run that made its palette in a pass of its own would stop it).
void clear_job_palette_gate() { g_vid_job.palette_pass = 0; }

// The alias of the picture a setting names: 0 found, or the resolution's code.
OSErr resolve_picture(Handle alias) {
  FSSpec target{};
  Boolean changed = 0;
  return ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &target, &changed);
}

SInt16 check_failed(const batch_entry& item, const char* setting, SInt16 code,
                    const char* message) {
  char text[1024];
  batch_item_message(text, sizeof text, message, item.file_name().c_str(), setting);
  report_error(code, text);
  return kErrAlreadyReported;
}

}  // namespace

bool batch_item_is_running(SInt16 n) {
  return g_batch.state == kBatchRunning && n >= 0 && n == batch_find_entry(g_batch.curr_res_id);
}

void batch_item_message(char* out, size_t size, const char* message, const char* source,
                        const char* setting) {
  std::snprintf(out, size, "%sSource file is '%s', setting is '%s'.", message, source, setting);
}

// --- Start ---

void batch_start() {
  if (g_batch.log_ref == 0 || g_batch.count == 0) return;
  g_batch.started = 0;
  SInt16 check = batch_preflight();
  win_process_set_status("");
  if (check != 0) return;

  if (batch_is_multiple()) {
    for (;;) {
      OSErr code = batch_check_dest(&g_batch.dest);
      if (code == noErr) break;
      if (code != -192 && !alert_yes_no("Cannot use the stored destination.  Choose another?")) {
        win_process_set_status("Aborted batch compression.");
        return;
      }
      if (batch_choose_dest() != noErr) return;
    }
  }

  log_line("\r\r" + std::string(60, '-'));
  log_line("Beginning batch compression at " + now_text(false) + " on " + now_text(true));
  if (batch_is_multiple()) {
    std::string path = fspath_of(g_batch.dest);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    log_line("Saving movies in folder '" + fspath_leaf(path) + "', on volume '/'.");
  }
  log_line("");

  g_batch.curr_entry = -1;
  g_batch.error_count = 0;
  g_batch.state = kBatchPickNext;
  if (g_batch.palette_round == 1) {
    win_process_set_status("Analyzing files for shared palette....");
    log_line("Analyzing files for shared palette....");
    clear_job_palette_gate();
    quant_start(g_batch.shared_colors, 1);
  } else {
    win_process_set_status("Beginning processing....");
  }
  adjust_menus();
}

SInt16 batch_preflight() {
  g_batch.palette_round = 0;
  g_batch.shared_colors = 2;
  if (g_batch.count == 0) {
    alert_info("You need to drag media files into the Process List before they can be processed.");
    return kErrAlreadyReported;
  }
  if (g_batch.count == 1) {
    win_process_set_status("Checking ");
  } else if (g_batch.count == 2) {
    win_process_set_status("Checking both items in the list...");
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "Checking all %d items in the list...", int(g_batch.count));
    win_process_set_status(text);
  }

  SInt16 left = 0;
  for (g_batch.curr_entry = 0; g_batch.curr_entry < g_batch.count; ++g_batch.curr_entry) {
    batch_entry e{};
    if (batch_get_entry(g_batch.curr_entry, &e) != noErr) continue;
    if (e.status() == kStatusNoSetting) {
      report_error(-1,
                   "Some item(s) in the list do not yet have settings selected.  Please click on "
                   "them and select setting(s).");
      return kErrAlreadyReported;
    }
    if (e.status() != kStatusDone) ++left;
  }
  if (g_batch.count >= 2 && left == 0) {
    alert_info(
        "All items in the list have already been processed.  To run again, select all, and "
        "clear their status.");
    return kErrAlreadyReported;
  }

  for (g_batch.curr_entry = 0; g_batch.curr_entry < g_batch.count; ++g_batch.curr_entry) {
    SInt16 i = g_batch.curr_entry;
    batch_entry e{};
    if (batch_get_entry(i, &e) != noErr) continue;
    if (e.status() == kStatusSettingError || e.status() == kStatusDone) continue;
    FSSpec source{};
    if (OSErr code = batch_resolve_alias(i, &source, 1); code != noErr) {
      batch_set_status(i, kStatusSettingError, code);
      return code;
    }
    std::string name = e.setting_name();
    if (OSErr code = settings_load_named(name.c_str()); code != noErr) {
      batch_set_status(i, kStatusSettingError, code);
      char text[400];
      std::snprintf(text, sizeof text, "Couldn't find settings file for '%s'. (%d)",
                    e.file_name().c_str(), int(code));
      report_error(code, text);
      return kErrAlreadyReported;
    }
    SInt16 format = g_curr_setting.output_format();
    if (format == 6) {
      SInt32 version = 0;
      Gestalt(gestaltQuickTime, &version);
      if (UInt32(version) < 0x03000000) {
        batch_set_status(i, kStatusSettingError, -1);
        report_error(-1,
                     "QuickTime 3 is not installed, but necessary to process some files (they "
                     "use a format which requires QuickTime Export)");
        return kErrAlreadyReported;
      }
      ComponentInstance importer = nullptr;
      if (qt_export_is_mpeg(&g_curr_setting) &&
          GetGraphicsImporterForFile(&source, &importer) != -2003) {
        if (importer) CloseComponent(importer);
        batch_set_status(i, kStatusSettingError, -1);
        report_error(-1,
                     "Source file appears to be a still image graphic.  The HEURIS MPEG Export "
                     "Engine can only compress video and audio files into MPEG streams.");
        return kErrAlreadyReported;
      }
    } else if (format == 2 && !hooks().comp_RM_installed()) {
      batch_set_status(i, kStatusSettingError, -1);
      report_error(-1,
                   "The RealG2 libraries are not installed, but necessary to process RealVideo "
                   "files");
      return kErrAlreadyReported;
    }
    if (SInt16 code = batch_check_item_setting(e, name.c_str()); code != 0) {
      batch_set_status(i, kStatusSettingError, code);
      report_error(code, "Some of your settings are invalid.");
      return kErrAlreadyReported;
    }
  }
  return 0;
}

SInt16 batch_check_item_setting(const batch_entry& item, const char* setting) {
  const setting_record& s = g_curr_setting;
  SInt16 format = s.output_format();
  SInt16 kept = 0;
  if (format == 1) {
    if (setting_enabled(2, 2) && s.track_mode_video() == 2) {
      OSErr code = hooks().qt_codec_find_component(FOUR_CC("imco"), s.video_codec(),
                                                   s.video_codec_maker());
      if (code != 0)
        return check_failed(item, setting, code,
                            "You have specified a video codec which seems to be missing.");
    }
    if (setting_enabled(2, 3) && s.track_mode_audio() == 2 && s.audio_codec() != FOUR_CC("NONE")) {
      OSErr code = hooks().qt_codec_find_component(FOUR_CC("scom"), s.audio_codec(), 0);
      if (code != 0)
        return check_failed(item, setting, code,
                            "You have specified an audio codec which seems to be missing.");
    }
    if (setting_enabled(6, 4) && g_setting_swmark && s.video_codec() == FOUR_CC("SVQ1")) {
      OSErr code = resolve_picture(g_setting_swmark);
      if (code == -43)
        return check_failed(item, setting, -43,
                            "Could not find the picture you specified for a Sorenson Video "
                            "enhanced watermark.");
      kept = code;
    }
  } else if (format == 2 && !hooks().comp_RM_installed()) {
    report_error(-1, "RealVideo not installed");
    return kErrAlreadyReported;
  } else if (format == 201 && s.audio_codec() == FOUR_CC("Qclp")) {
    return check_failed(item, setting, -1,
                        "The Purevoice codec currently cannot be used to create an AIFF file.");
  }
  // The AIFF exporter compresses with the setting's own sound compressor.
  if (format == 6 && s.export_subtype() == FOUR_CC("AIFF")) {
    const OSType codec = s.audio_codec();
    if (codec != FOUR_CC("NONE") && codec != FOUR_CC("twos") && codec != FOUR_CC("raw ") &&
        hooks().qt_codec_find_component(FOUR_CC("scom"), codec, 0) != 0)
      return check_failed(item, setting, -2003, "You have specified an audio codec which seems to be missing.");
  }
  if (g_settings_hooks.media_output_has_video ? g_settings_hooks.media_output_has_video()
                                              : format != 201) {
    struct picture {
      bool on;
      Handle alias;
      const char* missing;
      const char* unusable;
    } pictures[] = {
        {setting_enabled(3, 11), g_setting_wmark,
         "Could not find the picture you specified for a watermark.",
         "Could not use the picture you specified for a watermark."},
        {setting_enabled(3, 10), g_setting_smask,
         "Could not find the picture you specified for a static mask.",
         "Could not use the picture you specified for a static mask."},
    };
    for (const picture& p : pictures) {
      if (!p.on || !p.alias) continue;
      OSErr code = resolve_picture(p.alias);
      if (code != 0) return check_failed(item, setting, code, code == -43 ? p.missing : p.unusable);
    }
    if (hooks().quant_palette_needed()) {
      g_batch.palette_round = 1;
      if (s.palette_colors() > g_batch.shared_colors) g_batch.shared_colors = s.palette_colors();
    }
  }
  if (item.alt_group() != 0 && format != 1 && format != 105)
    return check_failed(item, setting, -1,
                        "An Alternate Movie group contains a setting which is not a Quicktime "
                        "movie or image file.");
  return kept;
}

// --- the run ---

void batch_idle() {
  if (g_batch.state != kBatchPickNext) return;
  win_process_set_port();
  bool found = false;
  batch_entry item{};
  while (!found && g_batch.curr_entry + 1 < g_batch.count) {
    ++g_batch.curr_entry;
    if (batch_get_entry(g_batch.curr_entry, &item) != noErr) continue;
    hooks().win_process_select_current(g_batch.curr_entry);
    SInt16 status = item.status();
    if (status == kStatusSettingError || status == kStatusError) continue;
    if (status == kStatusDone && g_batch.count > 1) continue;
    std::string name = item.setting_name();
    if (settings_load_named(name.c_str()) != noErr) return;  // the next pass goes on after it
    bool needs = hooks().quant_palette_needed();
    switch (g_batch.palette_round) {
      case 0: found = !needs; break;
      case 1: found = needs && (status == kStatusReady || status == kStatusAnalyzed); break;
      default: found = needs && status == kStatusAnalyzed; break;
    }
  }
  if (!found) {
    g_batch.curr_entry = -1;
    batch_done();
    return;
  }
  g_batch.state = kBatchRunning;
  g_batch.curr_res_id = item.res_id();
  g_progress.video_bytes = 0;
  g_progress.audio_bytes = 0;
  g_process.first_error = 0;

  SInt16 result = 0;
  bool fresh = true;
  if (item.status() == kStatusSuspended) {
    if (resume_output_supported()) {
      result = batch_resume_item();
      fresh = result != 0;  // a resume that does not take hold starts the item afresh
    } else {
      report_error(-1,
                   "The output media type cannot be resumed; you will need to clear the status "
                   "and/or change settings and start again.");
      result = kErrCannotResume;
      fresh = false;
    }
  }
  if (fresh) result = batch_start_item(&item);

  if (result == 0) {
    bool finished_within = item.status() == kStatusUnflattened || g_process.single_frame ||
                           g_process.flatten_only || process_working_format() == 6;
    if (!finished_within && g_process.state != kProcessIdle) g_batch.state = kBatchRunning;
  } else {
    g_batch.started = 0;
    batch_item_finished(result);
    if (result == kStepSuspend) process_suspend(1);
  }
}

SInt16 batch_start_item(batch_entry* item) {
  SInt16 unflattened = item->status() == kStatusUnflattened;
  if (OSErr code = batch_omws(g_batch.curr_entry, 1, 1); code != noErr) return code;
  if (unflattened) return 0;
  g_batch.started = 1;
  // What an earlier run of the item left under work names goes now; after a resume
  // that did not take, the suspended movie may be under one of them, so it stays.
  if (item->status() != kStatusSuspended) batch_remove_stale_work_files(running_index());
  batch_set_status(running_index(), kStatusCompressing, 0);
  // A still or an export ends within its start: the line that says it began goes
  // ahead of the lines of its end.
  batch_log_hold();
  SInt16 result = process_start_item();
  char text[300];
  std::snprintf(text, sizeof text, "Compressing with '%s' settings.", g_settings.curr_setting_name);
  batch_log_release(result != kErrCancelled ? text : nullptr);
  return result;
}

SInt16 batch_resume_item() {
  if (OSErr code = batch_omws(g_batch.curr_entry, 0, 1); code != noErr) return code;
  g_batch.started = 1;
  cmd_resume();
  SInt16 result = 0;
  char text[400];
  if (g_process.state == kProcessWaiting) {
    std::snprintf(text, sizeof text, "Resuming compression with '%s' settings.",
                  g_settings.curr_setting_name);
  } else {
    std::snprintf(text, sizeof text,
                  "Cannot resume compressing.\rStarting new compression with '%s' settings.",
                  g_settings.curr_setting_name);
    result = kErrAlreadyReported;
  }
  trace_msg(text);
  batch_set_status(running_index(), kStatusCompressing, 0);
  batch_log(text, 1);
  return result;
}

OSErr batch_omws(SInt16 n, SInt16 start, SInt16 for_processing) {
  // The source closed here is most often opened again just below: its decoders go
  // over to the new movie, whose first picture is then the one already decoded.
  struct reopening {
    reopening() { movie_reopen_begin(); }
    ~reopening() { end(); }
    void end() {
      if (open) movie_reopen_end();
      open = false;
    }
    bool open = true;
  } reopen;
  win_in_dispose();
  FSSpec spec{};
  if (OSErr code = batch_resolve_alias(n, &spec, 1); code != noErr) return code;
  batch_entry e{};
  if (OSErr code = batch_get_entry(n, &e); code != noErr) return code;
  g_batch.curr_res_id = e.res_id();
  std::string name = e.setting_name();
  bool opened = false;
  if (!name.empty() && name[0] == 27) {
    if (OSErr code = batch_open_movie(&spec, 1, for_processing); code != noErr) {
      // The open has said why already; one failure gets one report.
      if (code != kErrAlreadyReported) report_error_res(code, 2505);
      return kErrAlreadyReported;
    }
    opened = true;
  } else if (!name.empty()) {
    settings_load_named(name.c_str());
  }
  if (start && e.status() == kStatusUnflattened) {
    reopen.end();
    batch_set_status(n, kStatusCompressing, 0);
    // A flattening that fails again ends the item as an error, not as Done.
    batch_item_finished(hooks().comp_flatten(n));
    return 0;
  }
  if (!opened) {
    if (OSErr code = batch_open_movie(&spec, 0, for_processing); code != noErr) {
      if (code != kErrAlreadyReported) report_error_res(code, 2505);
      return kErrAlreadyReported;
    }
  }
  return 0;
}

OSErr batch_open_movie(FSSpec* spec, Boolean from_source, Boolean for_processing) {
  hooks().media_close_source();
  std::string text = "Opening movie '" + fspath_leaf(fspath_of(*spec)) + "'";
  win_process_set_status(text.c_str());
  batch_log(text.c_str(), 1);
  if (hooks().media_open_source(spec, from_source, for_processing) != noErr)
    return kErrAlreadyReported;
  win_process_set_status("");
  return 0;
}

void batch_item_finished(SInt16 result) {
  // A file the user chose to replace goes only once the new output is whole.
  media_out_settle_chosen(result == 0);
  if (g_batch.state != kBatchRunning || g_batch.count == 0) return;
  SInt16 n = running_index();
  if (result != kErrCancelled && !hooks().media_out_no_alias()) batch_put_output_alias();
  // The item's status, its work files and the list in one write.
  batch_one_update once;
  batch_entry e{};
  if (result == 0) {
    SInt16 format = g_proc_setting.output_format();
    if ((format == 1 || format == 105) && g_batch.palette_round != 1 &&
        batch_get_entry(n, &e) == noErr && e.status() == kStatusDone) {
      hooks().qt_media_out_census(&e);
      batch_put_entry(n, &e);
    }
    batch_log_item_stats(result);
    if (process_in_multi_batch()) win_out_dispose();
    if (batch_get_entry(n, &e) == noErr && e.status() != kStatusUnflattened) {
      if (g_batch.palette_round == 1) {
        batch_set_status(n, kStatusAnalyzed, 0);
      } else {
        batch_set_status(n, kStatusDone, 0);
        batch_remove_work_files(n, &g_media.out_spec);
        batch_get_entry(n, &e);
        if (SInt16 code = batch_alternates_finished(e); code != 0) {
          batch_set_status(n, kStatusError, code);
          ++g_batch.error_count;
        }
      }
    }
  } else if (result == kErrCancelled) {
    batch_set_status(n, kStatusReady, 0);
  } else if (result == kStepSuspend) {
    batch_log_suspend();
    batch_set_status(n, kStatusSuspended, 0);
    process_set_suspending(0);
  } else {
    batch_set_status(n, kStatusError, result);
    ++g_batch.error_count;
  }
  batch_log("", 0);
  if (g_batch.state == kBatchRunning) g_batch.state = kBatchPickNext;
  batch_save(&once);
}

void batch_log_item_stats(SInt16) {
  const progress_record& p = g_progress;
  if (p.video_bytes == 0) return;
  char rate[64] = {}, hour[64] = {};
  str_format_data_size(float(p.data_rate), rate, g_prefs.panel_rate_units, 1, 1024);
  str_format_data_size(float(p.data_rate) * 3600.0f, hour, g_prefs.panel_rate_units, 1, 1024);
  char text[300];
  std::snprintf(text, sizeof text, "Avg. total data rate: %s per sec  (%s per hr)", rate, hour);
  batch_log(text, 0);
  SInt32 ticks = 0;
  for (int c = kPerfRead; c < kPerfCategoryCount; ++c) ticks += p.categories[c].ticks;
  // No frames: no time per frame.
  double per_frame = p.frame_count > 0 ? double(ticks) / 60.0 / p.frame_count : 0.0;
  char minute[64] = {};
  str_format_ticks(SInt32(perform_job_rate() * 3600.0f), minute);
  std::snprintf(text, sizeof text, "Compressing 1 frame= %.2fs, 1 min= %s", per_frame, minute);
  batch_log(text, 0);
}

SInt16 batch_alternates_finished(const batch_entry& item) {
  SInt16 group = item.alt_group();
  if (group == 0) return 0;
  SInt16 first = -1, last = -1;
  for (SInt16 i = 0; i < g_batch.count; ++i) {
    batch_entry e{};
    if (batch_get_entry(i, &e) != noErr || e.alt_group() != group) continue;
    if (e.status() != kStatusDone) return 0;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return -1;
  return hooks().media_make_alternates_ref(first, last, g_proc_setting.output_format());
}

void batch_log_suspend() {
  if (g_batch.log_ref == 0) return;
  batch_log("", 0);
  std::string text = "Suspended batch compression at " + now_text(false) + " on " + now_text(true) + "\r";
  batch_log(text.c_str(), 0);
  batch_put_output_alias();
  g_batch.state = kBatchStopped;
}

void batch_done() {
  trace_msg("batch_done 1");
  if (g_batch.log_ref == 0) {
    aevent_end();
    trace_msg("*batch_done 1");
    return;
  }
  if (g_batch.palette_round == 1) {
    clear_job_palette_gate();
    quant_finish(&g_setting_ctab);
    g_batch.palette_round = 2;
    g_batch.state = kBatchPickNext;
    aevent_end();
    trace_msg("*batch_done 2");
    return;
  }
  if (g_batch.palette_round == 2) {
    g_batch.palette_round = 0;
    g_batch.state = kBatchPickNext;
    aevent_end();
    trace_msg("*batch_done 3");
    return;
  }
  if (batch_is_multiple()) {
    g_batch.state = kBatchStopped;
    if (!g_batch.started) {
      SysBeep(1);
      win_process_set_status(kClearStatusText);
    } else {
      char text[300];
      std::string time = now_text(false);
      std::snprintf(text, sizeof text, "Finished batch compression (with %ld errors) at %s on %s\r",
                    long(g_batch.error_count), time.c_str(), now_text(true).c_str());
      batch_log("", 0);
      batch_log(text, 0);
      if (!process_is_suspending()) {
        chime_play(1000);
        if (g_batch.error_count == 0)
          std::snprintf(text, sizeof text, "Finished batch at %s - no errors.", time.c_str());
        else if (g_batch.error_count == 1)
          std::snprintf(text, sizeof text,
                        "Finished batch at %s, with 1 error.  For more information, choose 'Save "
                        "Log File' from the menu.",
                        time.c_str());
        else
          std::snprintf(text, sizeof text,
                        "Finished batch at %s, with %ld errors.  For more information, choose "
                        "'Save Log File' from the menu.",
                        time.c_str(), long(g_batch.error_count));
        win_process_set_status(text);
        alert_info(text);
      }
    }
  } else {
    if (g_batch.state == kBatchStopped) return;
    g_batch.state = kBatchStopped;
    batch_entry e{};
    SInt16 status = batch_get_entry(0, &e) == noErr ? e.status() : SInt16(kStatusError);
    if (process_is_suspending() || status == kStatusReady || status == kStatusError ||
        status == kStatusSettingError) {
      SysBeep(1);
      win_process_set_status(kClearStatusText);
    } else if (g_batch.error_count == 0) {
      chime_play(1000);
      win_process_set_status("Finished processing the movie with no errors.");
    } else {
      chime_play(1001);
      win_process_set_status(
          "Stopped processing the movie due to error.  For more information, choose 'Save Log "
          "File' from the menu.");
    }
  }
  adjust_menus();
  win_process_update_buttons();
  aevent_end();
  if (WindowPtr out = win_out_window()) generic_window_invalidate(out, 1);
  report_folder_write_flush();
  trace_msg("batch_done 9");
}
