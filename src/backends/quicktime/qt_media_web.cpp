/*
 * Writes the small files that go beside a movie meant for the web. qt_media_write_html and
 * qt_media_write_rtsp build their text from the current setting and hand it to write_text_file,
 * which replaces any file of that name; qt_media_write_qt4_movie copies a ready movie out of the
 * program's resources. The page can refer to that notice movie and to the poster in g_qt_out, so
 * it depends on what the finish of the output has made before it.
 */
#include "backends/quicktime/qt_media_web.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/quicktime/qt_media_out.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/app.h"
#include "shell/report.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"

namespace {

// Used both for the file and for the page's SRC; the two must stay the same or the page points at
// nothing.
constexpr const char* kNoticeMovie = "QuickTime4_Required.mov";

// The top byte of the version word is the major version, so 0x04000000 and above pass. A failed
// query counts as no QuickTime 4.
bool quicktime4() {
  SInt32 v = 0;
  return Gestalt(gestaltQuickTime, &v) == noErr && (UInt32(v) >> 24) >= 4;
}

// A resource of the program's own file, read with that file current.
Handle app_resource(ResType type, SInt16 id) {
  // Get1Resource searches only the current file, hence the switch, and the former file is made
  // current again on every path. Detaching makes the handle the caller's to dispose.
  const SInt16 before = CurResFile();
  UseResFile(g_app_resfile);
  Handle h = Get1Resource(type, id);
  if (h) DetachResource(h);
  UseResFile(before);
  return h;
}

std::string plugin_page() {
  Handle h = app_resource(FOUR_CC("STR "), kPluginPageStr);
  std::string page;
  if (h && GetHandleSize(h) > 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(*h);
    // The string starts with its length byte. The length is limited to the bytes really in the
    // handle, so a damaged resource cannot cause a read past its end.
    page.assign(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], size_t(GetHandleSize(h) - 1)));
  }
  if (h) DisposeHandle(h);
  return page;
}

// A leaf as an attribute value: escaped for the URL, then for HTML.
std::string attr(const std::string& leaf) { return qt_media_html_escape(multi_movie_url_escape(leaf)); }

// `report_write` decides only what a failed write returns: the user gets the message either way,
// but with false the caller sees noErr and carries on. A failed create or open is returned as
// reported in both cases.
OSErr write_text_file(const std::string& path, OSType creator, const std::string& text, bool report_write) {
  FSSpec spec{};
  if (!fspath_set(&spec, path)) return bdNamErr;
  FSpDelete(&spec);
  if (OSErr err = FSpCreate(&spec, creator, FOUR_CC("TEXT"), smSystemScript)) {
    report_error_res(err, 9015);
    return kErrReported;
  }
  SInt16 ref = 0;
  if (OSErr err = FSpOpenDF(&spec, fsRdWrPerm, &ref)) {
    report_error_res(err, 9016);
    return kErrReported;
  }
  long n = long(text.size());
  OSErr err = FSWrite(ref, &n, text.data());
  const OSErr close = FSClose(ref);
  // The close status counts as well, since a write error may show up only when the file is closed.
  if (err || close) {
    report_error_res(err ? err : close, 9017);
    return report_write ? kErrReported : OSErr(noErr);
  }
  return noErr;
}

// Only the last dot of the leaf counts, so a dot in a folder name does no harm: "/a.b/clip"
// becomes "/a.b/clip.html" and "clip.v2.mov" becomes "clip.v2.html".
std::string with_extension(const std::string& path, const char* ext) {
  const std::string leaf = fspath_leaf(path);
  const size_t dot = leaf.rfind('.');
  return fspath_folder(path) + "/" + (dot == std::string::npos ? leaf : leaf.substr(0, dot)) + ext;
}

}  // namespace

std::string qt_media_html_escape(const std::string& text) {
  std::string out;
  // One pass over the original characters, so the '&' of an entity just written is not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// SRC is the notice movie for a hinted output, else the poster, else the movie itself. With
// hinting, players that know QTSRC load that instead: the poster if there is one, otherwise the
// movie at the streaming base URL. With a poster the movie is reached through HREF.
std::string qt_media_html_text(const std::string& movie_leaf, SInt16 height, SInt16 width, bool group) {
  const setting_record& s = g_proc_setting;
  const bool hint = setting_enabled(1, 7) && quicktime4() && !group;
  const bool poster = setting_enabled(1, 9);
  const std::string base = s.stream_base_url();
  const std::string poster_leaf = fspath_leaf(fspath_of(g_qt_out.poster_spec));
  if (width == 0) width = 240;
  char piece[1200];
  std::string t;
  std::snprintf(piece, sizeof piece, "<EMBED SRC=\"%s\" ",
                attr(hint ? kNoticeMovie : poster ? poster_leaf : movie_leaf).c_str());
  t += piece;
  if (hint) {
    std::snprintf(piece, sizeof piece, "QTSRC=\"%s\" ",
                  poster ? attr(poster_leaf).c_str() : qt_media_html_escape(base + multi_movie_url_escape(movie_leaf)).c_str());
    t += piece;
  }
  // A group is always treated as having a picture; for a single output the media layer knows.
  const bool visual = group || g_media.has_visual;
  int w = width, h = height;
  if (!s.html_controller()) {
    if (!visual) w = h = 0;
  } else {
    // The controller bar takes 16 pixels below the picture: 320 by 240 becomes 320 by 256, and a
    // sound-only movie gets a height of 16. Without controller, sound alone takes no room at all.
    h = visual ? h + 16 : 16;
  }
  std::snprintf(piece, sizeof piece, "WIDTH=%d HEIGHT=%d ", w, h);
  t += piece;
  t += s.html_autoplay() ? "AUTOPLAY=true " : "AUTOPLAY=false ";
  // The poster is a still picture that is clicked to start the movie, so it gets no controller.
  t += s.html_controller() && !poster ? "CONTROLLER=true " : "CONTROLLER=false ";
  t += s.html_loop() ? "LOOP=true " : "LOOP=false ";
  if (poster) {
    const std::string href = hint ? qt_media_html_escape(base + multi_movie_url_escape(movie_leaf)) : attr(movie_leaf);
    std::snprintf(piece, sizeof piece, "HREF=\"%s\" TARGET=\"myself\" ", href.c_str());
    t += piece;
  }
  t += "PLUGINSPAGE=\"" + qt_media_html_escape(plugin_page()) + "\">";
  return t;
}

// A frame marks the page as that of an alternates group, which also turns off the hinted form in
// qt_media_html_text.
OSErr qt_media_write_html(ConstStr255Param movie_name, const Rect* frame) {
  if (!setting_enabled(1, 20) && !g_alternates.web_page_wanted) return noErr;
  if (!movie_name || !movie_name[0]) return paramErr;
  char path[256];
  pstr_get(movie_name, path);
  SInt16 height = 0, width = 0;
  if (frame) {
    // Only right and bottom are read, so the frame must start at 0,0 for these to be its size.
    height = frame->bottom;
    width = frame->right;
  } else {
    Point size{};
    vid_get_display_size(&g_proc_setting, &size);
    height = size.v;
    width = size.h;
  }
  const std::string text = qt_media_html_text(fspath_leaf(path), height, width, frame != nullptr);
  // A page whose text cannot be written is reported but does not fail the item.
  return write_text_file(with_extension(path, ".html"), FOUR_CC("ttxt"), text, false);
}

OSErr qt_media_write_rtsp() {
  const setting_record& s = g_proc_setting;
  if (!setting_enabled(1, 15) || !s.rtsp_reference() || s.stream_base_url().empty()) return noErr;
  // Written before the movie takes its final name: both the reference and its
  // file are named from the name the output is prepared to have, never the work name.
  char prepared[256];
  pstr_get(g_media.out_name, prepared);
  // Base and leaf are joined without a separator, so the base URL has to bring its own closing
  // slash. The leaf is escaped for a URL but not for HTML, because this is plain text.
  const std::string text = "rtsp://" + s.stream_base_url() + multi_movie_url_escape(fspath_leaf(prepared)) + "\r\n";
  return write_text_file(media_out_composed_path(kOutRtsp), FOUR_CC("TVOD"), text, true);
}

void qt_media_write_qt4_movie() {
  // Every failure from here on ends quietly: the notice movie is an extra and the output does not
  // depend on it.
  Handle movie = app_resource(FOUR_CC("HIND"), 128);
  if (!movie) return;
  FSSpec spec{};
  const std::string path = fspath_folder(fspath_of(g_media.out_spec)) + "/" + kNoticeMovie;
  SInt32 id = 0;
  UInt8 folder = 0;
  // Written once per folder and never replaced.
  if (fspath_set(&spec, path) && file_get_dir_id(&spec, &id, &folder) != noErr &&
      FSpCreate(&spec, FOUR_CC("TVOD"), MovieFileType, smSystemScript) == noErr) {
    SInt16 ref = 0;
    if (FSpOpenDF(&spec, fsRdWrPerm, &ref) == noErr) {
      long n = long(GetHandleSize(movie));
      FSWrite(ref, &n, *movie);
      FSClose(ref);
    }
  }
  DisposeHandle(movie);
}
