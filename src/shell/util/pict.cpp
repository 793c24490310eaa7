// A picture resource drawn into a new offscreen buffer.
#include "shell/util/pict.h"

#include "platform/toolbox/resources.h"

int16_t pict_load_gworld(GWorldPtr* buffer, int16_t picture_id) {
  if (!buffer) return -1;
  if (*buffer) return 0;
  PicHandle pic = GetPicture(picture_id);
  if (!pic) {
    OSErr err = ResError();
    return err ? err : -1;
  }
  Rect frame;
  QDGetPictureBounds(pic, &frame);
  // The frame may start anywhere, but the buffer starts at 0, 0 and keeps only the size: a frame
  // of 10, 20, 110, 220 gives 0, 0, 100, 200.
  Rect bounds{0, 0, int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
  OSErr err = NewGWorld(buffer, 16, &bounds, nullptr, nullptr, 0);
  if (err || !*buffer) {
    *buffer = nullptr;
    ReleaseResource(pic);
    return err ? err : -1;
  }
  PixMapHandle pm = GetGWorldPixMap(*buffer);
  if (!pm || !LockPixels(pm) || !GetPixBaseAddr(pm)) {
    DisposeGWorld(*buffer);
    *buffer = nullptr;
    ReleaseResource(pic);
    return -1;
  }
  // DrawPicture draws into the current port, so the caller's port and device are saved here and
  // put back before returning, even after a drawing error.
  CGrafPtr save_port;
  GDHandle save_device;
  GetGWorld(&save_port, &save_device);
  SetGWorld(*buffer, nullptr);
  EraseRect(&bounds);
  DrawPicture(pic, &bounds);
  err = QDError();
  SetGWorld(save_port, save_device);
  ReleaseResource(pic);
  return err;
}
