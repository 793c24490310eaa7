// Names of every file a job writes: the output, its work name while it is being
// written, the names kept when an item is suspended, stopped or left unflattened,
// and the companion files. All are composed from the base output name
// (g_media.out_name), the current setting and a kind, and numbered until free.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

enum media_out_kind : SInt16 {
  kOutOffered = 0,      // the name offered in the save dialog
  kOutWork = 1,         // "_Work"
  kOutSuspended = 2,    // "_Susp"
  kOutUnflattened = 3,  // "_Unflattened"
  kOutFinal = 4,
  kOutWebPage = 5,      // ".html"
  kOutRtsp = 6,         // ".rtsp"
  kOutRam = 7,          // ".ram"
  kOutAsx = 8,          // ".asx"
  kOutStopped = 9,      // "_Stop"
};

// The suffix of an output left unflattened: a whole movie, kept for its item.
constexpr const char* kOutUnflattenedSuffix = "_Unflattened";

// The longest body (file name, setting text, number and suffix) a composed name has.
constexpr size_t kOutBodyMax = 31;
constexpr int kOutMaxNumber = 99;

// Decides g_media.out_spec and out_name for the item about to start: 0, -1 when
// the user cancels the save dialog, or a file-system error.
OSErr media_out_choose_spec();
// A file the user chose to replace in the save dialog is moved aside under a
// hidden name rather than deleted; when the item ends it is deleted (the new
// output is whole: `replaced` true) or put back under its own name (the item
// failed, was cancelled or stopped). Nothing when no file was set aside.
void media_out_settle_chosen(bool replaced);
// The name of `kind` into `name` (length-prefixed), numbered when number >= 1.
void media_out_compose_name(StringPtr name, SInt16 kind, SInt16 number);
// The same, unnumbered, as a path (for the companion files written beside an output).
std::string media_out_composed_path(SInt16 kind);
// Gives the FSSpec the first composed name of `kind` that names no file: 0, or -1
// (the FSSpec's name unchanged) after 100 tries. A work name is noted for the
// running item before its file is made, so that a run stopped on its way leaves
// nothing its item does not know of.
OSErr media_out_make_spec(FSSpec* spec, SInt16 kind);
// The extension of the current output format, dot included (`out` >= 32 bytes).
void media_out_extension(char* out);
SInt16 media_out_name_limit();
// Renames the finished output to its final name (or its "_Susp" / "_Stop" name
// while the item is suspended or stopped). It never replaces a file: when no
// numbered name is free the output keeps its name and the error is answered.
OSErr media_cl_rename();
// Removes `ending` from the end of `name` when the name is longer and ends with it.
void media_name_cut_suffix(char* name, const char* ending);
