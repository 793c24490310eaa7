// Inside the platform: the effect table and the parameter container's reading and
// writing, shared by the effect renderer and the effect dialog.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/options_dialog.h"
#include "platform/quicktime/effects.h"
#include "platform/quicktime/effects_own.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

// The codec library's filter graphs, loaded when an effect is first described or
// drawn and kept from then on. The filter library and the libraries it alone
// needs are some 12 MB of resident pages, which a job without effects goes
// without: the start-up's look at which filters exist loads them and lets them go.
struct effect_filters {
  decltype(&avfilter_get_by_name) get_by_name;
  decltype(&avfilter_graph_alloc) graph_alloc;
  decltype(&avfilter_graph_free) graph_free;
  decltype(&avfilter_graph_create_filter) graph_create_filter;
  decltype(&avfilter_graph_alloc_filter) graph_alloc_filter;
  decltype(&avfilter_graph_config) graph_config;
  decltype(&avfilter_graph_send_command) graph_send_command;
  decltype(&avfilter_init_str) init_str;
  decltype(&avfilter_link) link;
  decltype(&av_buffersrc_add_frame_flags) buffersrc_add_frame_flags;
  decltype(&av_buffersink_get_frame) buffersink_get_frame;
};
// Null when the library cannot be loaded: no filter effect is then installed.
const effect_filters* effects_filters();

// The effects offered: a filter each, with the options its form shows. The Apple
// subtypes name the filters that do the same job; the others carry the program's
// manufacturer code and describe their source count in their parameter description.
struct effect_row {
  OSType type;
  OSType maker;
  const char* name;
  const char* filter;  // null for an effect the program draws itself
  int16_t sources;
  std::vector<const char*> keys;
};

// What a parameter block holds: its effect type and the stored option texts.
struct parsed_params {
  OSType type = kNoEffectType;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::pair<std::string, std::string>> ends;  // 'oend': values at the span's end
};

// Installed effects (their filter present), in table order; null for an unknown type.
const std::vector<const effect_row*>& effects_installed();
const effect_row* effects_row_of(OSType type);
// Reads a parameter block; anything unreadable leaves it naming no effect.
void effects_parse_params(const void* data, int32_t size, parsed_params* out);
// The effect's options with the block's valid stored values applied.
std::vector<option_desc> effects_options_for(const effect_row& r, const parsed_params& p);
// The value as the filter's option text (a number in C notation).
std::string effects_value_text(const option_desc& d, int64_t v);
// Rewrites the handle as a block of `type` with these option values.
void effects_put_params(Handle h, OSType type, const std::vector<option_desc>& opts);
// What the effect's filter is set to for these option values (none for a generator).
effect_option_texts effects_filter_options(const effect_row& r, const std::vector<option_desc>& values);
