#include "platform/toolbox/resources.h"

#include "platform/toolbox/macerrors.h"

// Placeholder bodies until the stand-in is filled in.
SInt16 FSpOpenResFile(const FSSpec* spec, SInt8 permission) { return -1; }
void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode script) {}
void CloseResFile(SInt16 refNum) {}
void UseResFile(SInt16 refNum) {}
SInt16 CurResFile() { return -1; }
OSErr ResError() { return ioErr; }
void UpdateResFile(SInt16 refNum) {}
void SetResLoad(Boolean load) {}
Handle Get1Resource(ResType type, SInt16 id) { return nullptr; }
Handle Get1NamedResource(ResType type, ConstStr255Param name) { return nullptr; }
Handle Get1IndResource(ResType type, SInt16 index) { return nullptr; }
SInt16 Count1Resources(ResType type) { return 0; }
SInt16 Count1Types() { return 0; }
void Get1IndType(ResType* type, SInt16 index) {}
SInt16 Unique1ID(ResType type) { return -1; }
Handle GetResource(ResType type, SInt16 id) { return nullptr; }
Handle GetNamedResource(ResType type, ConstStr255Param name) { return nullptr; }
Handle GetIndResource(ResType type, SInt16 index) { return nullptr; }
SInt16 CountResources(ResType type) { return 0; }
SInt16 UniqueID(ResType type) { return -1; }
void GetResInfo(Handle h, SInt16* id, ResType* type, StringPtr name) {}
void SetResInfo(Handle h, SInt16 id, ConstStr255Param name) {}
SInt16 GetResAttrs(Handle h) { return 0; }
void SetResAttrs(Handle h, SInt16 attrs) {}
SInt16 HomeResFile(Handle h) { return -1; }
long GetResourceSizeOnDisk(Handle h) { return -1; }
long GetMaxResourceSize(Handle h) { return -1; }
void LoadResource(Handle h) {}
void AddResource(Handle h, ResType type, SInt16 id, ConstStr255Param name) {}
void RemoveResource(Handle h) {}
void ChangedResource(Handle h) {}
void WriteResource(Handle h) {}
void DetachResource(Handle h) {}
void ReleaseResource(Handle h) {}
void res_test_exit_before_header(bool on) {}
