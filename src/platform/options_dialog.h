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
