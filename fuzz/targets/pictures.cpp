// Pictures and still images: a picture played into a small port at its own size
// and scaled, and a still file opened by the graphics importer and drawn.
#include "fuzz_target.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/components.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

namespace {

struct port_scope {
  GWorldPtr world = nullptr;
  CGrafPtr saved = nullptr;
  GDHandle saved_device = nullptr;
  explicit port_scope(const Rect& r) {
    GetGWorld(&saved, &saved_device);
    if (NewGWorld(&world, 32, &r, nullptr, nullptr, 0) == noErr) SetGWorld(world, nullptr);
  }
  ~port_scope() {
    SetGWorld(saved, saved_device);
    if (world) DisposeGWorld(world);
  }
};

}  // namespace

BRIXEL_FUZZ_TARGET(pict) {
  Handle pic = nullptr;
  if (PtrToHand(data, &pic, long(size)) != noErr) return;
  Rect box{0, 0, 48, 64};
  port_scope port(box);
  if (port.world) {
    Rect frame{};
    QDGetPictureBounds(pic, &frame);
    DrawPicture(pic, &box);
    Rect small{4, 4, 20, 30};
    DrawPicture(pic, &small);
  }
  DisposeHandle(pic);
}

BRIXEL_FUZZ_TARGET(still) {
  FSSpec spec{};
  if (!fspath_set(&spec, fuzz::put_file("input", data, size))) return;
  ComponentInstance gi = nullptr;
  if (GetGraphicsImporterForFile(&spec, &gi) != noErr || !gi) return;
  Rect natural{};
  GraphicsImportGetNaturalBounds(gi, &natural);
  Rect box{0, 0, 48, 64};
  port_scope port(box);
  if (port.world) {
    GraphicsImportSetGWorld(gi, port.world, nullptr);
    GraphicsImportSetBoundsRect(gi, &box);
    GraphicsImportDraw(gi);
  }
  CloseComponent(gi);
}
