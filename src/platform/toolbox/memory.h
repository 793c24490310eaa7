// Memory Manager stand-in: relocatable handles and non-relocatable pointers.
//
// A handle points at a master pointer; the block behind it may move when the
// handle is resized. Locking is recorded (HGetState answers it) but blocks never
// move while locked, since resizing a locked handle fails as on the real system.
#pragma once

#include "platform/toolbox/mactypes.h"

Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
void HLock(Handle h);
void HUnlock(Handle h);
SInt8 HGetState(Handle h);
void HSetState(Handle h, SInt8 flags);
void HNoPurge(Handle h);
OSErr HandToHand(Handle* theHndl);
OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size);
OSErr PtrAndHand(const void* ptr, Handle hndl, long size);
OSErr HandAndHand(Handle aHndl, Handle bHndl);

Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
Size GetPtrSize(Ptr p);

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount);
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);

// The result of the last Memory Manager call.
OSErr MemError();

// Free memory the program may still allocate, in bytes (bounded to 31 bits as the
// program's callers expect).
long FreeMem();
long MaxBlock();

// Bit 7 of HGetState's answer: the handle is locked.
constexpr SInt8 kHandleLockedMask = SInt8(0x80);
