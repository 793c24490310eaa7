// The standard effect dialog: the user picks an effect from those installed, then
// edits its parameters.
#include <string>
#include <vector>

#include "platform/options_dialog.h"
#include "platform/quicktime/effects.h"
#include "platform/quicktime/effects_internal.h"
#include "platform/toolbox/memory.h"

OSErr QTStandardParameterDialog(QTAtomContainer parameters, int16_t minSources, int16_t maxSources,
                                bool includeNone, const char* title) {
  if (!parameters) return paramErr;
  parsed_params current;
  effects_parse_params(*parameters, int32_t(GetHandleSize(parameters)), &current);
  std::vector<const effect_row*> offered;
  for (const effect_row* r : effects_installed())
    if (r->sources >= minSources && r->sources <= maxSources) offered.push_back(r);
  option_desc pick;
  pick.key = "effect";
  pick.name = "Effect";
  pick.type = option_desc::choice;
  if (includeNone) pick.choices.push_back({"None", 0});
  for (size_t i = 0; i < offered.size(); ++i) {
    pick.choices.push_back({offered[i]->name, int64_t(i + 1)});
    if (offered[i]->type == current.type) pick.value = int64_t(i + 1);
  }
  if (!includeNone && pick.value == 0 && !offered.empty()) pick.value = 1;
  std::vector<option_desc> first{pick};
  if (!options_dialog_run(title && *title ? title : "Choose an Effect", &first)) return userCanceledErr;
  const int64_t chosen = first[0].value;
  if (chosen <= 0 || size_t(chosen) > offered.size()) {
    effects_put_params(parameters, kNoEffectType, {});
    return codecParameterDialogConfirm;
  }
  const effect_row& r = *offered[size_t(chosen - 1)];
  std::vector<option_desc> opts = effects_options_for(r, current);
  if (!opts.empty() && !options_dialog_run(std::string(r.name) + " Parameters", &opts)) return userCanceledErr;
  effects_put_params(parameters, r.type, opts);
  return codecParameterDialogConfirm;
}
