#include "shell/util/file.h"

#include "platform/toolbox/macerrors.h"

OSErr file_unique_temp_spec(const FSSpec*, FSSpec*) { return ioErr; }
OSErr file_create_exclusive(const FSSpec*) { return ioErr; }
OSErr copy_file(const FSSpec*, const FSSpec*) { return ioErr; }
void file_clear_resource_fork(const FSSpec*) {}
void file_name_strip_ext(char*) {}
void file_name_add_suffix(char*, const char*, const char*, SInt16) {}
OSErr file_rename(const FSSpec*, ConstStr255Param) { return ioErr; }
OSErr file_flush_volume(SInt16) { return noErr; }
OSErr file_get_dir_id(const FSSpec*, SInt32*, UInt8*) { return ioErr; }
OSErr file_exchange(const FSSpec*, const FSSpec*) { return ioErr; }
OSErr file_get_volume_info(SInt16, StringPtr name, UInt64* free_bytes) { return ioErr; }
OSErr file_move_fsspec(const FSSpec*, const FSSpec*) { return ioErr; }
Boolean file_name_is_res_fork(ConstStr255Param) { return false; }
bool file_fsspec_equal(const FSSpec*, const FSSpec*) { return false; }
OSErr file_changed_notify(SInt16, SInt32, ConstStr255Param) { return noErr; }
OSErr file_changed_notify_spec(const FSSpec*) { return noErr; }
