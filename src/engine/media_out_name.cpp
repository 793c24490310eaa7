/*
 * Decides where a job's output goes and derives the related file names from it.
 * media_out_choose_spec takes one of four routes (export plug-in, script, save dialog, batch) to
 * fill g_media.out_spec. media_out_compose_name then strips g_media.out_name to its base and adds
 * setting text, number and suffix; media_out_make_spec tries such names until one is free, and
 * media_cl_rename uses it to name the finished output. A file replaced through the dialog waits in
 * g_chosen until media_out_settle_chosen deletes it or puts it back.
 */
#include "engine/media_out_name.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/export/qt_export.h"
#include "engine/batch.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/alert.h"
#include "engine/process.h"
#include "shell/stubs.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"
#include "shell/winlayer/winshell.h"

namespace {

constexpr const char* kMsgSameAsSource =
    "Error: To save the file in the selected folder, your file must not have the same name "
    "as the input movie.";
constexpr const char* kMsgUsedByBatch =
    "The output cannot replace the batch file or a file that the batch uses.";
constexpr const char* kMsgNoUniqueName = "Cannot make unique name for compressed file (tried 99!)";

std::string pstr_text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

void set_pstr(StringPtr out, const std::string& s) {
  // The length prefix is one byte, so text beyond 255 bytes is dropped.
  size_t n = s.size() < 255 ? s.size() : 255;
  out[0] = uint8_t(n);
  std::memcpy(out + 1, s.data(), n);
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Removes the last character, a UTF-8 sequence whole.
void cut_last_char(std::string& s) {
  if (s.empty()) return;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: for a final C3 A9 both
  // bytes go, where cutting one would leave a broken sequence.
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.resize(i);
}

// A name put into an output path stays one file-name component: no separator, no
// control characters.
std::string one_component(std::string s) {
  // The cast matters: where char is signed, the bytes of a UTF-8 letter are negative and would
  // pass for control characters.
  for (char& c : s)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return s;
}

std::string setting_name() { return one_component(g_settings.curr_setting_name); }

// The setting's own extension, as stored.
std::string setting_extension() { return g_curr_setting.file_extension(); }

// The work, suspended, stopped and unflattened kinds get only an ending here; media_out_make_spec
// appends the format's extension to them afterwards. The offered and final kinds carry the
// setting's extension, and only when setting (1, 5) is on.
std::string kind_suffix(SInt16 kind) {
  switch (kind) {
    case kOutOffered:
    case kOutFinal:
      return setting_enabled(1, 5) ? setting_extension() : std::string();
    case kOutWork: return "_Work";
    case kOutSuspended: return "_Susp";
    case kOutUnflattened: return kOutUnflattenedSuffix;
    case kOutWebPage: return ".html";
    case kOutRtsp: return ".rtsp";
    case kOutRam: return ".ram";
    case kOutAsx: return ".asx";
    case kOutStopped: return "_Stop";
    default: return std::string();
  }
}

std::string extension() {
  char ext[32];
  media_out_extension(ext);
  return ext;
}

// The leaf of a path with everything from its last '.' replaced by `ext` (a leaf
// without '.' keeps its name and gets no extension).
std::string replace_extension(const std::string& leaf, const std::string& ext) {
  size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? leaf : leaf.substr(0, dot) + ext;
}

bool file_exists(const std::string& path) {
  FSSpec spec{};
  return NativePathNameToFSSpec(path.c_str(), &spec, 0) == noErr;
}

// The path itself when no file has it, else the first of "name 2.ext", "name 3.ext"
// ... that is free (the path unchanged when none of 99 is).
std::string version_if_exists(const std::string& path) {
  if (!file_exists(path)) return path;
  std::string folder = fspath_folder(path), leaf = fspath_leaf(path);
  size_t dot = leaf.rfind('.');
  std::string stem = dot == std::string::npos ? leaf : leaf.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : leaf.substr(dot);
  for (int v = 2; v <= 100; ++v) {
    std::string candidate = folder + "/" + stem + " " + std::to_string(v) + ext;
    if (!file_exists(candidate)) return candidate;
  }
  return path;
}

std::string documents_folder() { return folders_documents_path(); }

std::string source_leaf() { return fspath_leaf(fspath_of(g_media.in_spec)); }

OSErr spec_for(const std::string& path, FSSpec* spec) {
  OSErr err = NativePathNameToFSSpec(path.c_str(), spec, 0);
  // fnfErr means the path is good but no file is there yet, which is the usual case for an output.
  return err == fnfErr ? OSErr(noErr) : err;
}

OSErr choose_export_plugin() {
  std::string leaf = source_leaf();
  if (process_in_multi_batch()) {
    set_pstr(g_media.out_name, leaf);
    return spec_for(fspath_of(g_batch.dest) + "/" + leaf, &g_media.out_spec);
  }
  std::string folder = fspath_folder(fspath_of(g_media.out_spec));
  if (folder.empty()) folder = fspath_folder(fspath_of(g_media.in_spec));
  return spec_for(folder + "/" + leaf, &g_media.out_spec);
}

// The user's file waiting aside for the item's end, and the name it had.
struct chosen_aside {
  bool set = false;
  FSSpec aside{}, original{};
};
// Filled by set_chosen_aside and emptied by media_out_settle_chosen; it holds one file at a time.
chosen_aside g_chosen;

// Moves an existing file at the chosen name out of the way: the job writes its new
// output under the name and the old file is dropped only once that output is whole.
OSErr set_chosen_aside(const FSSpec& chosen) {
  FInfo info{};
  if (FSpGetFInfo(&chosen, &info) != noErr) return noErr;  // nothing there
  const std::string path = fspath_of(chosen);
  const std::string folder = fspath_folder(path), leaf = fspath_leaf(path);
  // For "clip.mov" the names tried are ".clip.mov.replaced", then ".clip.mov.1.replaced" and so on
  // up to 99. A result over 255 bytes drops the leaf and keeps the number, as in ".1.replaced".
  // The file stays in its own folder, so a rename is enough.
  for (int n = 0; n <= kOutMaxNumber; ++n) {
    std::string hidden = "." + leaf + (n ? "." + std::to_string(n) : "") + ".replaced";
    if (hidden.size() > 255) hidden = "." + std::to_string(n) + ".replaced";
    FSSpec aside{};
    if (spec_for(folder + "/" + hidden, &aside) != noErr) continue;
    // Only fnfErr proves the hidden name free; any other answer moves on to the next number.
    if (FSpGetFInfo(&aside, &info) != fnfErr) continue;
    Str255 name;
    set_pstr(name, hidden);
    if (OSErr err = FSpRename(&chosen, name)) return err;
    // Recorded only after the rename has succeeded, so settling never acts on a file that was not
    // moved.
    g_chosen.set = true;
    g_chosen.aside = aside;
    g_chosen.original = chosen;
    return noErr;
  }
  return dupFNErr;
}

OSErr choose_interactive() {
  for (;;) {
    win_process_set_status("");
    std::string ext = extension();
    std::string name;
    if (g_media.in_origin == 2) {
      name = "Premiere";
    } else {
      std::string path = fspath_of(g_media.in_spec);
      name = fspath_folder(path) + "/" + replace_extension(fspath_leaf(path), ext);
      // Must come before the name is composed: media_out_compose_name cuts the setting's extension
      // from the base and may add it again.
      g_curr_setting.set_file_extension(ext);
    }
    set_pstr(g_media.out_name, name);
    media_out_compose_name(g_media.out_name, kOutOffered, 0);

    FSSpec dest{};
    std::string folder =
        batch_check_dest(&dest) == noErr ? fspath_of(dest) : documents_folder();
    char buffer[256] = {0};
    std::string offered = fspath_leaf(pstr_text(g_media.out_name));
    std::snprintf(buffer, sizeof buffer, "%s", offered.c_str());
    // The dialog takes the extension without its dot, "mov" for ".mov". The test for empty is
    // needed because substr(1) throws on an empty string.
    std::string bare_ext = ext.empty() ? ext : ext.substr(1);
    if (!WINAPI_GetSaveFileName(winshell_frame_hwnd(), winshell_instance(), buffer,
                                bare_ext.c_str(), folder.c_str(), media_out_name_limit()))
      return -1;
    std::string chosen = buffer;
    FSSpec chosen_folder{};
    if (NativePathNameToFSSpec(fspath_folder(chosen).c_str(), &chosen_folder, 0) == noErr)
      batch_set_dest(&chosen_folder);
    set_pstr(g_media.out_name, chosen);
    OSErr err = spec_for(chosen, &g_media.out_spec);
    if (err) return err;
    if (fspath_of(g_media.out_spec) == fspath_of(g_media.in_spec)) {
      report_error(-1, kMsgSameAsSource);
      continue;
    }
    // Nor may the file being replaced be one the batch still needs (an item's own
    // earlier output may be replaced).
    if (batch_uses_file(fspath_of(g_media.out_spec), false)) {
      report_error(-1, kMsgUsedByBatch);
      continue;
    }
    // Comes after both refusals above, so a choice that is turned down leaves the existing file
    // where it was. If the move fails, the dialog opens again.
    if (OSErr err = set_chosen_aside(g_media.out_spec)) {
      report_error(err, "Cannot replace the file you chose.");
      continue;
    }
    return noErr;
  }
}

OSErr choose_scripted() {
  FSSpec given{};
  // An output given by the script is taken as it stands; otherwise the source's leaf goes through
  // the same composition as an offered name.
  if (aevent_take_output_spec(&given)) {
    g_media.out_spec = given;
    pstr_copy(given.name, g_media.out_name);
    return noErr;
  }
  set_pstr(g_media.out_name, source_leaf());
  media_out_compose_name(g_media.out_name, kOutOffered, 0);
  std::string name = pstr_text(g_media.out_name);
  Str255 pname;
  set_pstr(pname, name);
  OSErr err = FSMakeFSSpec(0, 0, pname, &g_media.out_spec);
  return err == fnfErr ? OSErr(noErr) : err;
}

OSErr choose_batch() {
  std::string ext = extension();
  std::string path = fspath_of(g_batch.dest);
  if (path.empty() || path.back() != '/') path += '/';
  path += replace_extension(source_leaf(), ext);
  if (g_prefs.append_setting_name) {
    std::string text = "." + setting_name();
    std::string leaf = fspath_leaf(path);
    size_t dot = leaf.rfind('.');
    // "clip.mov" with the setting "Web" becomes "clip.Web" plus the setting's own extension. A
    // leaf without a dot just gets ".Web" at its end.
    if (dot != std::string::npos)
      path = fspath_folder(path) + "/" + leaf.substr(0, dot) + text + setting_extension();
    else
      path += text;
  }
  // Runs after the setting text is in, so the test for an existing file sees the whole name. From
  // here out_name holds a full path, which is why media_out_compose_name splits off a folder.
  path = version_if_exists(path);
  set_pstr(g_media.out_name, path);
  return spec_for(path, &g_media.out_spec);
}

}  // namespace

void media_out_extension(char* out) {
  const char* ext = "";
  switch (g_curr_setting.output_format()) {
    case 1: ext = ".mov"; break;
    case 2: ext = g_curr_setting.rm_player_level() < 5 ? ".ra" : ".rm"; break;
    case 6: {
      char exported[32] = {0};
      qt_export_extension(exported);
      // The forced terminator keeps the copy within the 32 bytes callers provide.
      exported[31] = 0;
      std::strcpy(out, exported);
      return;
    }
    case 8: ext = ".asf"; break;
    case 9: ext = ".avi"; break;
    case 101: ext = ".jpg"; break;
    case 102: ext = ".gif"; break;
    case 103: ext = ".png"; break;
    case 104: ext = ".pict"; break;
    case 105: ext = ".qif"; break;
    case 201: ext = ".aif"; break;
    default: break;
  }
  std::strcpy(out, ext);
}

SInt16 media_out_name_limit() { return g_curr_setting.output_format() == 1 ? 32 : 60; }

void media_name_cut_suffix(char* name, const char* ending) {
  size_t n = std::strlen(name), e = std::strlen(ending);
  if (n > e && std::strcmp(name + n - e, ending) == 0) name[n - e] = 0;
}

void media_out_compose_name(StringPtr name, SInt16 kind, SInt16 number) {
  // Outside a multiple batch, the unnumbered final name is the chosen name itself, neither
  // shortened nor altered.
  if (kind == kOutFinal && number == 0 && !process_in_multi_batch()) {
    pstr_copy(g_media.out_name, name);
    return;
  }
  std::string suffix = kind_suffix(kind);

  char base[256];
  pstr_get(g_media.out_name, base);
  std::string ext = setting_extension();
  // The extension goes first so that the ending behind it is exposed: "clip_Work.mov" becomes
  // "clip_Work", then "clip". Without this, endings would pile up when a name is composed from an
  // earlier composed one.
  media_name_cut_suffix(base, ext.c_str());
  for (const char* s : {"_Work", "_Susp", "_Unflattened"}) media_name_cut_suffix(base, s);
  if (std::strlen(base) > 4) file_name_strip_ext(base);

  std::string setting;
  if (g_prefs.append_setting_name &&
      (batch_is_multiple() || aevent_suppress_alerts() || kind == kOutOffered))
    setting = "." + setting_name();
  std::string b = base;
  // A base that already ends in the setting text loses it here, as it is added again below.
  if (!setting.empty() && ends_with(b, setting)) b.resize(b.size() - setting.size());

  std::string num;
  if (number >= 1) {
    char text[8];
    // Always two digits: 7 prints as " 7" and becomes "07". The remainder keeps larger numbers to
    // two digits as well.
    std::snprintf(text, sizeof text, "%2d", number % 100);
    if (text[0] == ' ') text[0] = '0';
    num = text;
  }

  size_t slash = b.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : b.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? b : b.substr(slash + 1);
  auto body = [&] { return file + setting + num + suffix; };
  // The limit counts bytes of the leaf, not the folder. Number and suffix are never cut, since
  // they tell the names apart; the longer of file and setting gives way, and the setting on a tie.
  // With 30 bytes of file, 4 of setting, 2 of number and 5 of suffix, the total of 41 comes down
  // to 31 by cutting the file to 20 (single-byte characters).
  while (body().size() > kOutBodyMax && !(file.empty() && setting.empty())) {
    if (file.size() > setting.size())
      cut_last_char(file);
    else
      cut_last_char(setting);
  }
  std::string leaf = body();

  // Only the last dot survives, so "clip.Web03.mov" becomes "clip_Web03.mov". For format 8 every
  // dot is replaced, except that names ending in ".asx" or ".html" keep their last one.
  bool all_dots = g_curr_setting.output_format() == 8 && suffix != ".asx" && suffix != ".html";
  size_t last = leaf.rfind('.');
  for (size_t i = 0; i < leaf.size(); ++i)
    if (leaf[i] == '.' && (all_dots || i != last)) leaf[i] = '_';
  // A body of dots alone would name the folder itself or its parent.
  if (leaf.empty() || leaf == "." || leaf == "..") leaf = "_" + leaf;
  // The folder is joined on only now, so dots in folder names are not replaced.
  set_pstr(name, folder + leaf);
}

std::string media_out_composed_path(SInt16 kind) {
  Str255 name;
  media_out_compose_name(name, kind, 0);
  return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

OSErr media_out_make_spec(FSSpec* spec, SInt16 kind) {
  if (!spec) return paramErr;
  FSSpec saved = *spec;
  bool with_ext = kind == kOutWork || kind == kOutSuspended || kind == kOutUnflattened ||
                  kind == kOutStopped;
  for (SInt16 n = 0; n <= kOutMaxNumber; ++n) {
    Str255 name;
    media_out_compose_name(name, kind, n);
    std::string text = pstr_text(name);
    if (with_ext) text += extension();
    if (text.size() > 255) continue;
    // Each try starts from the caller's volume and directory and changes only the name.
    FSSpec candidate = saved;
    set_pstr(candidate.name, text);
    FInfo info{};
    // Only fnfErr counts as free; another error is treated like a taken name and the next number
    // is tried. Number 0 gives the plain name, so numbering starts with the second try.
    if (FSpGetFInfo(&candidate, &info) == fnfErr) {
      *spec = candidate;
      if (kind == kOutWork) batch_note_work_file(spec);
      return noErr;
    }
  }
  *spec = saved;
  return -1;
}

OSErr media_cl_rename() {
  // Works on a copy: g_media.out_spec changes only after the rename succeeds, so after a failure
  // it still names the file that exists.
  FSSpec target = g_media.out_spec;
  pstr_copy(g_media.out_name, target.name);
  SInt16 kind = kOutFinal;
  if (process_is_suspending())
    kind = g_proc_setting.output_format() == 1 ? kOutSuspended : kOutStopped;
  if (OSErr err = media_out_make_spec(&target, kind)) {
    report_error(err, kMsgNoUniqueName);
    return err;
  }
  std::string path = fspath_of(target);
  Str255 leaf;
  set_pstr(leaf, path);
  OSErr err = file_rename(&g_media.out_spec, leaf);
  if (!err) g_media.out_spec = target;
  return err;
}

void media_out_settle_chosen(bool replaced) {
  if (!g_chosen.set) return;
  // Cleared first, so a second call for the same item does nothing.
  g_chosen.set = false;
  FInfo info{};
  if (replaced) {
    FSpDelete(&g_chosen.aside);
  } else if (FSpGetFInfo(&g_chosen.original, &info) == fnfErr) {
    FSpRename(&g_chosen.aside, g_chosen.original.name);
  } else {
    // Something new holds the name; the user's file stays beside it, hidden.
    batch_log(("The file you chose to replace is kept as '" + fspath_of(g_chosen.aside) + "'.").c_str(), 1);
  }
}

OSErr media_out_choose_spec() {
  if (g_curr_setting.output_format() == 106) return choose_export_plugin();
  // A single item with alerts suppressed must not open a dialog, so it takes the scripted route.
  if (!batch_is_multiple()) return aevent_suppress_alerts() ? choose_scripted() : choose_interactive();
  return choose_batch();
}
