// QDesign Music sound compressor settings: the codec's parameter atoms ('frma',
// 'QDCA', with the extended bit-rate range 'QDCP', then the end atom) built from
// a setting's sound fields into the setting's audio codec settings ('QTAc') and
// read back; the bit rates each codec offers and the clamp that keeps a setting
// within them.
#pragma once

#include <cstddef>

#include "platform/toolbox/mactypes.h"

struct setting_record;

// The setting's QDesign codec opened once per run (its version read); the open's
// error, or 0.
OSErr qdmc_open_codec(const setting_record& setting);
// The installed codec offers the wider range of bit rates.
bool qdmc_extended_rates(const setting_record& setting);
// Builds the container into g_setting_qtac (mode 1 while processing, 0 while
// editing); 0, the open error, or -1 when no handle can be made.
OSErr qdmc_set_param(setting_record* setting, uint8_t mode);
// Reads g_setting_qtac back into the setting; 0 or the open error.
OSErr qdmc_get_param(setting_record* setting);
// The container for a setting, whatever is installed: `extended` the range, `mode`
// as qdmc_set_param's. The handle is replaced when its size differs, made when
// none. 0 or -1.
OSErr qdmc_build_container(setting_record* setting, bool extended, uint8_t mode, Handle* container);
// Reads a container into the setting (its atoms up to the end atom or the
// handle's end; nothing past either).
void qdmc_read_container(setting_record* setting, Handle container);
int32_t qdmc_bitrate_at(const setting_record& setting, bool extended, int16_t index);
int16_t qdmc_bitrate_index(const setting_record& setting, bool extended, int32_t bits_per_second);
int16_t qdmc_bitrate_count(const setting_record& setting, bool extended);
// The bit-rate pop-up's items: "%3d" kbit/s, or "%g" kilobytes a second.
OSErr qdmc_build_bitrate_menu(const setting_record& setting, SInt32 popup);
void qdmc_clamp_bitrate(setting_record* setting, bool extended);
