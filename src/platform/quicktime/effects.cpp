/*
 * Offers a fixed table of video effects as components and converts their parameters between atom
 * containers, editable option lists and filter graph text. The table is narrowed once to the rows
 * whose filter the library has or that name none, and lookups by type or index use that result.
 * The library is opened at run time, so a machine without it still gets the rows that name no
 * filter. Option values travel as integers, scaled by 100 for fractional filter options, and
 * become text when stored. Stored text passes a range check before it replaces a default.
 */
#include "platform/quicktime/effects.h"
#include "platform/quicktime/effects_internal.h"
#include "platform/quicktime/effects_own.h"

extern "C" {
#include <libavutil/macros.h>
#include <libavutil/opt.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/memory.h"

namespace {

// The order here sets the component indexes and the order of effect lists. A null filter means the
// library is not asked for the row, and the keys name the filter options offered, in form order.
// Other code keeps pointers to these rows and uses them as map keys, so the vector must never
// change once built.
const std::vector<effect_row>& rows() {
  static const std::vector<effect_row> r = {
      {FOUR_CC("blur"), FOUR_CC("appl"), "Blur", "gblur", 1, {"sigma", "steps"}},
      {FOUR_CC("shrp"), FOUR_CC("appl"), "Sharpen", "unsharp", 1, {"luma_msize_x", "luma_msize_y", "luma_amount"}},
      {FOUR_CC("edge"), FOUR_CC("appl"), "Edge Detection", "edgedetect", 1, {"low", "high", "mode"}},
      {FOUR_CC("fmns"), FOUR_CC("appl"), "Film Noise", "noise", 1, {"alls", "all_seed"}},
      {FOUR_CC("gain"), FOUR_CC("appl"), "Brightness", "exposure", 1, {"exposure", "black"}},
      {FOUR_CC("tint"), FOUR_CC("appl"), "Color Tint", "colorize", 1, {"hue", "saturation", "lightness", "mix"}},
      {FOUR_CC("hslb"), FOUR_CC("appl"), "HSL Balance", "huesaturation", 1, {"hue", "saturation", "intensity"}},
      {FOUR_CC("negt"), FOUR_CC("BXDM"), "Negative", "negate", 1, {}},
      {FOUR_CC("mono"), FOUR_CC("BXDM"), "Monochrome", "monochrome", 1, {"cb", "cr", "size", "high"}},
      {FOUR_CC("sobl"), FOUR_CC("BXDM"), "Sobel Edges", "sobel", 1, {"scale", "delta"}},
      {FOUR_CC("embs"), FOUR_CC("appl"), "Emboss", "convolution", 1, {}},
      {FOUR_CC("rgbb"), FOUR_CC("appl"), "RGB Balance", "colorbalance", 1,
       {"rs", "gs", "bs", "rm", "gm", "bm", "rh", "gh", "bh"}},
      {FOUR_CC("solr"), FOUR_CC("appl"), "Solarize", "lutrgb", 1, {}},
      {FOUR_CC("genk"), FOUR_CC("appl"), "General Convolution", nullptr, 1, {}},
      {FOUR_CC("clou"), FOUR_CC("appl"), "Clouds", nullptr, 0, {}},
      {FOUR_CC("fire"), FOUR_CC("appl"), "Fire", nullptr, 0, {}},
      {FOUR_CC("ripl"), FOUR_CC("appl"), "Ripple", nullptr, 0, {}},
  };
  return r;
}

}  // namespace

namespace {

// The major version comes from the headers compiled against, so the loaded library agrees with the
// struct layouts used here. A major version of 9 would give "libavfilter.so.9".
constexpr const char* kFilterLibrary = "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);

// Every function of the table from the loaded library; false if one is missing.
bool bind(void* library, effect_filters* f) {
  bool all = true;
  auto take = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
    // A missing name does not stop the look-ups, so after a failure the table may be partly
    // filled. The caller has to clear it.
    all = all && fn;
  };
  take(f->get_by_name, "avfilter_get_by_name");
  take(f->graph_alloc, "avfilter_graph_alloc");
  take(f->graph_free, "avfilter_graph_free");
  take(f->graph_create_filter, "avfilter_graph_create_filter");
  take(f->graph_alloc_filter, "avfilter_graph_alloc_filter");
  take(f->graph_config, "avfilter_graph_config");
  take(f->graph_send_command, "avfilter_graph_send_command");
  take(f->init_str, "avfilter_init_str");
  take(f->link, "avfilter_link");
  take(f->buffersrc_add_frame_flags, "av_buffersrc_add_frame_flags");
  take(f->buffersink_get_frame, "av_buffersink_get_frame");
  return all;
}

// Loads the library with the table bound to it; null (and the table empty) when
// it cannot be loaded or lacks a function.
void* load_filters(effect_filters* f) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a first call, and RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later.
  void* library = dlopen(kFilterLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library && !bind(library, f)) {
    dlclose(library);
    library = nullptr;
  }
  // Clears whatever bind() managed to fill, since those pointers lead into a library that has just
  // been closed.
  if (!library) *f = effect_filters{};
  return library;
}

effect_filters g_filters{};
bool g_filters_tried = false;

}  // namespace

// Tries the load once and remembers a failure too. Testing one pointer is enough because
// load_filters() leaves the table either complete or empty.
const effect_filters* effects_filters() {
  if (!g_filters_tried) {
    g_filters_tried = true;
    load_filters(&g_filters);  // kept for the program's life
  }
  return g_filters.get_by_name ? &g_filters : nullptr;
}

// Finds installed effects only, so a row whose filter is absent gives null, as does kNoEffectType,
// which no row uses. The result points into the static table and stays valid.
const effect_row* effects_row_of(OSType type) {
  for (const effect_row* r : effects_installed())
    if (r->type == type) return r;
  return nullptr;
}

namespace {

// Fractional options are held as whole hundredths, so 1.25 is stored as 125.
constexpr int kDecimals = 2;
// Filter options may declare limits as wide as their C type. Clamping to this bound keeps the
// conversion from double to int64_t defined.
constexpr int64_t kLimit = 1000000000;

int64_t clamp_limit(double v) { return int64_t(std::max<double>(-kLimit, std::min<double>(kLimit, v))); }

// The form's description of one option, from the filter's own.
bool describe(const AVFilter* f, const char* key, option_desc* d) {
  const AVClass* cls = f->priv_class;
  if (!cls) return false;
  // With the fake object flag the search needs only a pointer to the class pointer, so no filter
  // instance has to be created to read its options.
  const AVOption* o = av_opt_find(&cls, key, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
  if (!o) return false;
  d->key = key;
  d->name = key;
  d->help = o->help ? o->help : "";
  switch (o->type) {
    case AV_OPT_TYPE_BOOL:
      d->type = option_desc::flag;
      d->default_value = o->default_val.i64 ? 1 : 0;
      break;
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
      d->default_value = o->default_val.i64;
      // A unit ties an integer option to the named constants that share it. Those constants become
      // the choices, each with its numeric value.
      if (o->unit) {
        d->type = option_desc::choice;
        const AVOption* c = nullptr;
        while ((c = av_opt_next(&cls, c)))
          if (c->type == AV_OPT_TYPE_CONST && c->unit && std::strcmp(c->unit, o->unit) == 0)
            d->choices.push_back({c->name, c->default_val.i64});
        // A unit without named constants would give an empty choice list that accepts no value, so
        // the option is treated as a plain integer.
        if (d->choices.empty()) d->type = option_desc::integer;
      }
      d->min = clamp_limit(o->min);
      d->max = clamp_limit(o->max);
      break;
    case AV_OPT_TYPE_FLOAT:
    case AV_OPT_TYPE_DOUBLE: {
      const double s = std::pow(10.0, kDecimals);
      d->decimals = kDecimals;
      // The minimum rounds up and the maximum down, so no hundredth offered lies outside the
      // filter's own range. A minimum of 0.001 scales to 0.1 and becomes 1, which is 0.01.
      d->min = clamp_limit(std::ceil(o->min * s));
      d->max = clamp_limit(std::floor(o->max * s));
      d->default_value = std::llround(o->default_val.dbl * s);
      break;
    }
    default:
      // Options of other types, such as strings, have no form here and are left out.
      return false;
  }
  d->default_value = std::max(d->min, std::min(d->max, d->default_value));
  if (d->type == option_desc::flag) d->min = 0, d->max = 1;
  d->value = d->default_value;
  return true;
}

// Rows whose filter the codec library has (and the generators), in table order,
// with the filters' options as the form describes them. Found once: the library's
// filters do not change while the program runs, and a movie asks with every frame
// it draws (each look-up walks the library's list). Unless an effect was drawn
// already, the library is loaded for the look and let go.
struct installed_effects {
  std::vector<const effect_row*> rows;
  // Keyed by the row's address in the static table. Rows that name no filter have no entry.
  std::map<const effect_row*, std::vector<option_desc>> options;
};

const installed_effects& installed() {
  static const installed_effects all = [] {
    installed_effects out;
    effect_filters looked{};
    // Uses a private table for the look, so the shared one stays unloaded. If the shared load was
    // already tried, or this one fails, effects_filters() decides instead.
    void* library = g_filters_tried ? nullptr : load_filters(&looked);
    const effect_filters* f = library ? &looked : effects_filters();
    for (const effect_row& r : rows()) {
      const AVFilter* filter = r.filter && f ? f->get_by_name(r.filter) : nullptr;
      // With no library at all, this drops every row that names a filter and keeps the others.
      if (r.filter && !filter) continue;
      out.rows.push_back(&r);
      if (!filter) continue;
      std::vector<option_desc>& described = out.options[&r];
      for (const char* k : r.keys) {
        option_desc d;
        // A key the loaded filter does not have, or whose type has no form, is left out and the
        // effect stays.
        if (describe(filter, k, &d)) described.push_back(std::move(d));
      }
    }
    // Has to follow the loop, because the function table and the filters found through it point
    // into the library.
    if (library) dlclose(library);
    return out;
  }();
  return all;
}

// An effect with a form of its own takes precedence over the filter's options. The result is a
// copy, so callers can set values without touching the cached defaults.
std::vector<option_desc> describe_all(const effect_row& r) {
  if (const effect_own* own = effect_own_of(r.type)) return own->options();
  const auto& options = installed().options;
  const auto it = options.find(&r);
  return it == options.end() ? std::vector<option_desc>{} : it->second;
}

// Choices are checked by membership, since their values may have gaps. Other types use the
// inclusive range, in the same scaled units as the value.
bool valid_value(const option_desc& d, int64_t v) {
  if (d.type == option_desc::choice)
    return std::any_of(d.choices.begin(), d.choices.end(), [&](const auto& c) { return c.second == v; });
  return v >= d.min && v <= d.max;
}

}  // namespace

const std::vector<const effect_row*>& effects_installed() { return installed().rows; }

std::string effects_value_text(const option_desc& d, int64_t v) {
  char buf[48];
  // The scaled integer is divided back and printed with all its decimals, so 150 with two decimals
  // gives "1.50".
  if (d.decimals > 0)
    std::snprintf(buf, sizeof buf, "%.*f", d.decimals, double(v) / std::pow(10.0, d.decimals));
  else
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  return buf;
}

namespace {

// Parses a stored value; false for anything but a plain number in range.
bool parse_value(const option_desc& d, const std::string& text, int64_t* out) {
  // An empty string has to be refused here: strtoll would report 0 with nothing left over, and the
  // test for trailing text would pass.
  if (text.empty() || text.size() > 40) return false;
  char* end = nullptr;
  int64_t v = 0;
  if (d.decimals > 0) {
    const double x = std::strtod(text.c_str(), &end);
    // Anything after the number, as in "12px", fails, and so do the "inf" and "nan" that strtod
    // accepts.
    if (*end || !std::isfinite(x)) return false;
    v = std::llround(x * std::pow(10.0, d.decimals));
  } else {
    v = std::strtoll(text.c_str(), &end, 10);
    if (*end) return false;
  }
  if (!valid_value(d, v)) return false;
  *out = v;
  return true;
}

}  // namespace

// Walks a container's bytes by offset: header (10), root atom (20), its children.
void effects_parse_params(const void* data, int32_t size, parsed_params* out) {
  *out = parsed_params{};
  // Anything shorter than the header and root atom together holds no children, so the result stays
  // at its defaults.
  if (!data || size < 30) return;
  const uint8_t* b = static_cast<const uint8_t*>(data);
  const uint32_t root_size = bytes_get_u32be(b + 10);
  // The walk stops at the nearer of the buffer's end and the root atom's stated end. A root size
  // of 20 gives 30, so the loop does not run.
  const size_t end = std::min<size_t>(size_t(size), 10 + size_t(root_size));
  size_t at = 30;
  while (at + 20 <= end) {
    const uint32_t sz = bytes_get_u32be(b + at);
    // A size below 20 could not cover the atom's own header. It would make the payload length wrap
    // around, and a size of 0 would keep the loop in place forever.
    if (sz < 20 || at + sz > end) break;
    const OSType type = bytes_get_u32be(b + at + 4);
    const uint16_t children = bytes_get_u16be(b + at + 14);
    const uint8_t* payload = b + at + 20;
    const size_t n = sz - 20;
    // Only leaf atoms carry data. An atom with children is stepped over whole by its size, so its
    // descendants are not read.
    if (children == 0) {
      if (type == kParameterWhatName && n >= 4) out->type = bytes_get_u32be(payload);
      if (type == kEffectParameterName || type == kEffectParameterEndName) {
        std::string kv(reinterpret_cast<const char*>(payload), n);
        // Splits at the first equals sign, so "k=a=b" gives the key k and the value "a=b".
        const size_t eq = kv.find('=');
        if (eq != std::string::npos)
          (type == kEffectParameterName ? out->options : out->ends).push_back({kv.substr(0, eq), kv.substr(eq + 1)});
      }
    }
    at += sz;
  }
}

// The options of an effect with the stored values that are valid applied.
std::vector<option_desc> effects_options_for(const effect_row& r, const parsed_params& p) {
  std::vector<option_desc> opts = describe_all(r);
  // Values stored for another effect are ignored even where the key names agree, leaving the
  // defaults.
  if (p.type != r.type) return opts;
  for (const auto& [k, v] : p.options)
    for (option_desc& d : opts)
      if (d.key == k) {
        int64_t x = 0;
        // A value that fails to parse leaves the current one in place. If a key is repeated, its
        // last valid value wins.
        if (parse_value(d, v, &x)) d.value = x;
      }
  return opts;
}

// Builds a new container and copies its bytes into h, so the caller's handle stays the same and
// its former contents are replaced. kNoEffectType writes an empty container.
void effects_put_params(Handle h, OSType type, const std::vector<option_desc>& opts) {
  QTAtomContainer c = nullptr;
  if (QTNewAtomContainer(&c) != noErr) return;
  if (type != kNoEffectType) {
    uint8_t what[4];
    bytes_put_u32be(what, type);
    QTInsertChild(c, kParentAtomIsContainer, kParameterWhatName, 1, 0, 4, what, nullptr);
    QTAtomID id = 1;
    for (const option_desc& d : opts) {
      const std::string kv = d.key + "=" + effects_value_text(d, d.value);
      QTInsertChild(c, kParentAtomIsContainer, kEffectParameterName, id++, 0, int32_t(kv.size()), kv.data(),
                    nullptr);
    }
  }
  const Size n = GetHandleSize(c);
  SetHandleSize(h, n);
  // SetHandleSize may fail for lack of memory. The copy runs only when the handle really has the
  // new size.
  if (GetHandleSize(h) == n) std::memcpy(*h, *c, size_t(n));
  QTDisposeAtomContainer(c);
}

int16_t CountEffectComponents() { return int16_t(effects_installed().size()); }

OSErr GetEffectComponentInfo(int16_t index, OSType* subtype, OSType* manufacturer, std::string* name) {
  const auto& list = effects_installed();
  // Indexes start at 1, so 0 is refused and the count itself is the last valid index.
  if (index < 1 || size_t(index) > list.size()) return paramErr;
  const effect_row* r = list[size_t(index - 1)];
  if (subtype) *subtype = r->type;
  if (manufacturer) *manufacturer = r->maker;
  if (name) *name = r->name;
  return noErr;
}

OSErr GetEffectParameterDescription(OSType subtype, QTAtomContainer* description) {
  if (!description) return paramErr;
  *description = nullptr;
  const effect_row* r = effects_row_of(subtype);
  if (!r) return couldNotFindEffect;
  QTAtomContainer c = nullptr;
  if (OSErr err = QTNewAtomContainer(&c)) return err;
  // Copied to a 32-bit local because the atom takes four bytes from its address, in native order.
  const int32_t sources = r->sources;
  QTInsertChild(c, kParentAtomIsContainer, kEffectSourceCount, 1, 0, 4, &sources, nullptr);
  QTAtomID id = 1;
  for (const option_desc& d : describe_all(*r))
    QTInsertChild(c, kParentAtomIsContainer, kEffectParameterName, id++, 0, int32_t(d.key.size()), d.key.data(),
                  nullptr);
  *description = c;
  return noErr;
}

effect_option_texts effects_filter_options(const effect_row& r, const std::vector<option_desc>& values) {
  // An effect with its own form may translate its values into different filter options. If it has
  // no such function, the filter gets none.
  if (const effect_own* own = effect_own_of(r.type)) return own->filter_options ? own->filter_options(values) : effect_option_texts{};
  effect_option_texts out;
  for (const option_desc& d : values) out.push_back({d.key, effects_value_text(d, d.value)});
  return out;
}

std::string effect_graph_text(const void* parameters, int32_t parametersSize) {
  parsed_params p;
  effects_parse_params(parameters, parametersSize, &p);
  const effect_row* r = effects_row_of(p.type);
  if (!r || !r->filter) return {};
  std::string text = r->filter;
  // The first option follows the filter name after an equals sign, later ones after a colon. The
  // pairs sigma 1.50 and steps 2 on gblur give "gblur=sigma=1.50:steps=2".
  char sep = '=';
  for (const auto& [key, value] : effects_filter_options(*r, effects_options_for(*r, p))) {
    // A value with spaces or separators of its own (a kernel, a curve) is quoted.
    const bool plain = value.find_first_of(" ,:;'[]=\\") == std::string::npos;
    text += sep + key + "=" + (plain ? value : "'" + value + "'");
    sep = ':';
  }
  return text;
}
