#include "shell/util/webtext.h"

#include <cstdio>

#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "shell/report.h"

std::string webtext_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string webtext_url_segment(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

OSErr webtext_write_file(const std::string& path, const std::string& text, OSType creator, OSType type) {
  FSSpec spec{};
  if (!fspath_set(&spec, path)) {
    report_error_res(bdNamErr, 9015);
    return kErrAlreadyReported;
  }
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
