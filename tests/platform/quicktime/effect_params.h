// An effect's parameter container as a setting stores it: the effect type and
// "key=value" options.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/effects.h"

inline Handle params(OSType type, const std::vector<std::string>& options) {
  QTAtomContainer c = nullptr;
  EXPECT_EQ(QTNewAtomContainer(&c), noErr);
  uint8_t what[4];
  bytes_put_u32be(what, type);
  QTInsertChild(c, kParentAtomIsContainer, kParameterWhatName, 1, 0, 4, what, nullptr);
  QTAtomID id = 1;
  for (const std::string& kv : options)
    QTInsertChild(c, kParentAtomIsContainer, kEffectParameterName, id++, 0, int32_t(kv.size()), kv.data(), nullptr);
  return c;
}
