/*
 * Chooses up to two video inputs and one sound input, has them transcoded into an ASF file under a
 * work name, and moves the result to a free final name. The inputs are the AVI stage's temporary
 * files, the job's WAV file or the source itself, depending on the stream settings. ConvertASF
 * drives this and then writes the ASX reference and the HTML link. That order matters, because the
 * final name is settled in g_media.out_spec during the conversion and the ASX text quotes it.
 * Failures from the transcoding on remove the work file.
 */
#include "backends/other/asf.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "backends/avi/avi_media.h"
#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_media_web.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "engine/media_format.h"
#include "engine/media_out_name.h"
#include "engine/process.h"
#include "engine/windows/win_out.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/transcode/transcode.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/util/webtext.h"

namespace {

setting_record& S() { return g_proc_setting; }

// The finished output's own name (numbered when its first name was taken).
std::string output_leaf() { return fspath_leaf(fspath_of(g_media.out_spec)); }

bool make_spec(const std::string& path, FSSpec* spec) {
  *spec = FSSpec{};
  return fspath_set(spec, path);
}

// The path itself when no file has it, else the first of "<name>01<ext>" to
// "<name>99<ext>" that is free: false when none is.
bool free_name(const std::string& path, FSSpec* out) {
  // The dot is looked for in the leaf alone, so one in a folder name does not count, and a leading
  // dot is not taken as an extension.
  const std::string leaf = fspath_leaf(path);
  const size_t dot = leaf.rfind('.');
  // Position in the whole path where the number goes: for "clip.asf" it is 8 - (8 - 4) = 4, giving
  // "clip01.asf". Without an extension the number goes at the end.
  const size_t stem = dot == std::string::npos || dot == 0 ? path.size() : path.size() - (leaf.size() - dot);
  // Round 0 leaves the number empty and so tries the path as it stands.
  for (int n = 0; n <= 99; ++n) {
    char number[4] = {};
    if (n > 0) std::snprintf(number, sizeof number, "%02d", n);
    // Only fnfErr proves a name free; any other answer, a different error included, moves on to
    // the next number.
    FInfo info{};
    if (make_spec(path.substr(0, stem) + number + path.substr(stem), out) && FSpGetFInfo(out, &info) == fnfErr)
      return true;
  }
  return false;
}

}  // namespace

// Both changes go into g_proc_setting, the record the conversion later reads its stream modes
// from.
OSErr asf_preflight() {
  S().set_output_format(media_format_family(8));
  S().set_s2_frame_rate(S().video_frame_rate());
  return 0;
}

// --- the conversion ---

OSType asf_file_type(const FSSpec* spec) {
  const std::string name = spec ? fspath_of(*spec) : std::string();
  if (name.size() < 3) return FOUR_CC("MooV");
  // The last three characters are compared without asking for a dot, so "clipavi" counts as AVI
  // too. A missing spec or a shorter name has already gone the 'MooV' way.
  std::string end = name.substr(name.size() - 3);
  // The cast is needed because tolower is undefined for negative char values, which accented
  // letters can have.
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == "avi" ? FOUR_CC("AVI ") : FOUR_CC("MooV");
}

// Multiplying by 100.0 makes the sum a double, so large counts do not overflow, and a total of 0
// prints 0%. The cancel flag is set to 0, so this callback does not ask for a stop.
void test_progress_func(int32_t total, int32_t done, uint8_t* cancel) {
  char line[80];
  std::snprintf(line, sizeof line, "test_progress_func: %f%% done", total > 0 ? done * 100.0 / total : 0.0);
  trace_msg(line);
  if (cancel) *cancel = 0;
}

OSErr asf_final_conv() {
  trace_scope trace("asf_final_conv");
  // A suspended job also returns 0, which is why ConvertASF asks again before it writes the
  // reference files.
  if (process_is_suspending()) return 0;
  if (g_qt_out.movie) qt_media_dispose_movie(&g_qt_out.movie);
  // Two slots are enough: the two stream blocks below add one input at most, and the fallback runs
  // only while the count is still 0.
  struct video_file {
    FSSpec spec{};
    OSType type = 0;
  } video[2];
  int16_t count = 0;
  auto add_source = [&] {
    video[count].spec = g_media.in_spec;
    video[count].type = asf_file_type(&g_media.in_spec);
    ++count;
  };
  // Returns without raising the count when there is no path, no video output or no usable spec, so
  // the slot stays free for the next input.
  auto add_temp = [&](const char* path) {
    // A stage that made no picture leaves nothing to convert.
    if (!*path || !g_media.out_video) return;
    if (!make_spec(path, &video[count].spec)) return;
    video[count].type = asf_file_type(&video[count].spec);
    ++count;
  };
  const setting_record& s = S();
  // Mode 1 copies the stream from the source and mode 2 takes the AVI stage's temporary file;
  // another mode cannot be converted. With mode 2 here and mode 1 in the next block, video[0] is
  // the temporary file and video[1] the source.
  if (setting_enabled(2, 13)) {
    switch (s.track_mode_video()) {
      case 1: add_source(); break;
      case 2: add_temp(avi_temp_file_path()); break;
      default: return -1;
    }
  }
  if (setting_enabled(2, 14)) {
    switch (s.asf_video_mode()) {
      case 1: add_source(); break;
      case 2: add_temp(avi_temp_file_path2()); break;
      default: return -1;
    }
  }
  if (setting_enabled(2, 15) && s.track_mode_audio() != 1 && s.track_mode_audio() != 2) return -1;
  // With no input chosen so far, the first temporary file is tried. For a job without video output
  // add_temp declines, and the count stays 0.
  if (count == 0) add_temp(avi_temp_file_path());

  FSSpec sound{};
  OSType sound_type = 0;
  int16_t sound_count = 0;
  // The job's own WAV file comes first; the source's sound is used only when there is none and the
  // track is set to be copied.
  const std::string wav = asf_sound_path();
  if (g_media.out_audio && !wav.empty()) {
    make_spec(wav, &sound);
    sound_type = FOUR_CC("WAV ");
    sound_count = 1;
  } else if (setting_enabled(2, 15) && s.track_mode_audio() == 1 && g_media.has_sound) {
    // A copied sound track comes from the source itself.
    sound = g_media.in_spec;
    sound_type = asf_file_type(&sound);
    sound_count = 1;
  }

  // Written under its work name; the final name only when whole.
  FSSpec work_spec = g_media.out_spec;
  // Only the copy gets the work name; g_media.out_spec keeps the prepared name, which free_name
  // needs further down.
  if (OSErr err = media_out_make_spec(&work_spec, kOutWork)) return err;
  transcode_work work;
  work.audio_bit_rate = SInt32(s.audio_bit_rate());
  // Unused inputs are passed as null together with a matching count, so the empty slots in video
  // are not offered as files.
  const int32_t r = transcode(count >= 1 ? &video[0].spec : nullptr, count >= 1 ? &video[0].type : nullptr,
                              count >= 2 ? &video[1].spec : nullptr, count >= 2 ? &video[1].type : nullptr, count,
                              sound_count ? &sound : nullptr, sound_count ? &sound_type : nullptr, sound_count,
                              &work_spec, FOUR_CC("ASF "), test_progress_func, &work);
  if (r != 0) {
    FSpDelete(&work_spec);
    trace_msg(work.error);
    batch_log(work.error, 1);
    return OSErr(r);
  }
  // Only a warning, as the file is already written: 20000 asked for and 32000 used reads "20.0
  // kbit/s" and "32 kbit/s". A request of 0 gives no message.
  if (sound_count && work.audio_bit_rate > 0 && work.audio_bit_rate_used > work.audio_bit_rate) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "The sound's bit rate of %.1f kbit/s is below what the Windows Media Audio encoder takes: "
                  "written at %d kbit/s.",
                  work.audio_bit_rate / 1000.0, int(work.audio_bit_rate_used / 1000));
    trace_msg(line);
    batch_log(line, 1);
  }
  // The WAV file may go only now, since the transcoding above reads it.
  asf_sound_discard();
  // The final name is the one prepared for the item; should a file have taken it
  // meanwhile, a numbered name beside it (an existing file is never replaced).
  FSSpec target{};
  if (!free_name(fspath_of(g_media.out_spec), &target)) {
    FSpDelete(&work_spec);
    report_error(-1, "Cannot make unique name for compressed file (tried 99!)");
    return kErrAlreadyReported;
  }
  Str255 name;
  const std::string path = fspath_of(target);
  name[0] = UInt8(path.size());
  std::memcpy(name + 1, path.data(), path.size());
  if (OSErr err = file_rename(&work_spec, name)) {
    FSpDelete(&work_spec);
    return err;
  }
  // From here on output_leaf() gives the name the file really has, numbered or not, and the ASX
  // text depends on that.
  g_media.out_spec = target;
  std::snprintf(g_win_out.status_text, sizeof g_win_out.status_text, "%s", "Finished");
  if (win_out_window()) win_out_update();
  trace_msg("asf_final_conv exit");
  return 0;
}

OSErr ConvertASF() {
  const OSErr err = asf_final_conv();
  // The results of the two writers are not looked at: a reference file that could not be written
  // does not turn a finished conversion into a failed one.
  if (err == 0 && !process_is_suspending()) {
    asf_write_asx();
    asf_write_html_link();
  }
  return err;
}

// --- the reference files ---

std::string asf_asx_text(const asf_asx_fields& f, const std::string& output_leaf) {
  const char* crlf = "\r\n";
  std::string t = std::string("<ASX version=\"3\">") + crlf;
  if (f.with_info) {
    t += "\t<AUTHOR>" + qt_media_html_escape(f.author) + "</AUTHOR>" + crlf;
    t += "\t<TITLE>" + qt_media_html_escape(f.title) + "</TITLE>" + crlf;
    t += "\t<COPYRIGHT>" + qt_media_html_escape(f.copyright) + "</COPYRIGHT>" + crlf;
  }
  t += std::string("\t<ENTRY>") + crlf;
  // The leaf is URL-escaped before joining, so the base URL's own characters are left alone, and
  // the whole is then escaped for the attribute. Nothing is put between the two parts: the base
  // URL must bring its own closing slash.
  t += "\t\t<ref href=\"" + qt_media_html_escape(f.base_url + multi_movie_url_escape(output_leaf)) + "\"/>" + crlf;
  t += std::string("\t</ENTRY>") + crlf;
  t += std::string("</ASX>") + crlf;
  return t;
}

// The line ends in a single CR, unlike the CR LF of the ASX text.
std::string asf_html_text(const std::string& asx_leaf, const std::string& link_text) {
  return "<A HREF=\"" + qt_media_html_escape(multi_movie_url_escape(asx_leaf)) + "\">" +
         qt_media_html_escape(link_text) + "</A>\r";
}

OSErr asf_write_asx() {
  // A switched-off reference file or an empty base URL is no error; there is simply nothing to
  // write.
  if (!setting_enabled(1, 23) || S().stream_base_url().empty()) return 0;
  // Filled by position, so the order must follow asf_asx_fields; swapped strings would still
  // compile.
  const asf_asx_fields f{setting_enabled(1, 24) != 0, S().info_author(), S().info_title(), S().info_copyright(),
                         S().stream_base_url()};
  return webtext_write_file(media_out_composed_path(kOutAsx), asf_asx_text(f, output_leaf()), FOUR_CC("Ms01"),
                            FOUR_CC("ASX_"));
}

OSErr asf_write_html_link() {
  if (!setting_enabled(1, 20)) return 0;
  // The default text is stored in the working setting, not just used for this one page.
  if (S().link_text().empty()) S().set_link_text("Click to view movie");
  const std::string asx = fspath_leaf(media_out_composed_path(kOutAsx));
  return webtext_write_file(media_out_composed_path(kOutWebPage), asf_html_text(asx, S().link_text()),
                            FOUR_CC("ttxt"), FOUR_CC("TEXT"));
}
