// File Manager stand-in over POSIX files and folders.
//
// An FSSpec's name holds the absolute path; a leaf name with a folder id resolves
// through the directory-id table. A file's resource fork lives in its companion
// "<path>.#res": every rename, move, exchange and delete here does the same to it,
// creating a file removes an orphan companion first, and a fork emptied to nothing
// removes its companion. Companions and dot-files answer as invisible.
#pragma once

#include <string>
#include <vector>

#include "platform/toolbox/mactypes.h"

using ScriptCode = SInt16;
constexpr ScriptCode smSystemScript = -1;

// Open permissions.
enum : SInt8 {
  fsCurPerm = 0,
  fsRdPerm = 1,
  fsWrPerm = 2,
  fsRdWrPerm = 3,
  fsRdWrShPerm = 4,
};

// Position modes of SetFPos (and FSRead/FSWrite at the mark).
enum : SInt16 {
  fsAtMark = 0,
  fsFromStart = 1,
  fsFromLEOF = 2,
  fsFromMark = 3,
};

// The volume every file lies on, and the folder id of "/".
constexpr SInt16 kFilesVolume = -1;
constexpr SInt32 fsRtParID = 1;
constexpr SInt32 fsRtDirID = 2;

// Finder flags.
constexpr UInt16 kIsInvisible = 0x4000;

struct FInfo {
  OSType fdType;
  OSType fdCreator;
  UInt16 fdFlags;
  Point fdLocation;
  SInt16 fdFldr;
};

// Catalog attribute bits (ioFlAttrib).
constexpr SInt8 kioFlAttribLockedMask = 0x01;
constexpr SInt8 kioFlAttribDirMask = 0x10;

// Catalog information of one file or folder.
//  In:  ioNamePtr (may be null when ioFDirIndex != 0), ioVRefNum, ioDirID, ioFDirIndex:
//       0 the item named by ioNamePtr in folder ioDirID (a full path needs no folder);
//       n > 0 the n-th visible entry of folder ioDirID (its full path is written to
//       ioNamePtr when given, a 256-byte buffer); < 0 the folder ioDirID itself.
//  Out: ioFlAttrib (kioFlAttribDirMask for a folder), ioDirID (a folder's own id),
//       ioDrParID (the parent folder's id), ioFlFndrInfo, fork lengths, dates
//       (seconds since 1904), ioDrNmFls (a folder's visible entries).
struct CInfoPBRec {
  StringPtr ioNamePtr;
  SInt16 ioVRefNum;
  OSErr ioResult;
  SInt16 ioFDirIndex;
  SInt8 ioFlAttrib;
  SInt32 ioDirID;
  SInt32 ioDrParID;
  FInfo ioFlFndrInfo;
  SInt32 ioFlLgLen;
  SInt32 ioFlRLgLen;
  UInt32 ioFlCrDat;
  UInt32 ioFlMdDat;
  UInt16 ioDrNmFls;
};
using CInfoPBPtr = CInfoPBRec*;

// Makes a spec for (volume, folder id, name). A name that begins with '/' is a full
// path; otherwise it is taken within the folder dirID (0: the default folder, which
// is the program folder). The FSSpec is filled and fnfErr answered when the item does
// not exist; dirNFErr when its folder does not; bdNamErr (spec untouched) for a path
// over 255 bytes.
OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec);

// A native path to a spec (same answers as FSMakeFSSpec; a relative path is taken in
// the working folder), and back (paramErr when the
// buffer is too small; the text is always terminated).
OSErr NativePathNameToFSSpec(const char* path, FSSpec* spec, long flags);
OSErr FSSpecToNativePathName(const FSSpec* spec, char* path, UInt16 bufferSize, long flags);

OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode script);
OSErr FSpDelete(const FSSpec* spec);
// Renames within the same folder; newName is a leaf (a full path is also taken).
OSErr FSpRename(const FSSpec* spec, ConstStr255Param newName);
// Moves a file or folder into the folder `dest` names.
OSErr FSpCatMove(const FSSpec* source, const FSSpec* dest);
OSErr FSpExchangeFiles(const FSSpec* source, const FSSpec* dest);
OSErr FSpDirCreate(const FSSpec* spec, ScriptCode script, SInt32* createdDirID);

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* info);
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* info);

OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum);
OSErr FSpOpenRF(const FSSpec* spec, SInt8 permission, SInt16* refNum);
OSErr FSRead(SInt16 refNum, long* count, void* buffPtr);
OSErr FSWrite(SInt16 refNum, long* count, const void* buffPtr);
OSErr FSClose(SInt16 refNum);
OSErr GetEOF(SInt16 refNum, long* logEOF);
OSErr SetEOF(SInt16 refNum, long logEOF);
OSErr GetFPos(SInt16 refNum, long* filePos);
OSErr SetFPos(SInt16 refNum, SInt16 posMode, long posOff);
// Data already written reaches the disk.
OSErr FSFlush(SInt16 refNum);

OSErr PBGetCatInfoSync(CInfoPBPtr pb);

// Copies a file with its resource fork (dupFNErr when the destination exists).
OSErr files_copy(const FSSpec* source, const FSSpec* dest);

// The directory-id table: stable ids for absolute folders for the life of the run.
SInt32 files_dir_id_of(const std::string& folder);
// False when the id was never handed out.
bool files_dir_path_of(SInt32 dirID, std::string* folder);

// The path a spec names: its full path, or its leaf in folder parID. dirNFErr for an
// unknown folder id, bdNamErr for an empty name or a path over 255 bytes. Every FSp
// call answers the same for such a spec.
OSErr files_spec_path(const FSSpec* spec, std::string* path);

// One entry of a folder listing.
struct files_entry {
  std::string name;  // leaf
  bool is_folder;
  bool invisible;    // a dot-file or a resource-fork companion
};

// Lists a folder, sorted by name. `path` is a folder, or a folder followed by the
// search patterns "/*" or "/*.*", which mean the same. Invisible entries are left
// out unless asked for; "." and ".." never appear. fnfErr/dirNFErr when the folder
// is missing.
OSErr files_list_folder(const std::string& path, std::vector<files_entry>* out,
                        bool with_invisible = false);
// The folder such a path names, without its search pattern.
std::string files_pattern_folder(const std::string& path);

// True for names that answer as invisible (dot-files and companions).
bool files_is_invisible(const std::string& path);

// The type a file without its own answers, from its extension ('????' when unknown).
OSType files_type_from_extension(const std::string& path);

// The error of the last POSIX call, as a File Manager code.
OSErr files_errno_to_oserr(int err);
