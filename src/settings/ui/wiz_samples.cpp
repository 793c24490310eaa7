/*
 * Parses a text table of sample movies and fills up to three slots with the candidates for a
 * wizard page. The table is read forward through one shared cursor in g_wizard_samples: a page
 * filler rewinds it, finds the row of the data-rate class, then where needed the codec and the
 * width, and takes candidates from the rows that follow. Empty columns carry the structure, since
 * a row names its class, codec or width only where a new group starts. The table must therefore be
 * loaded first, and its row order matters as much as its contents.
 */
#include "settings/ui/wiz_samples.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "settings/ui/wiz_make.h"
#include "shell/trace.h"

// The values follow the field order of wizard_sample_state by position, so a field added or moved
// there must be matched here. The run of three -1 values means that nothing is remembered yet for
// the codec, size and rate pages.
wizard_sample_state g_wizard_samples{{}, 0, -1, 0, 1, -1, -1, -1, nullptr, 0, 0, -1, 0, {}, 0, 1, {}};

namespace {

constexpr OSErr kEndOfTable = -39;
constexpr size_t kShortField = 8;  // 7 characters and the terminator
constexpr size_t kNameField = 32;

// With more and last the row has been filled, and last also says that the text is used up. With
// end_row, a star row or no table, the row keeps its old contents, so callers test for it before
// they look at any field.
enum class row_read { more, last, end_row };

wizard_sample_state& samples() { return g_wizard_samples; }

// The text has no terminator, so its size travels with it. The pointer is good only while the
// handle's block stays put, which is why read_row locks the handle while parsing.
const char* table_text(size_t* size) {
  Handle h = samples().table;
  if (!h || !*h) {
    *size = 0;
    return nullptr;
  }
  *size = size_t(GetHandleSize(h));
  return *h;
}

// The text 0-1 is tested first because atof would read it as plain 0; its negative result later
// selects the black and white label. An empty column gives -2, 125 gives 12.5, and 256 and 512 are
// mapped to 25 and 50 instead of being divided by ten.
float read_value(const char* text) {
  if (std::strcmp(text, "0-1") == 0) return -1.0f / 10.0f;
  if (!text[0]) return -2.0f;
  const float v = float(std::atof(text));
  if (v == 0) return 0.0f;
  if (v == 256) return 25.0f;
  if (v == 512) return 50.0f;
  return v / 10.0f;
}

// Takes five columns in a fixed order. Tabs and carriage returns end a column alike, so a row with
// fewer than five would borrow from the next one and shift all that follows.
row_read read_row(wiz_sample_row* row) {
  size_t size = 0;
  const char* text = table_text(&size);
  if (!text) return row_read::end_row;
  int32_t& pos = samples().read_position;
  HLock(samples().table);
  char field[kNameField];
  wiz_sample_table_field(text, size, &pos, field, kShortField);
  if (field[0] == '*') {
    HUnlock(samples().table);
    return row_read::end_row;
  }
  float key = 0;
  row->key = std::sscanf(field, "%f", &key) == 1 ? key : 0.0f;
  wiz_sample_table_field(text, size, &pos, field, kShortField);
  row->letter = uint8_t(field[0]);
  wiz_sample_table_field(text, size, &pos, field, kShortField);
  row->number = int16_t(std::atoi(field));
  wiz_sample_table_field(text, size, &pos, field, kShortField);
  row->value = read_value(field);
  wiz_sample_table_field(text, size, &pos, field, kNameField);
  // Copies the whole buffer, so kNameField has to equal the size of the row's name.
  std::memcpy(row->name, field, sizeof row->name);
  HUnlock(samples().table);
  return size_t(pos) < size ? row_read::more : row_read::last;
}

// Callers pass the current count as the slot and check it against kWizardSampleSlots first. The
// height assumes a 4:3 picture, so a width of 160 gives 120.
void take_candidate(int slot, const wiz_sample_row& row, int16_t width, const char* label) {
  wiz_sample_slot& s = samples().slots[slot];
  s.row = row;
  s.width = width;
  s.height = int16_t(width * 3 / 4);
  std::snprintf(s.file_name, sizeof s.file_name, "%s", row.name);
  std::snprintf(s.display_name, sizeof s.display_name, "%s", label);
  ++samples().count;
}

// The common start of the page fillers: up to date figures, no candidates, and the
// table read up to the row of the current data-rate class.
bool find_class_row() {
  wiz_calc_drates();
  wizard_sample_state& w = samples();
  w.hover = 0;
  w.count = 0;
  // Slot 0 serves as the scratch row of the searches. That is harmless while the count is 0,
  // because the first candidate is read over it.
  w.slots[0].row.key = 0;
  wiz_sample_table_rewind();
  for (;;) {
    const row_read r = read_row(&w.slots[0].row);
    if (r != row_read::end_row && w.slots[0].row.key == g_wiz_sample_class) return true;
    if (r != row_read::more) return false;
  }
}

// Reads on until a row's letter is the chosen codec's.
bool find_codec_row() {
  wizard_sample_state& w = samples();
  for (;;) {
    const row_read r = read_row(&w.slots[0].row);
    if (r != row_read::end_row && w.slots[0].row.letter == uint8_t(g_wizard_settings.codec_letter))
      return true;
    if (r != row_read::more) return false;
  }
}

// A remembered choice beyond the candidates now offered falls back to none.
int16_t remembered_or_none(int16_t remembered) {
  return remembered < samples().count ? remembered : int16_t(-1);
}

}  // namespace

SInt16 wiz_sample_table_load() {
  Handle h = GetResource(FOUR_CC("TEXT"), kWizardSampleTableId);
  if (!h) {
    const SInt16 err = ResError();
    return err ? err : SInt16(-1);
  }
  // Detaching makes the handle ours to dispose of and keeps it independent of the resource file.
  // The old table is released only after the new one was found, so a failed load leaves the old
  // one in use.
  DetachResource(h);
  if (samples().table) DisposeHandle(samples().table);
  samples().table = h;
  samples().read_position = 0;
  return 0;
}

void wiz_sample_table_set(const char* text, size_t size) {
  if (samples().table) DisposeHandle(samples().table);
  samples().table = NewHandle(long(size));
  if (samples().table && size) std::memcpy(*samples().table, text, size);
  samples().read_position = 0;
}

void wiz_sample_table_rewind() { samples().read_position = 0; }

void wiz_sample_table_field(const char* table, size_t size, int32_t* position, char* out,
                            size_t room) {
  size_t pos = *position < 0 ? 0 : size_t(*position);
  size_t n = 0;
  while (pos < size && table[pos] != '\t' && table[pos] != '\r') {
    // An overlong column is cut in the output but still stepped over in full, so the next read
    // starts at the right column. From position 0, "80", a tab and "J" give "80" and position 3.
    if (n + 1 < room) out[n++] = table[pos];
    ++pos;
  }
  if (room) out[n] = 0;
  if (pos < size) ++pos;  // the delimiter
  *position = int32_t(pos);
}

SInt16 wiz_sample_table_row(wiz_sample_row* row) {
  return read_row(row) == row_read::more ? 0 : kEndOfTable;
}

void win_wiz_goto_codecs() {
  trace_msg("win_wiz_goto_codecs");
  wizard_sample_state& w = samples();
  if (find_class_row()) {
    while (w.count < kWizardSampleSlots) {
      wiz_sample_row& row = w.slots[w.count].row;
      if (read_row(&row) != row_read::more) break;
      // A key marks the first row of the next class, which ends this one. A row without a letter
      // belongs to the codec above it and is skipped; its slot is reused by the next read.
      if (row.key != 0) break;
      if (row.letter == 0) continue;
      const char* label = row.letter == 'C'   ? "Cinepak"
                          : row.letter == 'H' ? "H.263"
                          : row.letter == 'J' ? "JPEG"
                          : row.letter == 'S' ? "Sorenson"
                                              : "";
      take_candidate(w.count, row, row.number, label);
    }
    if (w.count) w.chosen = remembered_or_none(w.remembered_codec);
  }
  trace_msg("\xC3win_wiz_goto_codecs");
}

void win_wiz_goto_sizes() {
  wizard_sample_state& w = samples();
  if (!find_class_row() || !find_codec_row()) return;
  const uint8_t codec = uint8_t(g_wizard_settings.codec_letter);
  while (w.count < kWizardSampleSlots) {
    wiz_sample_row& row = w.slots[w.count].row;
    if (read_row(&row) != row_read::more) break;
    // An empty letter still means the chosen codec, so only a different one ends the list. Rows
    // without a width are further rates of the size above and are passed over.
    if (row.letter != 0 && row.letter != codec) break;
    if (row.number == 0) continue;
    const char* label = row.number == 80    ? "80x60"
                        : row.number == 128 ? "size= 128x96"
                        : row.number == 160 ? "size= 160x120"
                        : row.number == 192 ? "size= 192x144"
                        : row.number == 256 ? "size= 256x192"
                                            : "";
    take_candidate(w.count, row, row.number, label);
  }
  w.chosen = remembered_or_none(w.remembered_size);
}

void win_wiz_goto_rates() {
  wizard_sample_state& w = samples();
  if (!find_class_row() || !find_codec_row()) return;
  const int16_t width = g_wizard_settings.sample_width;
  w.slots[0].row.number = 0;
  for (;;) {
    const row_read r = read_row(&w.slots[0].row);
    if (r != row_read::end_row && w.slots[0].row.number == width) break;
    if (r != row_read::more) return;
  }
  const bool jpeg = g_wizard_settings.codec_letter == 'J';
  while (w.count < kWizardSampleSlots) {
    wiz_sample_row& row = w.slots[w.count].row;
    const row_read r = read_row(&row);
    // Only an empty value closes the list before the slots are full; neither letter nor width is
    // checked here. The table therefore has to end each shorter list of rates with such a row. A
    // filled row that ends the text is still taken, unlike on the codec and size pages.
    if (r == row_read::end_row || row.value == -2.0f) break;
    const float v = row.value;
    char label[64];
    if (jpeg && width == 80)
      v < 0 ? std::snprintf(label, sizeof label, "q0, B/W")
            : std::snprintf(label, sizeof label, "q %d", int(v));
    else if (jpeg)
      v < 0 ? std::snprintf(label, sizeof label, "quality = 0, B/W")
            : std::snprintf(label, sizeof label, "quality = %d", int(v));
    else if (width == 80)
      std::snprintf(label, sizeof label, "%g fps", double(v));
    else
      std::snprintf(label, sizeof label, "frame-rate = %g fps", double(v));
    take_candidate(w.count, row, width, label);
    if (r == row_read::last) break;
  }
  if (w.count) w.chosen = remembered_or_none(w.remembered_rate);
}
