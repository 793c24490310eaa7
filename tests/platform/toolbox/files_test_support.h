// Helpers shared by the File Manager and Resource Manager suites.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"

// A length-prefixed copy of a text, usable wherever a Str255 parameter is wanted.
struct pstr {
  Str255 s;
  explicit pstr(const std::string& t) {
    s[0] = uint8_t(t.size());
    std::memcpy(s + 1, t.data(), t.size());
  }
  operator const unsigned char*() const { return s; }
};

// The FSSpec of a path that exists or may be created.
inline FSSpec spec_of(const std::string& path) {
  FSSpec spec{};
  OSErr err = NativePathNameToFSSpec(path.c_str(), &spec, 0);
  EXPECT_TRUE(err == noErr || err == fnfErr) << path << " " << err;
  return spec;
}
