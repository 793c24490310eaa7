// The Settings Wizard's shared records: the answers of the interview, the figures
// the pages show and the setting maker computes, and the still-image and sample
// figures of the wizard window. They live in memory only.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

constexpr int kWizardPages = 31;         // choice rows 0 .. 30
constexpr int kWizardChoicesPerPage = 20;

struct wizard_answers {
  int16_t page_kind;     // 1 one choice, 2 several choices
  int16_t choice_count;
  void* choices;         // the loaded page's choice records; null when none
  Handle page_resource;  // the loaded copy of the page's 'IntV'
  int16_t answer_p2;     // page 2's choice; 5 for a still-image source
  uint8_t answer_p3[3];
  uint8_t answer_p14_1;
  uint8_t answer_p14_2;
  int16_t delivery;      // page 4: 0 QuickTime, 1 RealMedia, 2 Windows Media, 3 other
  int16_t answer_p5;
  int16_t answer_p6;
  int16_t answer_p8;
  int16_t page18_count;
  uint8_t choice_flags[kWizardPages][kWizardChoicesPerPage];
  int32_t p25_popup;

  // Choice `choice` of page `page` is chosen; pages and choices outside the
  // table are never chosen.
  bool chosen(int page, int choice) const {
    return page >= 0 && page < kWizardPages && choice >= 0 && choice < kWizardChoicesPerPage &&
           choice_flags[page][choice] != 0;
  }
  void set_chosen(int page, int choice, bool on) {
    if (page >= 0 && page < kWizardPages && choice >= 0 && choice < kWizardChoicesPerPage)
      choice_flags[page][choice] = on ? 1 : 0;
  }
};
extern wizard_answers g_wizard_answers;

// The answers as a new interview starts: no choice made but the preset ones.
void wizard_answers_reset();

// The wizard's figures, in bytes per second unless said otherwise.
struct wizard_figures {
  float total_datarate;
  float audio_datarate;
  float video_datarate;
  int16_t sample_width;    // width of the sample chosen on page 10; 0 until chosen
  char codec_letter;       // 'C', 'H', 'J' or 'S' of page 9; '?' until chosen
  float sample_quality;    // JPEG quality (negative: black and white) or frame rate
  uint8_t setting_made;    // Continue on page 22 made the setting
  uint8_t summary_shown;   // the summary page was entered: its edits are taken
};
extern wizard_figures g_wizard_settings;

// The still-image pages' figures of the wizard window.
struct wizard_still_figures {
  int16_t still_value;   // frames averaged for an enhanced still
  int16_t size_percent;  // output size in percent of the source
  int16_t quality;       // JPEG quality in percent
  int16_t colours;       // GIF palette size
};
extern wizard_still_figures g_wizard_still;

// --- the sample pages (9 to 12) ---
struct MovieRecord;
struct MovieControllerRecord;

// One row of the sample table.
struct wiz_sample_row {
  float key;       // a data-rate class; 0 on every row but a class's first
  int16_t number;  // a sample's width
  uint8_t letter;  // a codec: 'C', 'H', 'J' or 'S'; 0 when empty
  float value;     // a JPEG quality or a frame rate; -2 when empty
  char name[32];   // the sample movie's file name
};

struct wiz_sample_slot {
  MovieControllerRecord* controller;
  MovieRecord* movie;
  char file_name[32];
  char display_name[256];
  int16_t height, width;
  Rect area, movie_box, label;
  uint8_t shown, loaded;
  wiz_sample_row row;
};

constexpr int kWizardSampleSlots = 3;

struct wizard_sample_state {
  wiz_sample_slot slots[kWizardSampleSlots];
  int16_t count;   // candidates on the current page, 0 to 3
  int16_t chosen;  // -1 none
  int16_t hover;   // the sample under the mouse
  int16_t kind;    // material: 1 talking, 2 action, 3 animation
  // The choices remembered for page 9, page 10 and pages 11 and 12 (-1 none).
  int16_t remembered_codec, remembered_size, remembered_rate;
  Handle table;        // the sample table, detached from its file
  int32_t read_position;
  // --- playback ---
  uint8_t enlarged;    // two wide samples share one large area
  int16_t countdown;   // idle passes until playback starts; -1 none
  float sample_length; // seconds of the first sample loaded
  struct soundtrack {
    MovieControllerRecord* controller;
    MovieRecord* movie;
    uint8_t in_use, loaded, audible;
  } audio[6];
  int16_t audio_count;
  uint8_t sound_on;    // the soundtrack switch
  Rect sound_rect;
};
extern wizard_sample_state g_wizard_samples;
