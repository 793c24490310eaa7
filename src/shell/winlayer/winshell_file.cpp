/*
 * Converts length-prefixed paths to C strings, 255 characters and a terminator at most, and
 * returns the native call's result unchanged.
 */
#include "shell/winlayer/winshell_file.h"

#include "platform/companion/winapi.h"
#include "shell/util/pstr.h"

OSErr winshell_move_file(ConstStr255Param from, ConstStr255Param to, SInt32 replace) {
  char a[256], b[256];
  pstr_get(from, a);
  pstr_get(to, b);
  return WINAPI_MoveFile(a, b, replace);
}

OSErr winshell_remove_folder(ConstStr255Param path) {
  char p[256];
  pstr_get(path, p);
  return WINAPI_rmdir(p);
}
