/*
 * Decodes a file record, opens the file as the source and adds it to the batch with its row
 * selected. The opening flag is up only during the open call. The done flag is cleared on entry
 * and set at the end even when the record was too short.
 */
#include "backends/other/premiere.h"

#include <cstring>

#include "engine/batch.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "shell/cmd.h"
#include "shell/stubs.h"
#include "shell/trace.h"

namespace {
UInt8 g_premiere_done = 0;
}

OSErr premiere_init() {
  g_premiere_opening = 0;
  g_premiere_done = 0;
  return 0;
}

UInt8 premiere_in_done() { return g_premiere_done; }

OSErr premiere_in_open(const uint8_t* record, size_t size) {
  trace_msg("premiere_in_open");
  g_premiere_done = 0;
  FSSpec spec{};
  if (record && size >= kPremiereSpecOffset + 6 + sizeof spec.name) {
    const uint8_t* p = record + kPremiereSpecOffset;
    spec.vRefNum = int16_t(bytes_get_u16le(p));
    spec.parID = int32_t(bytes_get_u32le(p + 2));
    std::memcpy(spec.name, p + 6, sizeof spec.name);
    g_media.in_kind = 1;
    g_media.in_origin = 2;
    g_premiere_opening = 1;
    cmd_open_media_fsspec(&spec, 0, 0);
    g_premiere_opening = 0;
    if (batch_add(&spec, "", 0, 1) == noErr) {
      win_process_set_port();
      // The item just added is the last, so its row is the count less one.
      const SInt16 row = SInt16(batch_item_count() - 1);
      win_process_insert_row(row);
      win_process_select_row(row);
    }
  }
  g_premiere_done = 1;
  trace_msg("\xC3" "premiere_in_open");
  return 0;
}
