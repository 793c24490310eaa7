// Resource helpers acting on the current resource file, and the Resource Manager's
// calls with zero-terminated names.
#pragma once

#include <cstddef>

#include "platform/toolbox/mactypes.h"

// Remove a resource and dispose of its handle: the lookup's error, -1 when there is
// no such resource, else the removal's error.
OSErr res_remove_named(ResType type, const char* name);
OSErr res_remove_by_id(ResType type, SInt16 id);
// Removes resources of the type until none is left or an error occurs.
void res_remove_all_of_type(ResType type);

// Adds `handle` as a resource, writes it, and detaches it so that the handle stays
// the caller's: 0 or the error of the adding or the writing.
OSErr res_add_and_write(Handle handle, ResType type, SInt16 id, const char* name);

// True when the current resource file holds a resource of the type and id under
// `name` with exactly `size` bytes of `data`: writing it again would change nothing.
bool res_holds(ResType type, SInt16 id, const char* name, const void* data, size_t size);

void res_add_cstr(Handle handle, ResType type, SInt16 id, const char* name);
Handle res_get_named_cstr(ResType type, const char* name);
void res_set_info_cstr(Handle handle, SInt16 id, const char* name);
// Clears `name` (256 bytes) first.
void res_get_info_cstr(Handle handle, SInt16* id, ResType* type, char* name);

// String `index` (from 1) of the 'STR#' list `id`, zero-terminated ("" when absent).
void res_get_ind_string(char* out, SInt16 id, SInt16 index);
