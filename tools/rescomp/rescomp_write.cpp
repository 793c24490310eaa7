/*
 * Writes a list of resources out as a resource fork file that reaches its final name only after it
 * has been built in full. The path is checked first and a scratch name is made from it and the
 * process id. build then creates the scratch file's fork through the Resource Manager and fills
 * it, and a rename moves that fork over the output. The first failure ends the work with false and
 * a message in *error.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "rescomp.h"

namespace {

// The program's creator code ("Brx" and the byte 0xA8) and the type of a resource file.
constexpr OSType kCreator = (FOUR_CC("Brx ") & 0xFFFFFF00u) | 0xA8u;
constexpr OSType kFileType = FOUR_CC("rsrc");

// A Pascal string keeps its length in the first byte, so a name longer than 255 bytes is cut to
// fit.
void to_pstring(const std::string& s, Str255 out) {
  size_t n = s.size() > 255 ? 255 : s.size();
  out[0] = uint8_t(n);
  std::memcpy(out + 1, s.data(), n);
}

std::string oserr_text(const char* what, OSErr err) {
  return std::string(what) + " failed (error " + std::to_string(err) + ")";
}

// Builds the fork of `spec` from nothing; false with a message on the first failure.
bool build(const FSSpec& spec, const std::vector<rescomp_resource>& all, std::string* error) {
  FSpCreateResFile(&spec, kCreator, kFileType, smSystemScript);
  if (OSErr err = ResError(); err != noErr) {
    *error = oserr_text("creating the resource file", err);
    return false;
  }
  SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
  if (ref == -1) {
    *error = oserr_text("opening the resource file", ResError());
    return false;
  }
  for (const rescomp_resource& r : all) {
    Handle h = NewHandle(Size(r.data.size()));
    if (!h) {
      *error = r.where + ": out of memory";
      CloseResFile(ref);
      return false;
    }
    // An empty vector may return a null data pointer, so the copy is skipped for a resource of no
    // bytes.
    if (!r.data.empty()) std::memcpy(*h, r.data.data(), r.data.size());
    Str255 name;
    to_pstring(r.name, name);
    AddResource(h, r.type, r.id, name);
    OSErr err = ResError();
    if (err == noErr && r.attrs) {
      // SetResAttrs replaces the whole attribute set, including the changed mark left by
      // AddResource. Without resChanged, UpdateResFile would pass the resource over.
      SetResAttrs(h, SInt16(r.attrs | resChanged));
      err = ResError();
    }
    if (err != noErr) {
      *error = r.where + ": " + oserr_text("adding the resource", err);
      CloseResFile(ref);
      return false;
    }
  }
  UpdateResFile(ref);
  // ResError reports on the latest call, so the update's result is taken before the close
  // overwrites it.
  OSErr err = ResError();
  CloseResFile(ref);
  if (err == noErr) err = ResError();
  if (err != noErr) {
    *error = oserr_text("writing the resource file", err);
    return false;
  }
  return true;
}

}  // namespace

bool rescomp_write(const std::string& fork_path, const std::vector<rescomp_resource>& all,
                   std::string* error) {
  if (!fspath_is_companion(fork_path)) {
    *error = "the output must be a resource fork file whose name ends in .#res: " + fork_path;
    return false;
  }
  // The fork is built as the companion of a scratch file beside the output, then
  // moved over the output in one rename.
  std::string scratch = fork_path.substr(0, fork_path.size() - 5) + ".rescomp-" +
                        std::to_string(getpid());
  FSSpec spec{};
  if (!fspath_set(&spec, scratch)) {
    *error = "the output path is longer than 255 bytes: " + fork_path;
    return false;
  }
  bool ok = build(spec, all, error);
  // For out/App.#res in process 42 the scratch file is out/App.rescomp-42, in the same folder, so
  // the rename stays within one file system.
  std::string built = fspath_companion(scratch);
  if (ok && std::rename(built.c_str(), fork_path.c_str()) != 0) {
    *error = "cannot move the resource file into place: " + fork_path + ": " + std::strerror(errno);
    ok = false;
  }
  // After a successful rename the built name no longer exists and this removes nothing; after a
  // failure it clears the partial fork.
  std::remove(built.c_str());
  std::remove(scratch.c_str());
  return ok;
}
