// A movie of one still frame, for resources the program writes out as movie files.
// The frame is Animation ('rle ') at 24 bits, which every QuickTime since 1.0
// plays; the movie is a 'moov' then an 'mdat', its one chunk at the offset the
// 'stco' names.
#include "platform/quickdraw/qdpict.h"
#include "rescomp.h"

namespace {

constexpr uint32_t kTimeScale = 600;

struct be_writer {
  std::vector<uint8_t>* d;
  std::vector<size_t> open;

  void u8(uint32_t v) { d->push_back(uint8_t(v)); }
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v);
  }
  void zeros(size_t n) { d->insert(d->end(), n, 0); }
  void type(const char* t) {
    for (int i = 0; i < 4; ++i) u8(uint8_t(t[i]));
  }
  void begin(const char* t) {
    open.push_back(d->size());
    u32(0);
    type(t);
  }
  void end() {
    const size_t at = open.back();
    open.pop_back();
    const uint32_t size = uint32_t(d->size() - at);
    for (int i = 0; i < 4; ++i) (*d)[at + size_t(i)] = uint8_t(size >> (24 - 8 * i));
  }
  void matrix() {
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) u32(v);
  }
  void pstring(const char* text, size_t field) {
    size_t n = 0;
    while (text[n] && n + 1 < field) ++n;
    u8(uint32_t(n));
    d->insert(d->end(), text, text + n);
    zeros(field - 1 - n);
  }
};

// One key frame: the whole picture, each line a skip byte of 1 (none), then runs
// of a repeated pixel (codes -2 to -128) and literal pixels (1 to 127), then -1.
std::vector<uint8_t> rle24_frame(int w, int h, const std::vector<uint32_t>& rgb) {
  std::vector<uint8_t> out(6, 0);  // chunk size, then a header of 0: every line
  auto pixel = [&](uint32_t p) {
    out.push_back(uint8_t(p >> 16));
    out.push_back(uint8_t(p >> 8));
    out.push_back(uint8_t(p));
  };
  for (int y = 0; y < h; ++y) {
    const uint32_t* line = rgb.data() + size_t(y) * size_t(w);
    out.push_back(1);
    int x = 0;
    while (x < w) {
      int run = 1;
      while (x + run < w && run < 128 && line[x + run] == line[x]) ++run;
      if (run >= 2) {
        out.push_back(uint8_t(-run));
        pixel(line[x]);
        x += run;
        continue;
      }
      int lit = 1;
      while (x + lit < w && lit < 127 && !(x + lit + 1 < w && line[x + lit] == line[x + lit + 1])) ++lit;
      out.push_back(uint8_t(lit));
      for (int i = 0; i < lit; ++i) pixel(line[x + i]);
      x += lit;
    }
    out.push_back(0xFF);
  }
  const uint32_t size = uint32_t(out.size());
  for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(size >> (24 - 8 * i));
  return out;
}

}  // namespace

bool rescomp_movie_from_png(const std::string& path, uint32_t seconds, std::vector<uint8_t>* movie,
                            std::string* error) {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  if (!qd_image_file_rgb(path, &w, &h, &rgb, error)) return false;
  if (w < 1 || h < 1 || w > 4096 || h > 4096) {
    if (error) *error = "the image " + path + " has no pixels";
    return false;
  }
  if (seconds < 1 || seconds > 3600) {
    if (error) *error = "a movie lasts 1 to 3600 seconds";
    return false;
  }
  const std::vector<uint8_t> frame = rle24_frame(w, h, rgb);
  const uint32_t duration = seconds * kTimeScale;
  std::vector<uint8_t>& d = *movie;
  d.clear();
  be_writer b{&d, {}};
  b.begin("moov");
  b.begin("mvhd");
  b.u32(0);  // version, flags
  b.u32(0);
  b.u32(0);  // created, modified
  b.u32(kTimeScale);
  b.u32(duration);
  b.u32(0x10000);  // rate
  b.u16(0x100);    // volume
  b.zeros(10);
  b.matrix();
  b.zeros(4 * 6);  // preview, poster, selection and current times
  b.u32(2);        // next track id
  b.end();
  b.begin("trak");
  b.begin("tkhd");
  b.u32(0x0F);  // enabled, in movie, preview and poster
  b.u32(0);
  b.u32(0);
  b.u32(1);  // track id
  b.u32(0);
  b.u32(duration);
  b.zeros(8);
  b.u16(0);  // layer
  b.u16(0);  // alternate group
  b.u16(0);  // volume
  b.u16(0);
  b.matrix();
  b.u32(uint32_t(w) << 16);
  b.u32(uint32_t(h) << 16);
  b.end();
  b.begin("mdia");
  b.begin("mdhd");
  b.u32(0);
  b.u32(0);
  b.u32(0);
  b.u32(kTimeScale);
  b.u32(duration);
  b.u16(0);  // language
  b.u16(0);  // quality
  b.end();
  b.begin("hdlr");
  b.u32(0);
  b.type("mhlr");
  b.type("vide");
  b.zeros(12);
  b.u8(0);  // no name
  b.end();
  b.begin("minf");
  b.begin("vmhd");
  b.u32(1);
  b.u16(0x40);  // dither copy
  b.zeros(6);
  b.end();
  b.begin("hdlr");
  b.u32(0);
  b.type("dhlr");
  b.type("alis");
  b.zeros(12);
  b.u8(0);
  b.end();
  b.begin("dinf");
  b.begin("dref");
  b.u32(0);
  b.u32(1);
  b.begin("alis");
  b.u32(1);  // the data is in this file
  b.end();
  b.end();
  b.end();
  b.begin("stbl");
  b.begin("stsd");
  b.u32(0);
  b.u32(1);
  b.begin("rle ");
  b.zeros(6);
  b.u16(1);  // data reference
  b.u16(0);  // version
  b.u16(0);  // revision
  b.u32(0);  // vendor
  b.u32(0);  // temporal quality
  b.u32(1023);  // spatial quality: lossless
  b.u16(uint32_t(w));
  b.u16(uint32_t(h));
  b.u32(72u << 16);
  b.u32(72u << 16);
  b.u32(0);  // data size
  b.u16(1);  // frames per sample
  b.pstring("Animation", 32);
  b.u16(24);
  b.u16(0xFFFF);  // no colour table
  b.end();
  b.end();
  b.begin("stts");
  b.u32(0);
  b.u32(1);
  b.u32(1);
  b.u32(duration);
  b.end();
  b.begin("stsc");
  b.u32(0);
  b.u32(1);
  b.u32(1);
  b.u32(1);
  b.u32(1);
  b.end();
  b.begin("stsz");
  b.u32(0);
  b.u32(0);
  b.u32(1);
  b.u32(uint32_t(frame.size()));
  b.end();
  b.begin("stco");
  b.u32(0);
  b.u32(1);
  const size_t chunk_offset_at = d.size();
  b.u32(0);
  b.end();
  b.end();  // stbl
  b.end();  // minf
  b.end();  // mdia
  b.end();  // trak
  b.end();  // moov
  const uint32_t chunk = uint32_t(d.size() + 8);
  for (int i = 0; i < 4; ++i) d[chunk_offset_at + size_t(i)] = uint8_t(chunk >> (24 - 8 * i));
  b.begin("mdat");
  d.insert(d.end(), frame.begin(), frame.end());
  b.end();
  return true;
}
