// 'PICT' data made outside a port: the resource compiler turns image files into
// pictures with these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/quickdraw/quickdraw.h"

// A version 2 picture of the image file (PNG, or any format Qt reads): one
// DirectBitsRect of 32-bit pixels (PackBits, component planes). False with a message
// in `error` when the file cannot be read.
bool qd_pict_from_image_file(const std::string& path, std::vector<uint8_t>* pict,
                             std::string* error);
// The pixels of the image file, row by row from the top, each 0x00RRGGBB, at most
// 4096 x 4096. False with a message in `error` when the file cannot be read.
bool qd_image_file_rgb(const std::string& path, int* width, int* height, std::vector<uint32_t>* rgb,
                       std::string* error);
// The same from a pixel map of any depth (its bounds become the frame).
bool qd_pict_from_pixmap(const PixMap* pm, std::vector<uint8_t>* pict);
