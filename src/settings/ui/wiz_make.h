// The Settings Wizard's setting maker: the answers of the interview become a
// setting named "Wizard #n" in the "Wizard Settings" folder, made from the
// built-in defaults by the path of the delivery medium, and applied to the
// selected batch items. Also the arithmetic several paths share: the data-rate
// figures of the pages, frame-rate snapping, the frame size for a pixel budget,
// and the data folder of sample movies.
#pragma once

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"

constexpr const char* kWizardSettingsFolder = "Wizard Settings";
constexpr const char* kWizardDataFolder = "Brixel Data";
constexpr SInt16 kMsgWizardDataMissing = 9011;

// The name of the setting this interview makes; emptied when the wizard resets.
extern char g_wizard_setting_name[kSettingNameMax + 1];
// The data-rate class by which the sample pages pick their samples.
extern float g_wiz_sample_class;
// The fields the summary page edits, owned by the wizard so that nothing that
// copies the current setting into the engine's working copy can wipe them.
extern setting_record g_wizard_summary;

// Makes the wizard's setting into g_curr_setting; with `save_and_apply` also
// writes its file and applies it to the selected batch items. False when the user
// would not have the interview's name replace a setting already there: nothing is
// made then.
bool wiz_make_setting(bool save_and_apply);
// Names the interview at its first make (the name is kept for its later makes);
// false when the name would replace a setting and the user says no.
bool wiz_name_interview();
// Asks before a wizard setting is written over a setting file of that name that
// is already there; true when there is none or the user agrees.
bool wiz_may_replace(const char* name);
void wiz_calc_drates();
void wiz_snap_frame_rate(float* rate);
// The size (v height, h width) whose frame rate for `pixel_rate` pixels a second
// reaches 80% of the target; answers that frame rate.
float wiz_choose_frame_size(float pixel_rate, bool slide_show, Point* size);
// The size and snapped frame rate for a data-rate budget (bytes a second): moving
// pictures at `motion` pixels a byte (0.7 times as many for choice 0 of the
// wizard page `page`, 1.5 times for choice 1), or a slide show at `slides_low`
// (choice 0) or `slides_high` pixels a byte when the page's choice 3 asks for one
// or the motion would get under 4 frames a second (unless `keep_motion`). A
// slide show is traced under `slide_trace` when one is given.
struct wiz_size_plan {
  int page;
  float motion, slides_low, slides_high;
  const char* slide_trace;
};
float wiz_size_for_budget(float budget, const wiz_size_plan& plan, bool keep_motion, Point* size);
// "Wizard #n" with the next counter of the preferences that no batch item and no
// settings file uses.
void wiz_unique_name(char out[kSettingNameMax + 1]);
// A file of the data folder beside the program, by a relative name whose ':'
// separate folders. 0 and the file, -1 for an empty or escaping name, or the
// error of the search (the missing folder is said once per run).
OSErr wiz_find_data_file(const char* name, FSSpec* out);
void wiz_init_strings();
// The current setting takes the extension of its output format.
void wiz_set_extension();

// The parts of the paths, for the windows and the other paths.
void wiz_apply_options();
void wiz_make_still();
void wiz_make_mpeg();
void wiz_make_dv();

// QuickTime for discs and kiosks, the Web, alternates and Windows Media.
void wiz_make_qt_disc();
void wiz_make_web();
void wiz_make_alternates();
void wiz_make_windows_media();
void wiz_make_alternate(int version, float total);
void wiz_alt_audio(int version, float budget);
void wiz_alt_sorenson(int version, float budget);
void wiz_wm_audio(float rate);
void wiz_wm_video(float rate);

// RealMedia.
void wiz_make_realmedia();
void wiz_ra_single_audio();
void wiz_ra_audio_share(float total_bits, float* audio_bits, OSType* codec, uint32_t* flavour);
void wiz_ra_codec_for_rate(float* bits, bool stereo, bool music, OSType* codec, uint32_t* flavour);
void wiz_rm_video_size(float budget, bool surestream);
