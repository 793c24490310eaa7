/*
 * Writes a text file through the File Manager in one chain: resolve the path, delete an old file,
 * create, open, write, close. A failing step reports its own error and ends the chain.
 */
#include "shell/util/webtext.h"

#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "shell/report.h"

OSErr webtext_write_file(const std::string& path, const std::string& text, OSType creator, OSType type) {
  FSSpec spec{};
  if (!fspath_set(&spec, path)) {
    report_error_res(bdNamErr, 9015);
    return kErrAlreadyReported;
  }
  // The result is ignored because having no old file is normal; a file that could not be deleted
  // makes the create fail instead.
  FSpDelete(&spec);
  if (OSErr err = FSpCreate(&spec, creator, type, smSystemScript)) {
    report_error_res(err, 9015);
    return kErrAlreadyReported;
  }
  SInt16 ref = 0;
  if (OSErr err = FSpOpenDF(&spec, fsRdWrPerm, &ref)) {
    report_error_res(err, 9016);
    return kErrAlreadyReported;
  }
  long count = long(text.size());
  if (OSErr err = FSWrite(ref, &count, text.data())) {
    // Closed first, so that the failed write does not leave the file open.
    FSClose(ref);
    report_error_res(err, 9017);
    return kErrAlreadyReported;
  }
  if (OSErr err = FSClose(ref)) {
    report_error_res(err, 9017);
    return err;
  }
  return noErr;
}
