#include "platform/toolbox/files.h"

#include "platform/toolbox/macerrors.h"

// Placeholder bodies until the stand-in is filled in.
OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec) { return ioErr; }
OSErr NativePathNameToFSSpec(const char* path, FSSpec* spec, long flags) { return ioErr; }
OSErr FSSpecToNativePathName(const FSSpec* spec, char* path, UInt16 bufferSize, long flags) { return ioErr; }
OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode script) { return ioErr; }
OSErr FSpDelete(const FSSpec* spec) { return ioErr; }
OSErr FSpRename(const FSSpec* spec, ConstStr255Param newName) { return ioErr; }
OSErr FSpCatMove(const FSSpec* source, const FSSpec* dest) { return ioErr; }
OSErr FSpExchangeFiles(const FSSpec* source, const FSSpec* dest) { return ioErr; }
OSErr FSpDirCreate(const FSSpec* spec, ScriptCode script, SInt32* createdDirID) { return ioErr; }
OSErr FSpGetFInfo(const FSSpec* spec, FInfo* info) { return ioErr; }
OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* info) { return ioErr; }
OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum) { return ioErr; }
OSErr FSpOpenRF(const FSSpec* spec, SInt8 permission, SInt16* refNum) { return ioErr; }
OSErr FSRead(SInt16 refNum, long* count, void* buffPtr) { return ioErr; }
OSErr FSWrite(SInt16 refNum, long* count, const void* buffPtr) { return ioErr; }
OSErr FSClose(SInt16 refNum) { return ioErr; }
OSErr GetEOF(SInt16 refNum, long* logEOF) { return ioErr; }
OSErr SetEOF(SInt16 refNum, long logEOF) { return ioErr; }
OSErr GetFPos(SInt16 refNum, long* filePos) { return ioErr; }
OSErr SetFPos(SInt16 refNum, SInt16 posMode, long posOff) { return ioErr; }
OSErr FSFlush(SInt16 refNum) { return ioErr; }
OSErr PBGetCatInfoSync(CInfoPBPtr pb) { return ioErr; }
OSErr files_copy(const FSSpec* source, const FSSpec* dest) { return ioErr; }
SInt32 files_dir_id_of(const std::string& folder) { return -1; }
bool files_dir_path_of(SInt32 dirID, std::string* folder) { return false; }
bool files_spec_path(const FSSpec* spec, std::string* path) { return false; }
OSErr files_list_folder(const std::string& path, std::vector<files_entry>* out,
                        bool with_invisible) { return ioErr; }
bool files_is_invisible(const std::string& path) { return false; }
OSType files_type_from_extension(const std::string& path) { return 0x3F3F3F3F; }
OSErr files_errno_to_oserr(int err) { return ioErr; }
