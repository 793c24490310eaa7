// File helpers over the File Manager: temporary names, copies with the resource
// fork, renames and exchanges, and the name rules for file names.
#pragma once

#include "platform/toolbox/mactypes.h"

// Makes an alias record of the target (relative to `from` when given); -1 when the
// target's name is empty.
OSErr file_new_alias(const FSSpec* from, const FSSpec* target, Handle* alias);

// A name beside `source` (in the temporary-items folder of its volume when there is
// one) that no file has: the last character of the name is replaced by the next
// character codes in turn. 0, or dupFNErr when all 255 candidates exist. The name
// is only free when asked: a caller that makes the file creates it exclusively
// (file_create_exclusive) and asks again when that fails with dupFNErr.
OSErr file_unique_temp_spec(const FSSpec* source, FSSpec* out);

// Creates an empty file that must not exist yet (O_EXCL): 0, dupFNErr when a file
// of that name exists, or another file error.
OSErr file_create_exclusive(const FSSpec* spec);

// file_unique_temp_spec and file_create_exclusive together, asking again when another
// process took the name in between: the new empty file's spec, or the error.
OSErr file_make_unique_temp(const FSSpec* source, FSSpec* out);

// Copies the data file, then its resource fork (a destination's old fork is removed
// when the source has none). Answers the data copy's error; the fork copy's failure
// is ignored.
OSErr copy_file(const FSSpec* source, const FSSpec* destination);

// Empties the file's resource fork; any error leaves the file unchanged.
void file_clear_resource_fork(const FSSpec* spec);

// Cuts the name at the rightmost '.' among its last four characters; names shorter
// than 5 characters are left alone.
void file_name_strip_ext(char* name);

// Appends `suffix` (and `extension` when the name ends with it or is short), cutting
// the name and inserting ".." so that the result is at most `maximum` characters.
// The buffer holds maximum + 1 bytes; maximum >= strlen(suffix) + strlen(extension) + 2.
void file_name_add_suffix(char* name, const char* suffix, const char* extension, SInt16 maximum);

// The platform's rename within the file's folder; its answer.
OSErr file_rename(const FSSpec* spec, ConstStr255Param new_name);

// Nothing to flush on this platform; 0.
OSErr file_flush_volume(SInt16 volume);

// For a folder its own id, for a file its parent's; the catalog call's error.
OSErr file_get_dir_id(const FSSpec* spec, SInt32* id, UInt8* is_folder);

// Exchanges the contents (data and resource forks) of two files; on failure
// neither file changes.
OSErr file_exchange(const FSSpec* a, const FSSpec* b);

// The name (length-prefixed, 256 bytes: the mount point's last part), the free
// space in bytes and the block size of a volume. Every file lies on the one volume
// kFilesVolume; its figures are those of the file system that holds the program's
// folder (file_get_volume_info_spec answers for a given file's folder). Outputs may
// be null. On failure they are cleared and the error answered (nsvErr for an
// unknown volume).
OSErr file_get_volume_info(SInt16 volume, StringPtr name, UInt64* free_bytes, UInt32* block_size);
OSErr file_get_volume_info_spec(const FSSpec* spec, StringPtr name, UInt64* free_bytes,
                                UInt32* block_size);

// Renames the file from one native path to the other (fork companion included);
// its answer.
OSErr file_move_fsspec(const FSSpec* from, const FSSpec* to);

// True when the name has more than four characters and ends with "#res" in any case.
Boolean file_name_is_res_fork(ConstStr255Param name);

// Same volume, same parent folder id and equal names.
bool file_fsspec_equal(const FSSpec* a, const FSSpec* b);

// Announcing a changed file or folder to the system: nothing to do here; 0.
OSErr file_changed_notify(SInt16 volume, SInt32 folder_id, ConstStr255Param name);
OSErr file_changed_notify_spec(const FSSpec* spec);
