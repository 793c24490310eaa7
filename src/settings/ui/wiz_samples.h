// The Settings Wizard's sample table: which sample movies exist for which data
// rate, codec and size, and the fillers of the sample pages' three slots.
#pragma once

#include <cstddef>

#include "platform/toolbox/mactypes.h"
#include "settings/ui/wiz_state.h"

constexpr SInt16 kWizardSampleTableId = 11100;

// Loads 'TEXT' 11100 and keeps it; 0, or the Resource Manager's error (-1 when it
// gives none).
SInt16 wiz_sample_table_load();
// The table from a text of our own (for a table made in memory).
void wiz_sample_table_set(const char* text, size_t size);
void wiz_sample_table_rewind();
// Copies one field (at most `room` - 1 characters) from `*position` up to its tab
// or carriage return and steps over the delimiter.
void wiz_sample_table_field(const char* table, size_t size, int32_t* position, char* out,
                            size_t room);
// 0, or -39 at the end of the table (the row is then filled unless the table's end
// row was read).
SInt16 wiz_sample_table_row(wiz_sample_row* row);

// Fill the slots for page 9 (codecs), page 10 (sizes), pages 11 and 12.
void win_wiz_goto_codecs();
void win_wiz_goto_sizes();
void win_wiz_goto_rates();
