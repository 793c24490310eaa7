// Effect sequences: a filter effect runs one filter graph of the codec library
// per sequence; an effect the program draws (a generator, the general kernel)
// draws its layer and lays it over the picture beneath.
#include "platform/parallel.h"
#include "platform/quicktime/effects.h"
#include "platform/quicktime/effects_internal.h"
#include "platform/quicktime/effects_own.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

struct EffectSequenceRecord {
  const effect_row* row = nullptr;
  std::vector<option_desc> values;  // at the span's start
  std::vector<option_desc> ends;    // at its end: equal to `values` but for those that move
  std::vector<option_desc> built;   // what the filter graph was made with
  int16_t mode = 0;
  // The filter's worker threads. Starting them costs more than a small frame's
  // filtering, so a graph made for one frame has none.
  int threads = 1;
  AVFilterGraph* graph = nullptr;
  AVFilterContext* in = nullptr;
  AVFilterContext* out = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> layer;  // a generator's picture before it is laid down
  GWorldPtr source = nullptr;
  GWorldPtr destination = nullptr;
  int width = 0, height = 0;
};

namespace {

void free_sequence(EffectSequenceRecord* s) {
  if (!s) return;
  if (s->graph) effects_filters()->graph_free(&s->graph);
  av_frame_free(&s->frame);
  delete s;
}

int width_of(PixMapHandle pm) { return (*pm)->bounds.right - (*pm)->bounds.left; }
int height_of(PixMapHandle pm) { return (*pm)->bounds.bottom - (*pm)->bounds.top; }

// The filter graph buffer -> effect -> sink over ARGB frames.
int build_graph(EffectSequenceRecord* s) {
  const effect_filters* lib = effects_filters();
  if (!lib) return AVERROR(ENOSYS);
  s->graph = lib->graph_alloc();
  if (s->graph) s->graph->nb_threads = s->threads;
  s->frame = av_frame_alloc();
  char args[128];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/100:pixel_aspect=1/1", s->width,
                s->height, int(AV_PIX_FMT_ARGB));
  AVFilterContext* fx = nullptr;
  int rc = s->graph && s->frame ? 0 : AVERROR(ENOMEM);
  if (rc >= 0) rc = lib->graph_create_filter(&s->in, lib->get_by_name("buffer"), "in", args, nullptr, s->graph);
  if (rc >= 0)
    rc = lib->graph_create_filter(&s->out, lib->get_by_name("buffersink"), "out", nullptr, nullptr, s->graph);
  if (rc >= 0) {
    const enum AVPixelFormat fmts[] = {AV_PIX_FMT_ARGB, AV_PIX_FMT_NONE};
    rc = av_opt_set_int_list(s->out, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  }
  if (rc >= 0) {
    fx = lib->graph_alloc_filter(s->graph, lib->get_by_name(s->row->filter), "effect");
    if (!fx) rc = AVERROR(ENOMEM);
  }
  if (rc >= 0) {
    // Options are set one by one, never through a graph text, so a stored value
    // cannot add filters or options of its own.
    for (const auto& [key, value] : effects_filter_options(*s->row, s->built))
      av_opt_set(fx, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
    rc = lib->init_str(fx, nullptr);
  }
  if (rc >= 0) rc = lib->link(s->in, 0, fx, 0);
  if (rc >= 0) rc = lib->link(fx, 0, s->out, 0);
  if (rc >= 0) rc = lib->graph_config(s->graph, nullptr);
  return rc;
}

OSErr begin(EffectSequence* seq, OSType type, const void* parameters, int32_t size, int width, int height,
            int16_t mode, int threads) {
  *seq = nullptr;
  parsed_params p;
  effects_parse_params(parameters, size, &p);
  if (p.type != type) return paramErr;
  const effect_row* r = effects_row_of(p.type);
  if (!r) return couldNotFindEffect;
  if (width <= 0 || height <= 0) return paramErr;
  auto* s = new EffectSequenceRecord;
  s->row = r;
  s->values = effects_options_for(*r, p);
  parsed_params at_end = p;
  for (const auto& kv : p.ends) at_end.options.push_back(kv);
  s->ends = effects_options_for(*r, at_end);
  // Only numbers move; a choice or a switch keeps its value over the span.
  for (size_t i = 0; i < s->ends.size(); ++i)
    if (s->ends[i].type != option_desc::integer) s->ends[i].value = s->values[i].value;
  s->built = s->values;
  s->mode = mode;
  s->threads = threads;
  s->width = width;
  s->height = height;
  if (r->filter) {
    if (int rc = build_graph(s); rc < 0) {
      free_sequence(s);
      return rc == AVERROR(ENOMEM) ? OSErr(memFullErr) : OSErr(codecErr);
    }
  } else {
    s->layer.resize(size_t(width) * size_t(height) * 4);
  }
  *seq = s;
  return noErr;
}

OSErr run_filter(EffectSequenceRecord* s, const uint8_t* src, int32_t srow, uint8_t* dst, int32_t drow,
                 double percent) {
  AVFrame* f = s->frame;
  av_frame_unref(f);
  f->format = AV_PIX_FMT_ARGB;
  f->width = s->width;
  f->height = s->height;
  if (av_frame_get_buffer(f, 0) < 0) return memFullErr;
  const size_t line = size_t(s->width) * 4;
  for (int y = 0; y < s->height; ++y) std::memcpy(f->data[0] + y * f->linesize[0], src + size_t(y) * srow, line);
  f->pts = int64_t(percent);
  if (effects_filters()->buffersrc_add_frame_flags(s->in, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return codecErr;
  av_frame_unref(f);
  if (effects_filters()->buffersink_get_frame(s->out, f) < 0) return codecErr;
  if (f->width != s->width || f->height != s->height || f->format != AV_PIX_FMT_ARGB) {
    av_frame_unref(f);
    return codecErr;
  }
  for (int y = 0; y < s->height; ++y) std::memcpy(dst + size_t(y) * drow, f->data[0] + y * f->linesize[0], line);
  av_frame_unref(f);
  return noErr;
}

// The drawn layer laid over what is beneath (`under`, which may be the
// destination itself): copied whole in mode 0, through its alpha otherwise.
OSErr run_drawn(EffectSequenceRecord* s, const std::vector<option_desc>& values, const uint8_t* under, int32_t urow,
                uint8_t* dst, int32_t drow, double percent) {
  const int32_t lrow = s->width * 4;
  effect_own_of(s->row->type)->draw(values, percent, under, urow, s->layer.data(), lrow, s->width, s->height);
  const bool blend = s->mode == graphicsModeStraightAlpha || s->mode == graphicsModeComposition;
  for (int y = 0; y < s->height; ++y) {
    const uint8_t* l = s->layer.data() + size_t(y) * lrow;
    const uint8_t* u = under + size_t(y) * urow;
    uint8_t* d = dst + size_t(y) * drow;
    for (int x = 0; x < s->width; ++x, l += 4, u += 4, d += 4) {
      const int a = l[0];
      for (int c = 1; c < 4; ++c) {
        const int beneath = blend ? u[c] : 0;
        d[c] = uint8_t((l[c] * a + beneath * (255 - a) + 127) / 255);
      }
      d[0] = 255;
    }
  }
  return noErr;
}

// The values at `percent` of the span, each moving in a straight line to its end.
std::vector<option_desc> values_at(const EffectSequenceRecord* s, double percent) {
  std::vector<option_desc> v = s->values;
  for (size_t i = 0; i < v.size(); ++i)
    v[i].value += std::llround(double(s->ends[i].value - v[i].value) * percent / 100.0);
  return v;
}

bool same_values(const std::vector<option_desc>& a, const std::vector<option_desc>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const option_desc& x, const option_desc& y) { return x.value == y.value; });
}

OSErr render(EffectSequenceRecord* s, const uint8_t* src, int32_t srow, uint8_t* dst, int32_t drow, double percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (!src && s->row->sources > 0) return paramErr;
  const std::vector<option_desc> now = values_at(s, percent);
  if (s->row->filter) {
    // Values that moved are sent to the filter as commands; a filter that cannot
    // take one is made again with them.
    if (!same_values(now, s->built)) {
      const effect_option_texts was = effects_filter_options(*s->row, s->built);
      const effect_option_texts is = effects_filter_options(*s->row, now);
      bool taken = was.size() == is.size();
      for (size_t i = 0; taken && i < is.size(); ++i)
        if (is[i] != was[i])
          taken = effects_filters()->graph_send_command(s->graph, "effect", is[i].first.c_str(), is[i].second.c_str(), nullptr,
                                              0, 0) >= 0;
      s->built = now;
      if (!taken) {
        effects_filters()->graph_free(&s->graph);
        av_frame_free(&s->frame);
        s->threads = 1;  // likely made again for every frame
        if (int rc = build_graph(s); rc < 0) return rc == AVERROR(ENOMEM) ? OSErr(memFullErr) : OSErr(codecErr);
      }
    }
    return run_filter(s, src, srow, dst, drow, percent);
  }
  return src ? run_drawn(s, now, src, srow, dst, drow, percent) : run_drawn(s, now, dst, drow, dst, drow, percent);
}

}  // namespace

OSErr EffectSequenceBegin(EffectSequence* seq, const ImageDescription* desc, const void* parameters,
                          int32_t parametersSize, GWorldPtr destination, int16_t transferMode) {
  if (!seq || !desc || !destination) return paramErr;
  *seq = nullptr;
  PixMapHandle pm = GetGWorldPixMap(destination);
  if (!pm || GetPixDepth(pm) != 32) return paramErr;
  const int w = width_of(pm), h = height_of(pm);
  if (desc->width != w || desc->height != h) return paramErr;
  if (OSErr err = begin(seq, desc->cType, parameters, parametersSize, w, h, transferMode,
                        parallel_threads(int64_t(w) * h)))
    return err;
  (*seq)->destination = destination;
  return noErr;
}

OSErr EffectSequenceSetSource(EffectSequence seq, GWorldPtr source) {
  if (!seq) return paramErr;
  if (source) {
    PixMapHandle pm = GetGWorldPixMap(source);
    if (!pm || GetPixDepth(pm) != 32 || width_of(pm) != seq->width || height_of(pm) != seq->height) return paramErr;
  }
  seq->source = source;
  return noErr;
}

OSErr EffectSequenceFrameWhen(EffectSequence seq, TimeValue time, TimeScale scale) {
  if (!seq || (!seq->source && seq->row->sources > 0)) return paramErr;
  PixMapHandle dpm = GetGWorldPixMap(seq->destination);
  PixMapHandle spm = seq->source ? GetGWorldPixMap(seq->source) : nullptr;
  uint8_t* dst = reinterpret_cast<uint8_t*>(GetPixBaseAddr(dpm));
  const uint8_t* src = spm ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(spm)) : nullptr;
  if (!dst || (spm && !src)) return paramErr;
  const double percent = scale > 0 ? double(time) * 100.0 / scale : 0.0;
  return render(seq, src, spm ? GetPixRowBytes(spm) : 0, dst, GetPixRowBytes(dpm), percent);
}

void EffectSequenceEnd(EffectSequence seq) { free_sequence(seq); }

OSErr effect_render_pixels(OSType type, const void* parameters, int32_t parametersSize, int16_t transferMode,
                           double percent, const uint8_t* source, int32_t sourceRow, uint8_t* destination,
                           int32_t destinationRow, int width, int height) {
  if (!destination) return paramErr;
  EffectSequence seq = nullptr;
  if (OSErr err = begin(&seq, type, parameters, parametersSize, width, height, transferMode, 1)) return err;
  const OSErr err = render(seq, source, sourceRow, destination, destinationRow, percent);
  free_sequence(seq);
  return err;
}

bool effect_installed(OSType type, int16_t* sources) {
  const effect_row* r = effects_row_of(type);
  if (r && sources) *sources = r->sources;
  return r != nullptr;
}
