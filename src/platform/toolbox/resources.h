// Resource Manager stand-in: the classic resource-fork layout, kept in a file's
// companion "<path>.#res".
//
// Resources come back as Memory Manager handles, bytes exactly as stored (nothing is
// ever flipped). Updating a fork appends new data and a new map and rewrites the
// 16-byte header last, so an interrupted update leaves the old fork readable; dead
// space is compacted away through a temporary file once it passes half the fork.
// Forks over 16 MiB, and forks whose map or offsets run past their bounds, are
// refused (mapReadErr), never trusted.
#pragma once

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"

// Resource attributes.
enum : SInt16 {
  resSysHeap = 64,
  resPurgeable = 32,
  resLocked = 16,
  resProtected = 8,
  resPreload = 4,
  resChanged = 2,
};

// Resource-file attributes.
enum : SInt16 {
  mapReadOnly = 128,
  mapCompact = 64,
  mapChanged = 32,
};

constexpr long kResForkMaxSize = 16L * 1024 * 1024;

// Opens a file's resource fork; -1 (ResError tells why) on failure. The newly opened
// file becomes the current one. Opening exactly "<program folder>/brixel" opens the
// application's resource file installed beside the executable. A fork already open
// answers its existing reference number.
SInt16 FSpOpenResFile(const FSSpec* spec, SInt8 permission);
// Creates the file when missing and gives it an empty resource fork; dupFNErr when it
// already has a non-empty one.
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode script);
// Writes what changed, then closes; the file's handles are disposed of.
void CloseResFile(SInt16 refNum);
void UseResFile(SInt16 refNum);
SInt16 CurResFile();
OSErr ResError();
// Writes every changed resource and the map of an open file.
void UpdateResFile(SInt16 refNum);
// Resource loading on or off: with it off, Get calls answer empty handles.
void SetResLoad(Boolean load);

// The current file only.
Handle Get1Resource(ResType type, SInt16 id);
Handle Get1NamedResource(ResType type, ConstStr255Param name);
Handle Get1IndResource(ResType type, SInt16 index);
SInt16 Count1Resources(ResType type);
SInt16 Count1Types();
void Get1IndType(ResType* type, SInt16 index);
SInt16 Unique1ID(ResType type);

// The current file and every file opened before it, newest first.
Handle GetResource(ResType type, SInt16 id);
Handle GetNamedResource(ResType type, ConstStr255Param name);
Handle GetIndResource(ResType type, SInt16 index);
SInt16 CountResources(ResType type);
SInt16 UniqueID(ResType type);

// `name` receives at most 255 bytes plus the length byte (a Str255).
void GetResInfo(Handle h, SInt16* id, ResType* type, StringPtr name);
// A null name keeps the current one.
void SetResInfo(Handle h, SInt16 id, ConstStr255Param name);
SInt16 GetResAttrs(Handle h);
void SetResAttrs(Handle h, SInt16 attrs);
SInt16 HomeResFile(Handle h);
long GetResourceSizeOnDisk(Handle h);
long GetMaxResourceSize(Handle h);
void LoadResource(Handle h);

// Adds a handle as a resource of the current file (addResFailed when it already is a
// resource or the type and id are taken); it is written at the next update.
void AddResource(Handle h, ResType type, SInt16 id, ConstStr255Param name);
// Removes it from its file; the handle becomes the caller's.
void RemoveResource(Handle h);
void ChangedResource(Handle h);
// Writes the resource's data and its file's map now, when changed.
void WriteResource(Handle h);
// The handle stays the caller's; the resource stays in the file.
void DetachResource(Handle h);
// Disposes of the handle; the resource stays in the file (unchanged data is lost).
void ReleaseResource(Handle h);

// For tests: when set, an update stops the process (_exit) after the new data and map
// are on disk but before the header is rewritten.
void res_test_exit_before_header(bool on);
