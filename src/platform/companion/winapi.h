// The companion library's services for the shell: the debug file, the clock texts,
// file copies, the registry, and the program's own module path.
#pragma once

#include "platform/toolbox/mactypes.h"

// The debug file ("Brixel Debug.txt" in the program's folder). Add appends the text
// as one line; Clear empties the file.
void WINAPI_DebugFile_Add(const char* text);
void WINAPI_DebugFile_Clear();
// Where the debug file lies.
const char* WINAPI_DebugFile_Path();

// Short local time "HH:MM:SS" and date "YYYY-MM-DD" (`out` at least 16 bytes).
void WINAPI_GetTime(char* out);
void WINAPI_GetDate(char* out);

// Copies a file's data. The copy is written beside the destination and renamed into
// place, so a failed copy leaves an existing destination whole. With
// `fail_if_exists` set an existing destination is refused (dupFNErr). Answers 0 or
// a Macintosh file error (fnfErr, dupFNErr, dskFulErr, wrPermErr, ioErr ...).
OSErr WINAPI_CopyFile(const char* from, const char* to, SInt32 fail_if_exists);

// Moves (renames) a file; with `replace` set an existing destination is replaced,
// else refused. 0 or a Macintosh file error.
OSErr WINAPI_MoveFile(const char* from, const char* to, SInt32 replace);

// Removes an empty folder: 0 or a Macintosh file error.
OSErr WINAPI_rmdir(const char* path);

// Reads a 32-bit registry value `name` under `key` (for example
// "Software\Orvalis\Support\"). The registry is an INI file: "Brixel.ini" in the
// program's folder when BRIXEL_HOME is set, else in the user's configuration
// folder. 0 and the value, or -1 (result untouched) when the value is not there or
// is not a number.
SInt32 WINAPI_GetRegistryEntry(const char* key, const char* name, SInt32* result);
// Writes one (used by tests and by whoever sets the switches).
SInt32 WINAPI_SetRegistryEntry(const char* key, const char* name, SInt32 value);
// The INI file's path.
const char* WINAPI_RegistryPath();

// The program's own module path ("<program folder>/brixel"), cut to fit `size`
// bytes with its terminator; answers its length. `instance` is not read.
SInt32 WINAPI_GetModuleFilename(void* instance, char* out, SInt32 size);

// The primary screen's size in pixels (0 x 0 when there is no screen).
void WINAPI_GetScreenSize(SInt32* width, SInt32* height);
