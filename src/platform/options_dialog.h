// The one options dialog of the platform: a codec's, exporter's or effect's options,
// described by what the library takes (name, kind, range or choices, default, help),
// edited in a form of ours. Headless, the responder answers it as kind "options"
// with the dialog's title as text: code 0 cancels; otherwise each "key=value" of
// the answer's paths sets that option (a decimal number for an option with decimals).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct option_desc {
  enum kind_t { integer, choice, flag };
  std::string key;   // the option's own name
  std::string name;  // what the form shows
  std::string help;
  kind_t type = integer;
  int64_t min = 0, max = 0;  // integer range
  int64_t default_value = 0;
  int64_t value = 0;
  std::vector<std::pair<std::string, int64_t>> choices;  // choice: shown text, value
  // integer: min, max, default and value hold the number times 10^decimals, so a
  // library's real-valued option edits without binary fractions.
  int decimals = 0;
};

// Shows the options; true (values updated) when the user accepts, false when the
// user cancels (values untouched). Values outside an option's range or choices
// are refused and leave that option as it was.
bool options_dialog_run(const std::string& title, std::vector<option_desc>* options);
// The options as the last run of the form above offered them (for tests).
const std::vector<option_desc>& options_dialog_last_offered();

// The same dialog over a library class's own option descriptions, for components
// that keep their answer as text: "name=value" lines of the values that differ from
// the defaults. (Its responder answer is that of the form above.)
struct options_choice {
  std::string name;
  double value;
  std::string help;
};

struct options_entry {
  enum kind_t { k_int, k_float, k_bool, k_text, k_choice } kind = k_int;
  std::string name, help;
  double min = 0, max = 0, def = 0;
  std::string def_text;
  std::vector<options_choice> choices;  // k_choice
};

// The options of an encoder of libavcodec (by its name), its private ones.
std::vector<options_entry> options_of_encoder(const char* encoder);
// The options of any object described by a library class (an AVClass pointer).
std::vector<options_entry> options_of_class(const void* av_class);

// Parses "name=value" lines; lines without '=' are skipped.
std::vector<std::pair<std::string, std::string>> options_parse(const std::string& values);
// Checks every value against its entry (known name, number within range, known
// choice); false leaves `values` unchanged.
bool options_valid(const std::vector<options_entry>& entries, const std::string& values);
// Applies the lines to a library object (av_opt_set each); answers how many were set.
int options_apply(void* av_object, const std::string& values);

// Shows the dialog with `*values` as the current answer. true when accepted, with
// `*values` replaced; a cancelled or refused answer leaves it whole.
bool options_dialog_run(void* parent, const std::string& title, const std::vector<options_entry>& entries,
                        std::string* values);
