// The companion library's dialogs: open and save files, choose a folder, and name
// or rename a setting. Each asks the dialog responder first (tests script them).
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

// Open: `filter` is "description_pattern;pattern_..._" pairs ended by "__" (the
// underscores separate the fields). The chosen path goes into `path` (`size`
// bytes with its terminator). 1 when a file was chosen, 0 when cancelled.
SInt32 WINAPI_GetOpenFileName(HWND owner, const char* title, const char* filter,
                              const char* initial_folder, char* path, SInt32 size);

// Save: `name` (256 bytes) holds the default name in and the chosen full path out;
// `extension` is added when the name has none; a name longer than `name_limit`
// characters is refused by the dialog. 1 when chosen, 0 when cancelled.
SInt32 WINAPI_GetSaveFileName(HWND owner, void* instance, char* name, const char* extension,
                              const char* initial_folder, SInt32 name_limit);

// Folder: the chosen folder's path into `path` (256 bytes). 1, or 0 when cancelled.
SInt32 WINAPI_ChooseDirectory(HWND owner, char* path, const char* prompt);

// Naming a setting: the request record (pointer fields where the program passes
// pointers). `pattern` is the settings folder's search pattern ("<folder>/*");
// on OK `name` holds the chosen name, `folder` the chosen group folder's path, and
// `result` 0.
struct WINAPI_SettingsRequest {
  void* instance;
  HWND owner;
  SInt32 size;
  const char* title;
  char pattern[260];
  HWND tree;
  const char* folder_name;
  char* name;
  SInt32 name_size;
  char* folder;
  SInt32 folder_size;
  SInt32 result;
};
void WINAPI_Settings_Dialog(WINAPI_SettingsRequest* request);

struct WINAPI_RenameRequest {
  void* instance;
  HWND owner;
  SInt32 size;
  HWND tree;
  char* name;  // in: the old name; out: the new one
  SInt32 max_length;
  SInt32 result;
};
void WINAPI_Settings_Rename_Dialog(WINAPI_RenameRequest* request);

// The frame rate of an image sequence: the pop-up's item 1 to 14 (30, 25, 24, 15,
// 12, 10, 6, 2, 1, 1/2, 1/3, 1/4, 1/5 and 1/10 frames per second), or 0 for Cancel.
SInt16 WINAPI_SequenceRateDialog(HWND owner);

// "Select the section of the movie to be processed": the movie's duration shown in
// `static_item`, the in and out times edited in `in_item` and `out_item` (texts of at
// most `size` bytes with the terminator, given and returned). Nonzero for OK, 0 for
// Cancel. Scripted as "inout" with the answer text "in|out".
SInt32 WINAPI_SetInOutPointsDialog(HINSTANCE instance, HWND owner, const char* caption,
                                   const char* duration, char* in_text, char* out_text,
                                   SInt16 static_item, SInt16 in_item, SInt16 out_item, SInt32 size);

// "Go to time": the movie's duration shown, the time edited as a time code (a text
// of at most `size` bytes with the terminator, given and returned). Nonzero for OK.
// Scripted as "gototime" with the answer text the time.
SInt32 WINAPI_GotoToTimeDialog(HINSTANCE instance, HWND owner, const char* caption,
                               const char* duration, char* time_text, SInt32 size,
                               SInt16 static_item, SInt16 edit_item);
// "Go to frame": the frame count shown, the frame number edited (given and
// returned). Nonzero for OK. Scripted as "gotoframe" with the answer text the number.
SInt32 WINAPI_GotoToFrameDialog(HINSTANCE instance, HWND owner, const char* caption, SInt32 count,
                                SInt32* frame, SInt16 static_item, SInt16 edit_item);

// The aspect-ratio dialog over its 272-byte little-endian block: the texts at 12
// (15 bytes each; the count at 240) are the values of presets 1 to 6 and the custom
// field's start. On OK the word at 260 becomes 1, the word at 264 the chosen preset
// (1 to 6, or 8 for the custom value) and the float at 268 the custom value; on
// Cancel the word at 260 is 0. Scripted as kind "aspect": the code is the preset (0
// cancels), the text the custom value.
void WINAPI_AspectRatio_Dialog(UInt8* block);
