// The "System Config Info.txt" report for technical support.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

constexpr size_t kCfgReportLimit = 102400;

void cfg_report_save();
OSErr cfg_report_write(SInt16 ref);
// The report's text, cut at its limit.
std::string cfg_report_text();
void cfg_report_qt_components(std::string* text);
void cfg_report_component_list(OSType type, std::string* text);
