// The writer's file operations carried out by the File Manager.
#include <cstdint>

#include "backends/avi/riff.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"

namespace {

// Passes each operation to its File Manager call and converts between that API's `long` counts and
// the writer's 32-bit ones. It holds no state, as the open file is identified by the reference
// number the writer keeps.
class file_manager_file : public riff_file {
 public:
  OSErr exists(const FSSpec& spec) override {
    // The call needs somewhere to put the Finder information, but just the result code is used.
    FInfo info;
    return FSpGetFInfo(&spec, &info);
  }
  OSErr remove(const FSSpec& spec) override { return FSpDelete(&spec); }
  OSErr create(const FSSpec& spec, OSType creator, OSType type) override {
    return FSpCreate(&spec, creator, type, smSystemScript);
  }
  OSErr open(const FSSpec& spec, int16_t* ref) override { return FSpOpenDF(&spec, fsRdWrPerm, ref); }
  OSErr get_pos(int16_t ref, int32_t* pos) override {
    long p = 0;
    OSErr err = GetFPos(ref, &p);
    // Where `long` is wider than 32 bits, a larger position is reported as an error instead of
    // being cut to a wrong offset.
    if (err == noErr && p > INT32_MAX) return posErr;
    *pos = int32_t(p);
    return err;
  }
  OSErr set_pos(int16_t ref, int16_t mode, int32_t offset) override {
    return SetFPos(ref, mode, offset);
  }
  OSErr get_eof(int16_t ref, int32_t* length) override {
    long n = 0;
    OSErr err = GetEOF(ref, &n);
    *length = int32_t(n);
    return err;
  }
  OSErr set_eof(int16_t ref, int32_t length) override { return SetEOF(ref, length); }
  OSErr write(int16_t ref, int32_t* count, const void* bytes) override {
    // The count goes in as the bytes wanted and comes back as the bytes written, which is how the
    // writer notices a short write.
    long n = *count;
    OSErr err = FSWrite(ref, &n, bytes);
    *count = int32_t(n);
    return err;
  }
  OSErr close(int16_t ref) override { return FSClose(ref); }
};

}  // namespace

riff_file& riff_file_manager() {
  // Made on the first call and shared by the writers that were given no file of their own.
  static file_manager_file fm;
  return fm;
}
