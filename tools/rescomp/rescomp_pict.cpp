#include "rescomp.h"

// The QuickDraw stand-in turns image files into 'PICT' data (qd_pict_from_image_file in
// platform/quickdraw/qdpict.h); until its encoder is built this answers an error, so a
// source that asks for a picture fails clearly instead of storing something else.
bool rescomp_pict_from_png(const std::string& path, std::vector<uint8_t>* pict,
                           std::string* error) {
  *error = "pictures from PNG files are not available yet (" + path + ")";
  return false;
}
