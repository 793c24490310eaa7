// Colour icons read from 'cicn' resources by byte offset (little-endian fields).
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

namespace {

// Loads colour icons from resources, draws them and frees them. GetCIcon copies the resource,
// checks the sizes in its 82-byte header, then reads the mask, bitmap, colour table and pixels in
// that order. The icon is built in a local and moves into a handle once complete, so a failure at
// any step frees what was read and returns null. The handle then owns those buffers until
// DisposeCIcon.
constexpr size_t kHeader = 82;

Rect rect_le(const uint8_t* p) {
  return Rect{int16_t(bytes_get_u16le(p)), int16_t(bytes_get_u16le(p + 2)),
              int16_t(bytes_get_u16le(p + 4)), int16_t(bytes_get_u16le(p + 6))};
}

// A length of zero succeeds with a null buffer, which is how an absent mask or bitmap is
// represented. If the read fails, out still holds the block, so the caller must free it.
bool take(bytes_reader& in, size_t n, Ptr* out) {
  *out = nullptr;
  if (n == 0) return true;
  *out = static_cast<Ptr>(std::malloc(n));
  return *out && in.bytes(*out, n);
}

// Also used on half-built icons: they start zeroed, and std::free accepts null for buffers not yet
// read. The handle itself is left to the caller.
void free_icon(CIcon* icon) {
  std::free(icon->iconPMap.baseAddr);
  std::free(icon->iconMask.baseAddr);
  std::free(icon->iconBMap.baseAddr);
  DisposeCTable(icon->iconPMap.pmTable);
}

}  // namespace

CIconHandle GetCIcon(int16_t iconID) {
  Handle res = GetResource(FOUR_CC("cicn"), iconID);
  if (!res) return nullptr;
  Size size = GetHandleSize(res);
  // The copy has to come before ReleaseResource, after which the resource's memory must not be
  // read.
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(*res), reinterpret_cast<uint8_t*>(*res) + size);
  ReleaseResource(res);
  if (bytes.size() < kHeader) return nullptr;
  const uint8_t* b = bytes.data();

  CIcon icon{};
  PixMap& pm = icon.iconPMap;
  pm.rowBytes = int16_t(bytes_get_u16le(b + 4));
  pm.bounds = rect_le(b + 6);
  pm.pixelType = int16_t(bytes_get_u16le(b + 30));
  pm.pixelSize = int16_t(bytes_get_u16le(b + 32));
  pm.cmpCount = int16_t(bytes_get_u16le(b + 34));
  pm.cmpSize = int16_t(bytes_get_u16le(b + 36));
  // 72 dots per inch as a 16.16 fixed-point number.
  pm.hRes = pm.vRes = 72 << 16;
  icon.iconMask.rowBytes = int16_t(bytes_get_u16le(b + 54));
  icon.iconMask.bounds = rect_le(b + 56);
  icon.iconBMap.rowBytes = int16_t(bytes_get_u16le(b + 68));
  icon.iconBMap.bounds = rect_le(b + 70);

  int w = pm.bounds.right - pm.bounds.left, h = pm.bounds.bottom - pm.bounds.top;
  int depth = pm.pixelSize;
  // The top bit of a pixel map's rowBytes is a flag, not part of the length: 0x8020 means 32 bytes
  // a row.
  int rb = pm.rowBytes & 0x7FFF, mrb = icon.iconMask.rowBytes, brb = icon.iconBMap.rowBytes;
  int mh = icon.iconMask.bounds.bottom - icon.iconMask.bounds.top;
  int bh = icon.iconBMap.bounds.bottom - icon.iconBMap.bounds.top;
  bool depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
  // Each row must hold the full width: 33 pixels at depth 4 need 132 bits, so 16 bytes (128 bits)
  // fail and 17 pass. A mask row length of 0 is allowed and means no mask.
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || !depth_ok || rb * 8 < w * depth || mrb < 0 ||
      brb < 0 || mh < 0 || bh < 0 || (mrb && mrb * 8 < w))
    return nullptr;
  pm.pixelFormat = depth == 32 ? qd_format_argb : depth == 16 ? qd_format_555 : OSType(depth);
  pm.rowBytes = int16_t(0x8000 | rb);

  bytes_reader in(b, bytes.size());
  in.seek(kHeader);
  bool ok = take(in, size_t(mrb) * size_t(mh), &icon.iconMask.baseAddr) &&
            take(in, size_t(brb) * size_t(bh), &icon.iconBMap.baseAddr);
  // The colour table: an indexed icon needs one; a direct icon carries an empty one.
  uint32_t seed = in.u32le();
  uint16_t flags = in.u16le();
  // The stored number is the entry count less one: 15 means 16 entries, and 0xFFFF reads as -1 and
  // gives an empty table.
  int count = int16_t(in.u16le()) + 1;
  ok = ok && in.ok() && count >= 0 && count <= 256;
  if (ok) {
    pm.pmTable = qd_new_ctable(count);
    ok = pm.pmTable != nullptr;
  }
  for (int i = 0; ok && i < count; ++i) {
    ColorSpec& e = (*pm.pmTable)->ctTable[i];
    e.value = int16_t(in.u16le());
    e.rgb.red = in.u16le();
    e.rgb.green = in.u16le();
    e.rgb.blue = in.u16le();
    ok = in.ok();
  }
  if (ok) {
    (*pm.pmTable)->ctSeed = int32_t(seed);
    (*pm.pmTable)->ctFlags = int16_t(flags);
    // Pixels come after the colour table in the data, so they can be read only once every entry
    // has been consumed.
    ok = take(in, size_t(rb) * size_t(h), &pm.baseAddr);
  }
  if (!ok) {
    free_icon(&icon);
    return nullptr;
  }
  // The handle receives a plain copy of the struct, pointers included, so ownership of the buffers
  // passes to it. If it cannot be made, they are still ours to free.
  auto handle = reinterpret_cast<CIconHandle>(NewHandleClear(sizeof(CIcon)));
  if (!handle) {
    free_icon(&icon);
    return nullptr;
  }
  **handle = icon;
  return handle;
}

void PlotCIcon(const Rect* theRect, CIconHandle theIcon) {
  if (!theRect || !theIcon || !*theIcon) return;
  CIcon* icon = *theIcon;
  CGrafPtr port = qd_current_port();
  const void* dst = GetPortBitMapForCopyBits(port);
  // Icons are drawn in black on white, so the copy is never colourized.
  RGBColor fg = port->rgbFgColor, bg = port->rgbBkColor;
  // The port's colours are changed only for the copy and must be put back below, since later
  // drawing in the port uses them.
  port->rgbFgColor = RGBColor{0, 0, 0};
  port->rgbBkColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  // With a mask, pixels outside it leave the destination alone; without one the whole rectangle is
  // overwritten.
  if (icon->iconMask.baseAddr && icon->iconMask.rowBytes)
    CopyMask(&icon->iconPMap, &icon->iconMask, dst, &icon->iconPMap.bounds,
             &icon->iconMask.bounds, theRect);
  else
    CopyBits(&icon->iconPMap, dst, &icon->iconPMap.bounds, theRect, srcCopy, nullptr);
  port->rgbFgColor = fg;
  port->rgbBkColor = bg;
}

void DisposeCIcon(CIconHandle theIcon) {
  if (!theIcon) return;
  // The buffers go first because the only pointers to them live inside the handle.
  if (*theIcon) free_icon(*theIcon);
  DisposeHandle(reinterpret_cast<Handle>(theIcon));
}
