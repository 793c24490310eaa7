// File moves and folder removal through the native layer.
#pragma once

#include "platform/toolbox/mactypes.h"

// Moves a file (its resource fork with it) from one length-prefixed path to the
// other; with `replace` set an existing destination is replaced. 0 or the error.
OSErr winshell_move_file(ConstStr255Param from, ConstStr255Param to, SInt32 replace);

// Removes an empty folder: 0 or the error.
OSErr winshell_remove_folder(ConstStr255Param path);
