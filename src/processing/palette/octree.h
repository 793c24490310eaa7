// The octree quantizer, the other classic method of the quantizer's switch. Like
// median cut it is never selected by the driver's start.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"

void octree_reset();
OSErr octree_start(SInt16 colors, SInt16 method_arg);
OSErr octree_examine(GWorldPtr frame);
OSErr octree_finish(CTabHandle* table);
OSErr octree_suspend(Handle* state);
OSErr octree_resume(Handle state);
bool octree_running();
