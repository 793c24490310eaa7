#include "shell/util/res.h"

OSErr res_remove_named(ResType, const char*) { return -1; }
OSErr res_remove_by_id(ResType, SInt16) { return -1; }
void res_remove_all_of_type(ResType) {}
OSErr res_add_and_write(Handle, ResType, SInt16, const char*) { return -1; }
void res_add_cstr(Handle, ResType, SInt16, const char*) {}
Handle res_get_named_cstr(ResType, const char*) { return nullptr; }
void res_set_info_cstr(Handle, SInt16, const char*) {}
void res_get_info_cstr(Handle, SInt16*, ResType*, char* name) { name[0] = 0; }
void res_get_ind_string(char* out, SInt16, SInt16) { out[0] = 0; }
