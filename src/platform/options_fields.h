// The options dialog's fields, for the platform's other forms over option
// descriptions (the effect dialog).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/options_dialog.h"

class QWidget;

// A field showing the option's value, with its help as the tool tip.
QWidget* options_field_new(const option_desc& o);
// The value the field holds; the option's own value when the field holds one the
// option refuses.
int64_t options_field_value(const QWidget* field, const option_desc& o);
// Calls `fn` whenever the user changes the field.
void options_field_on_change(QWidget* field, const std::function<void()>& fn);
// Applies "key=value" texts (a scripted answer's paths); a value the option refuses
// leaves it as it was.
void options_apply_answer(const std::vector<std::string>& paths, std::vector<option_desc>* options);
