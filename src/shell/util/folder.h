// Folders beside the program, folder walks, and the folder calls the program makes
// of the Toolbox.
#pragma once

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"

// The folder `name` beside the program: 0 when it exists (spec names it, aliases
// resolved), -10000 when it was just created, -999 after a reported error; an error
// of the process information is answered unchanged without a report.
constexpr OSErr kFolderCreated = -10000;
OSErr folder_find_or_create(const char* name, FSSpec* out);

// Called for every entry of a walk with the entry's catalog record (ioNamePtr holds
// the entry's full path, ioFlAttrib 0x10 for a folder), the abort flag (set nonzero
// to end the walk) and the caller's data.
using folder_walk_proc = void (*)(CInfoPBRec* entry, UInt8* abort, void* user_data);

// Walks the folder and its sub-folders (entering at most depth_limit levels; 0 for
// no limit). paramErr for a null callback, dirNFErr when the item is no folder, the
// catalog call's error, else 0.
OSErr folder_walk(SInt16 volume, SInt32 folder_id, ConstStr255Param name, UInt16 depth_limit,
                  folder_walk_proc callback, void* user_data);
OSErr folder_walk_fsspec(const FSSpec* spec, UInt16 depth_limit, folder_walk_proc callback,
                         void* user_data);

// User data of folder_match_callback.
struct folder_match {
  FSSpec found;           // the folder found (full path, parent id 0)
  ConstStringPtr wanted;  // the wanted folder name (length-prefixed)
  UInt8 is_found;
};
// Recognises a folder whose name or last path part equals the wanted name; a later
// match replaces an earlier one.
void folder_match_callback(CInfoPBRec* entry, UInt8* abort, void* match);

// The Toolbox's folder finder: the default volume; the directory is left as set; 0.
OSErr folder_find(SInt16 volume, OSType folder_type, Boolean create, SInt16* out_volume,
                  SInt32* out_directory);

// Makes the FSSpec, and on success or fnfErr creates the folder: 0, -1 when creating
// failed, or the FSSpec's error. The out id is not set.
OSErr folder_create(SInt16 volume, SInt32 directory, ConstStr255Param name, SInt32* out_id);
OSErr folder_create_fsspec(const FSSpec* spec, SInt32* out_id);
// The same; callers that pass a script code (it is not read).
OSErr folder_create_fsspec(const FSSpec* spec, ScriptCode script, SInt32* out_id);
