#include "shell/util/folder.h"

#include "platform/toolbox/macerrors.h"

OSErr folder_find_or_create(const char*, FSSpec*) { return -999; }
OSErr folder_walk(SInt16, SInt32, ConstStr255Param, UInt16, folder_walk_proc, void*) { return paramErr; }
OSErr folder_walk_fsspec(const FSSpec*, UInt16, folder_walk_proc, void*) { return paramErr; }
void folder_match_callback(CInfoPBRec*, UInt8*, void*) {}
OSErr folder_find(SInt16, OSType, Boolean, SInt16* out_volume, SInt32*) { return noErr; }
OSErr folder_create(SInt16, SInt32, ConstStr255Param, SInt32*) { return -1; }
OSErr folder_create_fsspec(const FSSpec*, SInt32*) { return -1; }
