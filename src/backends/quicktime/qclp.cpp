/*
 * Works out one codec flavour and flag from the setting and the QuickTime version, lays the atoms
 * out in a local 32-byte array and copies that into a new handle.
 */
#include "backends/quicktime/qclp.h"

#include "platform/bytes.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_record.h"

namespace {

// Variable half rate is a flag of the flavour only from QuickTime 4 on.
constexpr uint32_t kQclpVariableHalfRate = 0x100;

bool quicktime_4_or_later() {
  SInt32 version = 0;
  // The major version sits in the top byte; a failed Gestalt call counts as older than 4.
  return Gestalt(gestaltQuickTime, &version) == noErr && UInt32(version) >= 0x04000000;
}

}  // namespace

OSErr qclp_make_settings_atom(const setting_record& setting, Handle* container) {
  if (*container) {
    DisposeHandle(*container);
    *container = nullptr;
  }
  const bool half = setting.qclp_rate() == 1;
  const bool variable = setting.qclp_variable() != 0;
  OSType flavour;
  uint32_t flag = 0;
  // Before QuickTime 4 the variable choice has no effect.
  if (!quicktime_4_or_later()) {
    flavour = half ? FOUR_CC("Hclp") : FOUR_CC("Fclp");
  } else if (half) {
    flavour = FOUR_CC("Hclp");
    flag = variable ? kQclpVariableHalfRate : 0;
  } else {
    flavour = variable ? FOUR_CC("Qclv") : FOUR_CC("Fclp");
  }

  uint8_t atoms[kQclpContainerSize];
  bytes_put_u32be(atoms + 0, 12);
  bytes_put_u32be(atoms + 4, FOUR_CC("frma"));
  bytes_put_u32be(atoms + 8, FOUR_CC("Qclp"));
  // These 20 bytes are an 8-byte header plus the nested 12-byte flavour atom; with the 12 of
  // 'frma' they make 32.
  bytes_put_u32be(atoms + 12, 20);
  bytes_put_u32be(atoms + 16, FOUR_CC("Qclp"));
  bytes_put_u32be(atoms + 20, 12);
  bytes_put_u32be(atoms + 24, flavour);
  bytes_put_u32le(atoms + 28, flag);
  return PtrToHand(atoms, container, kQclpContainerSize);
}
