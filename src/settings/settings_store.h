// The settings store: the current setting's name, file and flags, the settings
// folder "Brixel Settings" beside the program and the catalogue of the settings
// found in it, and the commands of the Advanced Settings window (New, Save, Save
// As, Revert, Rename, Delete).
#pragma once

#include <string>
#include <string_view>

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"

constexpr int kSettingNameMax = 32;
// The longest name the rename rules take (and so the longest a new name may be).
constexpr int kSettingNameLongest = 26;
constexpr int kCatalogueMax = 500;
constexpr const char* kSettingsFolderName = "Brixel Settings";
constexpr const char* kDuplicateFolderName = "Duplicate Settings";

// Messages of the application's resource file about a refused name.
enum : SInt16 {
  kMsgNameTaken = 1402,
  kMsgNameFirstChar = 1403,
  kMsgNameTooLong = 1404,
  kMsgNameBadChar = 1405,
};

struct catalogue_entry {
  char name[255];   // the leaf name, zero-terminated
  uint8_t kind;     // the setting's output format; 0 for a folder
  uint32_t parent_id;
  uint32_t own_id;  // a folder's own directory id; 0 for a setting file
};

struct settings_catalogue {
  int16_t count;
  catalogue_entry entries[kCatalogueMax];
};

struct settings_state {
  char curr_setting_name[kSettingNameMax + 1];  // "Untitled" when no other is set
  Boolean settings_modified;  // differs from the saved version of its file
  Boolean settings_saved;     // nothing waits to be written
  uint32_t file_writes;       // writes of the current setting's file so far this run
  FSSpec curr_setting_file;
  FSSpec found_setting_file;  // left by the last search of the folder by name
  FSSpec settings_folder_ref;
  Boolean settings_folder_known;
  uint32_t settings_folder_time;  // modification time at the last scan
  settings_catalogue catalogue;
};
extern settings_state g_settings;

// --- store ---
void settings_init();
void settings_shutdown();
OSErr settings_load_named(const char* name);
void settings_open_or_create(const char* folder, const char* name);
void settings_save_named(const char* name);
void setting_mark_modified();
SInt32 setting_video_rate();
// curr_setting_name := name (cut to 32 characters); nothing else.
void settings_copy_curr_name(std::string_view name);
// The named setting file of `folder` ("" or "Brixel Settings" for the settings
// folder itself) becomes the current file, made empty when missing, and the
// current setting is written into it under that name. 0, or the error (nothing
// changed then).
OSErr settings_make_file_spec(const char* folder, const char* name);
// Writes the current setting as the file `name` of `folder` (read as above), whole
// or not at all: into a temporary file beside it that takes the name only when it
// is complete, so a start stopped on its way never leaves a setting that cannot be
// read. With `repair_only` only a file of that name that is there and cannot be
// read is written again. 0 or the error; nothing is reported.
OSErr settings_write_whole(const char* folder, const char* name, bool repair_only);
// The full path of a group folder (as settings_make_file_spec reads `folder`), its
// missing levels made when `create` is set. 0, dirNFErr when the settings folder
// cannot be found or made, bdNamErr for a group that would leave it, or the error
// of a folder that could not be made.
OSErr settings_group_path(const char* group, bool create, std::string* out);
void settings_make_current_named(const char* name);

// --- commands; -998 means cancelled ---
bool settings_new(char* name_out);
OSErr settings_save();
OSErr settings_save_as(const char* initial_name);
OSErr settings_revert();
OSErr settings_rename();
OSErr settings_delete(const char* name);

// --- names ---
// '/' becomes '~' (a setting name is one file name).
void settings_clean_name(char* name);
// Every byte 0xA5 (the Mac Roman bullet) that is not part of a UTF-8 character
// becomes '~'.
void settings_clean_group(char* group);
// 0 when the name passes the rules of a setting name (first character a letter or
// digit, at most 26 characters, no ':' '\' '/' or control character, and, with
// `must_be_new`, not in the catalogue); else the message that refuses it.
SInt16 settings_check_name(const char* name, bool must_be_new);

// --- folder and catalogue ---
OSErr settings_folder_spec(FSSpec* out);
using settings_walk_proc = void (*)(CInfoPBRec* entry, UInt8* stop, void* context);
OSErr settings_folder_walk(void* context, settings_walk_proc callback);
// Searches the settings folder for a file named exactly `name`: found_setting_file
// and 0, fnfErr, or the walk's error.
OSErr settings_find_file(const char* name);
bool catalogue_refresh();
SInt16 catalogue_find(const char* name);
SInt16 catalogue_add(const char* name, uint8_t kind, uint32_t parent_id, uint32_t own_id,
                     bool allow_duplicate);
SInt16 catalogue_remove(const char* name);
void catalogue_clear();

// The manual crop rectangle of the batch item whose source is open.
OSErr settings_read_manual_crop_rect(Rect* r);
void settings_write_manual_crop_rect();
