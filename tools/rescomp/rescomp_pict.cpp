#include "platform/quickdraw/qdpict.h"
#include "rescomp.h"

// The QuickDraw stand-in owns the picture format; rescomp only asks it for the bytes.
bool rescomp_pict_from_png(const std::string& path, std::vector<uint8_t>* pict,
                           std::string* error) {
  return qd_pict_from_image_file(path, pict, error);
}
