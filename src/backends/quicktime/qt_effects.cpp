/*
 * Runs QuickTime effects from numbered slots, each pairing the parameters in g_setting_fx[n] with
 * the rendering state in g_effect_slots[n]. A scan at start-up records how many sources each
 * installed effect takes, and describing a slot turns its type into a name, a maker and a source
 * count. To render, a slot needs its image description first, then a source, which begins the
 * sequence, then frames by time, and at last its end. The processing and settings code reach these
 * steps through hooks. An effect can instead be written into a movie as a track of its own. The
 * last functions set, show and export the poster frame.
 */
#include "backends/quicktime/qt_effects.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/other/still_in.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_process.h"
#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/controller.h"
#include "platform/quicktime/effects_dialog.h"
#include "platform/quicktime/movie_edit.h"
#include "platform/toolbox/memory.h"
#include "processing/video/vid_job.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "shell/dialog.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/util/str.h"

// Packed effect_type_entry records, one per component in component order. An entry left at zero
// means the component's source count could not be read.
Handle g_effect_types = nullptr;
// Built when the effects dialog is first opened and then kept until shutdown.
QTAtomContainer g_effects_list = nullptr;
effect_slot g_effect_slots[kEffectSlotCount];

namespace {

constexpr const char* kNeedsQT3 = "QuickTime 3 is required for QuickTime effects processing.";

bool valid_slot(SInt16 n) { return n >= 0 && n < kEffectSlotCount; }

bool has_qt3() { return qt_media_version() >= 0x03000000; }

// The message is shown here, and kErrReported tells callers such as the set_source hook not to
// report a second time.
SInt16 needs_qt3() {
  report_error(-1, kNeedsQT3);
  return kErrReported;
}

// Effects from Apple whose source count is known without asking the component.
SInt32 known_apple_sources(OSType type) {
  static const OSType generators[] = {FOUR_CC("clou"), FOUR_CC("fire"), FOUR_CC("ripl")};
  static const OSType filters[] = {FOUR_CC("blur"), FOUR_CC("edge"), FOUR_CC("embs"), FOUR_CC("fmns"),
                                   FOUR_CC("gain"), FOUR_CC("genk"), FOUR_CC("hslb"), FOUR_CC("rgbb"),
                                   FOUR_CC("shrp"), FOUR_CC("solr"), FOUR_CC("sync"), FOUR_CC("tint")};
  static const OSType transitions[] = {FOUR_CC("blnd"), FOUR_CC("ckey"), FOUR_CC("dslv"), FOUR_CC("matt"),
                                       FOUR_CC("mplo"), FOUR_CC("push"), FOUR_CC("slid"), FOUR_CC("smp2"),
                                       FOUR_CC("smp3"), FOUR_CC("smp4"), FOUR_CC("smpt"), FOUR_CC("xplo")};
  for (OSType t : generators)
    if (t == type) return 0;
  for (OSType t : filters)
    if (t == type) return 1;
  for (OSType t : transitions)
    if (t == type) return 2;
  // Not a count: it tells qt_effects_scan to read the component's parameter description.
  return -1;
}

// How a generator lays its picture over the frames beneath: ripple is composed with
// them, the others show them through their alpha.
int32_t generator_mode(OSType type) {
  return type == FOUR_CC("ripl") ? graphicsModeComposition : graphicsModeStraightAlpha;
}

// Stores the text with its terminating zero, so "None" takes 5 bytes and qt_effects_slot_name can
// hand the block out as a C string. The old handle goes first, so `text` must not point into it.
// If the copy cannot be allocated the name stays null, which qt_effects_slot_describe turns into
// -1.
void set_name(effect_slot& s, const char* text) {
  if (s.name) DisposeHandle(s.name);
  s.name = nullptr;
  PtrToHand(text, &s.name, long(std::strlen(text) + 1));
}

void install_hooks() {
  g_settings_hooks.qt_effects_slot_loaded = [](int slot, Handle description) {
    if (!valid_slot(SInt16(slot))) return;
    // Stays 0 when the description holds no type atom, and the slot is then described as "None".
    UInt32 type = 0;
    qt_effects_get_type(description, &type);
    // A sequence still open was begun for the former effect, so it is ended before the type
    // changes.
    qt_effects_slot_end(SInt16(slot));
    g_effect_slots[slot].type = type;
    qt_effects_slot_describe(SInt16(slot));
  };
  g_settings_hooks.qt_effects_dispose_slots = qt_effects_dispose_slots;
  g_vid_hooks.qt_effects_slot_has_effect = [](int slot) {
    // The type alone decides, so an effect that is not installed here still counts as one.
    return valid_slot(SInt16(slot)) && g_effect_slots[slot].type != 0;
  };
  g_vid_hooks.qt_effects_slot_prepared = [](int slot) {
    return valid_slot(SInt16(slot)) && g_effect_slots[slot].sequence != nullptr;
  };
  g_vid_hooks.qt_effects_make_image_desc = [](OSType type, OSType vendor, int16_t height, int16_t width, int slot) {
    qt_effects_make_image_desc(type, vendor, height, width, SInt16(slot));
  };
  // A slot that cannot render says so once; its frames pass unchanged until the
  // run ends, so the item is marked and nothing is lost.
  g_vid_hooks.qt_effects_set_source = [](GWorldPtr source, GWorldPtr destination, int slot) {
    SInt16 err = qt_effects_set_source(source, destination, SInt16(slot));
    // kErrReported means the user has already seen a message; any other error gets one naming the
    // effect.
    if (err && err != kErrReported) {
      std::string text = std::string("Unable to start the video effect \"") + qt_effects_slot_name(SInt16(slot)) + "\".";
      report_error(err, text.c_str());
    }
    if (err) process_set_error(kErrReported);
  };
  g_vid_hooks.qt_effects_render_frame = [](int32_t time, int32_t scale, int slot) {
    if (g_effect_slots[slot].sequence) qt_effects_render_frame(time, scale, SInt16(slot));
  };
  g_vid_hooks.qt_effects_slot_type = [](int slot) { return valid_slot(SInt16(slot)) ? g_effect_slots[slot].type : 0u; };
  g_vid_hooks.qt_effects_slot_vendor = [](int slot) {
    return valid_slot(SInt16(slot)) ? g_effect_slots[slot].manufacturer : 0u;
  };
  g_vid_hooks.qt_effects_slot_end = [](int slot) { qt_effects_slot_end(SInt16(slot)); };
  g_process_hooks.qt_effects_slot_end = [](SInt16 slot) { qt_effects_slot_end(slot); };
}

}  // namespace

void qt_effects_init() {
  // Plain resets that free nothing, so this must run before any slot or list has been filled.
  for (effect_slot& s : g_effect_slots) s = effect_slot{};
  g_effect_types = nullptr;
  g_effects_list = nullptr;
  // Installed before the version check, so the hooks exist without QuickTime 3 too; the calls that
  // need it then report that themselves.
  install_hooks();
  if (!has_qt3()) return;
  win_process_set_status("Scanning QT video filters...");
  // The scan has to come first: qt_effects_slot_describe returns -1 while g_effect_types is null.
  qt_effects_scan();
  for (SInt16 i = 0; i < kEffectSlotCount; ++i) qt_effects_slot_describe(i);
}

void qt_effects_shutdown() {
  if (!has_qt3()) return;
  qt_effects_dispose_slots();
  // qt_effects_dispose_slots passes over slots without parameters, and those still own a name such
  // as "None".
  for (effect_slot& s : g_effect_slots)
    if (s.name) DisposeHandle(s.name), s.name = nullptr;
  if (g_effect_types) DisposeHandle(g_effect_types);
  g_effect_types = nullptr;
  if (g_effects_list) QTDisposeAtomContainer(g_effects_list);
  g_effects_list = nullptr;
}

void qt_effects_dispose_slots() {
  for (SInt16 n = 0; n < kEffectSlotCount; ++n) {
    // A slot without parameters keeps its name and state as they are.
    if (!g_setting_fx[n]) continue;
    QTDisposeAtomContainer(g_setting_fx[n]);
    g_setting_fx[n] = nullptr;
    effect_slot& s = g_effect_slots[n];
    s.type = 0;
    if (s.name) DisposeHandle(s.name);
    s.name = nullptr;
    qt_effects_slot_end(n);
  }
}

// Walks the top-level atoms of a parameter description. *count is written only when a source count
// atom of at least 4 bytes is found, so the caller must preset it; qt_effects_scan uses 0.
SInt16 qt_effects_count_sources(Handle description, SInt32* count) {
  if (!description || !count) return paramErr;
  // Starting from atom 0 asks for the first child, and a next atom of 0 marks the end.
  for (QTAtom a = 0;;) {
    QTAtom next = 0;
    if (QTNextChildAnyType(description, kParentAtomIsContainer, a, &next) != noErr || !next) break;
    a = next;
    QTAtomType type = 0;
    QTGetAtomTypeAndID(description, a, &type, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    if (type == kEffectSourceCount && QTGetAtomDataPtr(description, a, &size, &data) == noErr && size >= 4)
      std::memcpy(count, data, 4);  // native order, the last one counting
  }
  return noErr;
}

SInt16 qt_effects_scan() {
  const SInt16 n = CountEffectComponents();
  if (g_effect_types) DisposeHandle(g_effect_types);
  // Cleared memory matters: an entry skipped below keeps type 0, which matches no slot that holds
  // an effect.
  g_effect_types = NewHandleClear(Size(n > 0 ? n : 0) * Size(sizeof(effect_type_entry)));
  if (!g_effect_types) return memFullErr;
  // Entries are written through the dereferenced handle between component calls, so the block is
  // kept from moving.
  HLock(g_effect_types);
  SInt16 result = noErr;
  for (SInt16 i = 1; i <= n; ++i) {
    OSType type = 0, maker = 0;
    if (OSErr err = GetEffectComponentInfo(i, &type, &maker, nullptr)) {
      // Entries filled before the failure stay in the table, although the error is returned.
      result = err;
      break;
    }
    // The built-in counts apply only to Apple's components, since another maker's effect may share
    // a type code without taking the same number of sources.
    SInt32 sources = maker == FOUR_CC("appl") ? known_apple_sources(type) : -1;
    if (sources < 0) {
      Handle desc = nullptr;
      if (GetEffectParameterDescription(type, &desc) != noErr || !desc) continue;  // entry stays cleared
      // A description without a source count atom therefore records a generator, which has no
      // sources.
      sources = 0;
      qt_effects_count_sources(desc, &sources);
      QTDisposeAtomContainer(desc);
    }
    effect_type_entry e{type, UInt32(sources)};
    // Components are numbered from 1 and entries from 0, so component 3 lands at offset 2 * sizeof
    // e.
    std::memcpy(*g_effect_types + size_t(i - 1) * sizeof e, &e, sizeof e);
  }
  HUnlock(g_effect_types);
  return result;
}

// Finds the effect type stored in a parameter container. *type is left alone when no such atom
// exists, and the result is still noErr, so callers preset it to 0 and read that as no effect.
SInt16 qt_effects_get_type(Handle container, UInt32* type) {
  if (!container || !type) return paramErr;
  // The lock state is saved and put back, so a container the caller had locked stays locked.
  SInt8 state = HGetState(container);
  HLock(container);
  SInt16 result = noErr;
  // The 'what' atom may sit at the top level or one level down; the last one wins.
  auto take = [&](QTAtom a) {
    QTAtomType t = 0;
    QTGetAtomTypeAndID(container, a, &t, nullptr);
    if (t != kParameterWhatName) return;
    int32_t size = 0;
    Ptr data = nullptr;
    result = QTGetAtomDataPtr(container, a, &size, &data);
    // The type is stored big-endian, unlike the source count: the bytes 'b' 'l' 'u' 'r' give
    // 0x626C7572 on any processor.
    if (result == noErr && size >= 4) *type = bytes_get_u32be(data);
  };
  for (QTAtom a = 0;;) {
    QTAtom next = 0;
    if (QTNextChildAnyType(container, kParentAtomIsContainer, a, &next) != noErr || !next) break;
    a = next;
    take(a);
    // Looks through the children of the atom just taken, and goes no deeper.
    for (QTAtom c = 0;;) {
      QTAtom cn = 0;
      if (QTNextChildAnyType(container, a, c, &cn) != noErr || !cn) break;
      c = cn;
      take(c);
    }
  }
  HSetState(container, state);
  return result;
}

// Fills in the name, maker and source count from the slot's type, which the caller must have set.
// Needs the table made by qt_effects_scan.
SInt16 qt_effects_slot_describe(SInt16 n) {
  if (!valid_slot(n) || !g_effect_types) return -1;
  effect_slot& s = g_effect_slots[n];
  if (s.type == 0) {
    set_name(s, "None");
    s.manufacturer = 0;
    s.sources = 0;
    return s.name ? noErr : SInt16(-1);
  }
  const SInt16 count = CountEffectComponents();
  for (SInt16 i = 1; i <= count; ++i) {
    OSType type = 0, maker = 0;
    std::string name;
    if (OSErr err = GetEffectComponentInfo(i, &type, &maker, &name)) return err;
    // Only the type is compared, so the first installed component with that type supplies the name
    // and the maker.
    if (type != s.type) continue;
    set_name(s, name.c_str());
    s.manufacturer = maker;
    // An effect missing from the type list counts as a filter of one source.
    s.sources = 1;
    const size_t entries = size_t(GetHandleSize(g_effect_types)) / sizeof(effect_type_entry);
    for (size_t k = 0; k < entries; ++k) {
      effect_type_entry e;
      std::memcpy(&e, *g_effect_types + k * sizeof e, sizeof e);
      // The search does not stop at a match, so the last entry of this type decides.
      if (e.type == s.type) s.sources = SInt16(e.sources);
    }
    return s.name ? noErr : SInt16(-1);
  }
  // Not installed here: the slot keeps its type (and the setting its parameters)
  // and shows the code, so that saving the setting loses nothing.
  char code[8];
  str_from_ostype(s.type, code);
  set_name(s, (std::string("Effect '") + code + "' (not installed)").c_str());
  // With no maker, qt_effects_add_track refuses the slot.
  s.manufacturer = 0;
  return couldNotFindEffect;
}

// The pointer leads into the name handle, so it holds only until the name is replaced or the block
// moves. Use or copy it at once, as the set_source hook does when it builds its message.
const char* qt_effects_slot_name(SInt16 n) {
  if (!valid_slot(n) || !g_effect_slots[n].name) return "None";
  return *g_effect_slots[n].name;
}

namespace {

// The Source window's picture now: the movie's frame at its controller's time, or
// the still as its importer draws it; null without a source.
PicHandle source_picture() {
  // A movie takes precedence over a still. The caller owns the picture; qt_effects_choose kills it
  // once the dialog is gone.
  if (g_qt_src.movie && g_win_in.controller)
    return GetMoviePict(g_qt_src.movie, MCGetCurrentTime(g_win_in.controller, nullptr));
  PicHandle pic = nullptr;
  if (g_win_in_source.still && g_still_in.importer)
    GraphicsImportGetAsPicture(static_cast<GraphicsImportComponent>(g_still_in.importer), &pic);
  return pic;
}

}  // namespace

// Lets the user pick and adjust the effect of slot n in QuickTime's standard dialog, which edits
// g_setting_fx[n] directly. Afterwards the slot's type, name and source name atom are brought in
// line with the container.
SInt16 qt_effects_choose(SInt16 n) {
  if (!has_qt3()) return needs_qt3();
  if (!valid_slot(n)) return paramErr;
  const int32_t options = g_prefs.advanced_effects ? pdOptionsAllowOptionalInterpolations : 0;
  // The dialog needs a container to write to, so an empty slot gets one here and keeps it whatever
  // the user does.
  if (!g_setting_fx[n] && QTNewAtomContainer(&g_setting_fx[n]) != noErr) return memFullErr;
  // The limits of 0 and 1 sources leave out transitions, which need two pictures, and the option
  // adds a "None" entry for clearing the slot.
  if (!g_effects_list)
    if (OSErr err = QTGetEffectsList(&g_effects_list, 0, 1, elOptionsIncludeNoneInList)) return err;
  QTParameterDialog dialog = 0;
  if (OSErr err = QTCreateStandardParameterDialog(g_effects_list, g_setting_fx[n], options, &dialog)) return err;
  PicHandle preview = source_picture();
  if (preview) {
    QTParamPreviewRecord record{1, preview};
    QTStandardParameterDialogDoAction(dialog, pdActionSetPreviewPicture, &record);
  }
  // The dialog's own loop: windows behind it redraw and the Source window's movie
  // goes on playing.
  OSErr result = noErr;
  for (;;) {
    EventRecord event{};
    // The wait of one tick keeps the loop turning without user input, so win_in_idle below is
    // called often enough for playback.
    WaitNextEvent(everyEvent, &event, 1, nullptr);
    // noErr means the dialog used the event, and featureUnsupported that the event was not for it
    // and may be handled here. Any other value ends the loop: confirm, cancel or a failure.
    result = QTIsStandardParameterDialogEvent(&event, dialog);
    if (result == noErr) continue;
    if (result != featureUnsupported) break;
    if (event.what == updateEvt) dialog_filter_update_behind(nullptr, &event, 0);
    if (g_win_in.window) win_in_idle(g_win_in.window);
  }
  // Dismissed on any way out, so a failing dialog is not left on the screen.
  QTDismissStandardParameterDialog(dialog);
  if (preview) KillPicture(preview);
  // Cancel goes on as confirm does: the slot is read again from its container, and one without a
  // type atom gives type 0 and the name "None".
  if (result != codecParameterDialogConfirm && result != userCanceledErr) return result;
  effect_slot& s = g_effect_slots[n];
  // Rendering state begun with the earlier parameters is dropped, so the next run has to prepare
  // the slot again.
  qt_effects_slot_end(n);
  UInt32 type = 0;
  if (SInt16 err = qt_effects_get_type(g_setting_fx[n], &type)) return err;
  s.type = type;
  if (SInt16 err = qt_effects_slot_describe(n)) return err;
  // The effect finds its input by this name. qt_effects_make_input_map writes the same name for
  // the source track, so the two have to agree. An atom already there is kept.
  if (s.type != 0 && !QTFindChildByID(g_setting_fx[n], kParentAtomIsContainer, kParameterSourceName, 1, nullptr)) {
    const OSType source = kEffectSourceName;  // native order, as the effect reads it
    if (OSErr err = QTInsertChild(g_setting_fx[n], kParentAtomIsContainer, kParameterSourceName, 1, 0, 4, &source,
                                  nullptr))
      return err;
  }
  return noErr;
}

// Builds the description of the effect's own output, with the effect type in place of a codec.
// Both qt_effects_begin_sequence and qt_effects_add_track depend on it. Height comes before width
// in the arguments, and a description left from before is replaced.
SInt16 qt_effects_make_image_desc(UInt32 type, UInt32 maker, SInt16 height, SInt16 width, SInt16 n) {
  if (!valid_slot(n) || type == 0) return -1;
  effect_slot& s = g_effect_slots[n];
  if (s.effect_desc) DisposeHandle(reinterpret_cast<Handle>(s.effect_desc));
  s.effect_desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (!s.effect_desc) return -1;
  ImageDescription& d = **s.effect_desc;
  d.idSize = sizeof(ImageDescription);
  d.cType = type;
  d.vendor = maker;
  d.temporalQuality = d.spatialQuality = 0x300;
  d.width = width;
  d.height = height;
  // 72 dots per inch as a 16.16 fixed-point number, 0x00480000.
  d.hRes = d.vRes = Fixed(72 << 16);
  d.frameCount = 1;
  d.depth = 32;
  // -1 stands for no colour table, as suits 32-bit pixels.
  d.clutID = -1;
  return noErr;
}

// Needs the parameters and the description from qt_effects_make_image_desc. s.sequence is
// overwritten, so no sequence may be running in the slot at this point.
SInt16 qt_effects_begin_sequence(GWorldPtr destination, SInt16 n) {
  if (!valid_slot(n)) return -1;
  effect_slot& s = g_effect_slots[n];
  Handle params = g_setting_fx[n];
  if (!params || !s.effect_desc) return -1;
  // An effect with sources replaces the frame; a generator is laid over it.
  const SInt16 mode = s.sources != 0 ? 0 : SInt16(generator_mode(s.type));
  SInt8 state = HGetState(params);
  // The call receives the dereferenced parameters, so the block must not move while it runs.
  HLock(params);
  OSErr err =
      EffectSequenceBegin(&s.sequence, *s.effect_desc, *params, int32_t(GetHandleSize(params)), destination, mode);
  HSetState(params, state);
  return err;
}

// Prepares a slot for rendering: begins the sequence on the destination, describes the source's
// pixels and attaches them, then creates the time record. qt_effects_render_frame refuses a slot
// without that record, so it works only after this has succeeded.
SInt16 qt_effects_set_source(GWorldPtr source, GWorldPtr destination, SInt16 n) {
  if (!has_qt3()) return needs_qt3();
  if (!valid_slot(n)) return -1;
  effect_slot& s = g_effect_slots[n];
  if (SInt16 err = qt_effects_begin_sequence(destination, n)) return err;
  // A null source is allowed: the description is then skipped and the null is passed on.
  PixMapHandle pm = source ? GetGWorldPixMap(source) : nullptr;
  if (pm) {
    if (s.source_desc) DisposeHandle(reinterpret_cast<Handle>(s.source_desc));
    s.source_desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    if (!s.source_desc) return -1;
    ImageDescription& d = **s.source_desc;
    d.idSize = sizeof(ImageDescription);
    d.cType = FOUR_CC("raw ");
    d.width = SInt16((*pm)->bounds.right - (*pm)->bounds.left);
    d.height = SInt16((*pm)->bounds.bottom - (*pm)->bounds.top);
    d.hRes = d.vRes = Fixed(72 << 16);
    // Row bytes are used instead of width times 4 because rows may be padded. A 320 x 240 picture
    // with 1280 bytes per row gives 307200.
    d.dataSize = GetPixRowBytes(pm) * d.height;
    d.frameCount = 1;
    d.depth = 32;
    d.clutID = -1;
  }
  if (OSErr err = EffectSequenceSetSource(s.sequence, source)) return err;
  delete s.time_base;
  s.time_base = new TimeRecord{};
  // Only a starting value; each rendered frame puts its own scale here.
  s.time_base->scale = 100;
  return noErr;
}

// Draws the effect as it stands at time / scale seconds, so time 50 at scale 25 is two seconds in.
// The picture goes to the destination given when the sequence was begun.
SInt16 qt_effects_render_frame(SInt32 time, SInt32 scale, SInt16 n) {
  if (!has_qt3()) return needs_qt3();
  if (!valid_slot(n)) return -1;
  effect_slot& s = g_effect_slots[n];
  Handle params = g_setting_fx[n];
  if (!params || !s.sequence) return -1;
  if (!s.time_base) return -1;
  s.time_base->value = time;
  s.time_base->scale = scale;
  SInt8 state = HGetState(params);
  HLock(params);
  OSErr err = EffectSequenceFrameWhen(s.sequence, time, scale);
  HSetState(params, state);
  return err;
}

// Drops the rendering state but keeps the type, name and parameters, so the slot can be prepared
// again. Each pointer is cleared once released, which makes a second call harmless.
SInt16 qt_effects_slot_end(SInt16 n) {
  if (!valid_slot(n)) return 0;
  effect_slot& s = g_effect_slots[n];
  // The sequence ends before the descriptions are disposed, as it was begun with one of them.
  if (s.sequence) EffectSequenceEnd(s.sequence);
  s.sequence = nullptr;
  if (s.effect_desc) DisposeHandle(reinterpret_cast<Handle>(s.effect_desc));
  if (s.source_desc) DisposeHandle(reinterpret_cast<Handle>(s.source_desc));
  s.effect_desc = s.source_desc = nullptr;
  delete s.time_base;
  s.time_base = nullptr;
  return 0;
}

// Makes the map that feeds the source track into the effects track. *container stays null unless
// every atom was added; on success the caller disposes of the map.
SInt16 qt_effects_make_input_map(Track source, Track effects, Handle* container) {
  if (!container) return paramErr;
  *container = nullptr;
  int32_t index = 0;
  // The index of the new reference becomes the ID of the input atom below, and that is how the
  // input is tied to this source track.
  if (OSErr err = AddTrackReference(effects, source, FOUR_CC("ssrc"), &index)) return err;
  Handle map = nullptr;
  if (OSErr err = QTNewAtomContainer(&map)) return err;
  QTAtom input = 0;
  OSErr err = QTInsertChild(map, kParentAtomIsContainer, FOUR_CC("\0\0in"), index, 0, 0, nullptr, &input);
  OSType media_type = 0;
  GetMediaHandlerDescription(GetTrackMedia(source), &media_type, nullptr, nullptr);
  uint8_t be_type[4];
  // The media type is written big-endian, while the name below keeps native order to match the
  // parameter container.
  bytes_put_u32be(be_type, media_type);
  if (!err) err = QTInsertChild(map, input, FOUR_CC("\0\0ty"), 1, 0, 4, be_type, nullptr);
  const OSType name = kEffectSourceName;  // native order, as the effect's 'src ' atom holds it
  if (!err) err = QTInsertChild(map, input, FOUR_CC("dtst"), 1, 0, 4, &name, nullptr);
  if (err) {
    QTDisposeAtomContainer(map);
    return err;
  }
  *container = map;
  return noErr;
}

// Adds slot n to the source's movie as a video track whose single sample holds the effect
// parameters, leaving the drawing to QuickTime at playback. Slots without a type, a maker or
// parameters are refused with -1.
SInt16 qt_effects_add_track(Track source, SInt16 n) {
  if (!has_qt3()) return needs_qt3();
  if (!valid_slot(n) || !source) return -1;
  effect_slot& s = g_effect_slots[n];
  Handle params = g_setting_fx[n];
  if (!s.type || !s.manufacturer || !params) return -1;
  Movie movie = GetTrackMovie(source);
  Media source_media = GetTrackMedia(source);
  if (!movie || !source_media) return -1;
  const TimeValue duration = GetTrackDuration(source);  // movie units
  const TimeScale movie_scale = GetMovieTimeScale(movie);
  // Track durations are in movie units but samples in media units: 6000 at movie scale 600 is 10
  // seconds, which at media scale 30 becomes 300.
  const TimeScale media_scale = GetMediaTimeScale(source_media);
  Fixed width = 0, height = 0;
  GetTrackDimensions(source, &width, &height);
  Track track = NewMovieTrack(movie, width, height, 0);
  if (!track) return -1;
  if (UserData ud = GetTrackUserData(track)) {
    char name[16];
    // Track names count from 1, so slot 0 gives "Effects1".
    const int len = std::snprintf(name, sizeof name, "Effects%d", n + 1);
    Handle h = nullptr;
    if (PtrToHand(name, &h, len) == noErr) {
      SetUserDataItem(ud, h, FOUR_CC("name"), 0);
      DisposeHandle(h);
    }
  }
  Media media = NewTrackMedia(track, VideoMediaType, media_scale, nullptr, 0);
  if (!media) return -1;
  Handle map = nullptr;
  // A generator has no input, so it gets a graphics mode to lie over the picture; an effect with
  // sources gets an input map instead.
  if (s.sources == 0) {
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    MediaSetGraphicsMode(media, generator_mode(s.type), &white);
  } else if (SInt16 err = qt_effects_make_input_map(source, track, &map)) {
    return err;
  }
  // Rounds 16.16 fixed point to the nearest whole pixel: 320.5 is 0x01408000, and adding 0x8000
  // gives 0x01410000, or 321.
  auto whole = [](Fixed f) { return SInt16((f + 0x8000) >> 16); };
  if (SInt16 err = qt_effects_make_image_desc(s.type, s.manufacturer, whole(height), whole(width), n)) {
    if (map) QTDisposeAtomContainer(map);
    return err;
  }
  // The sample spans the source track: its movie-unit duration in media units.
  const TimeValue sample_duration =
      movie_scale > 0 ? TimeValue(int64_t(duration) * media_scale / movie_scale) : duration;
  OSErr err = BeginMediaEdits(media);
  if (!err)
    err = AddMediaSample(media, params, 0, uint32_t(GetHandleSize(params)), sample_duration,
                         reinterpret_cast<SampleDescriptionHandle>(s.effect_desc), 1, 0, nullptr);
  // Called even when adding the sample failed, so the edit session is closed; the earlier error
  // takes precedence.
  OSErr end_err = EndMediaEdits(media);
  if (!err) err = end_err;
  if (!err && map) err = SetMediaInputMap(media, map);
  if (map) QTDisposeAtomContainer(map);
  // Places the whole media at the start of the track; 0x10000 is a rate of 1.0 in fixed point.
  if (!err) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000);
  // The description was the rendering state's; an effects track leaves none behind.
  if (s.effect_desc) DisposeHandle(reinterpret_cast<Handle>(s.effect_desc));
  s.effect_desc = nullptr;
  return err;
}

namespace {
// The command's answer in the status line: where the poster frame is.
void poster_status(const char* what, int64_t t, TimeScale scale) {
  char text[96];
  // A time of 1500 at scale 600 shows as "2.50 s"; a scale of zero or less shows 0.00 instead of
  // dividing.
  std::snprintf(text, sizeof text, "%s %.2f s", what, scale > 0 ? double(t) / scale : 0.0);
  win_process_set_status(text);
}
}  // namespace

void qt_media_set_poster_frame() {
  if (!g_win_in.controller || !g_qt_src.movie) return;
  TimeScale scale = 0;
  const TimeValue t = MCGetCurrentTime(g_win_in.controller, &scale);
  // The poster time is kept in the source movie's scale, as the controller reports it.
  const TimeScale movie_scale = GetMovieTimeScale(g_qt_src.movie);
  // Multiplied in 64 bits before dividing, to avoid overflow and keep precision: 300 at a
  // controller scale of 100 is 1800 at movie scale 600. If either scale is unusable the time is
  // taken as it is.
  const int64_t in_movie = scale > 0 && movie_scale > 0 ? int64_t(t) * movie_scale / scale : int64_t(t);
  // The setting holds an unsigned time, so a negative one is stored as 0.
  g_curr_setting.set_poster_time(UInt32(in_movie < 0 ? 0 : in_movie));
  const SInt16 item = batch_find_entry(g_batch.curr_res_id);
  // Without a batch entry for this source the time lives in the current setting alone, and
  // qt_media_goto_poster_frame will not find it.
  if (item >= 0) batch_put_poster_time(item, SInt32(g_curr_setting.poster_time()));
  poster_status("Poster frame set at", in_movie, movie_scale);
}

void qt_media_goto_poster_frame() {
  if (!g_win_in.controller || !g_qt_src.movie) return;
  const SInt16 item = batch_find_entry(g_batch.curr_res_id);
  SInt32 t = 0;
  // The batch entry is what counts here, not the poster time in the current setting.
  if (item < 0 || batch_get_poster_time(item, &t) != noErr) {
    win_process_set_status("No poster frame is set for this movie.");
    return;
  }
  // Brings the current setting in line with the batch entry before the controller moves.
  g_curr_setting.set_poster_time(UInt32(t));
  TimeRecord r{};
  r.value = t;
  // The stored time is in the movie's scale, so it goes to the controller with that scale and
  // needs no conversion.
  r.scale = GetMovieTimeScale(g_qt_src.movie);
  MCDoAction(g_win_in.controller, mcActionGoToTime, &r);
  poster_status("Showing the poster frame at", t, r.scale);
}

// Carries the poster time of the setting being processed over to the output movie. With no output,
// no source or no usable source scale there is nothing to do, and that counts as success.
OSErr qt_media_set_out_poster_time() {
  Movie out = g_qt_out.movie, src = g_qt_src.movie;
  if (!out || !src) return noErr;
  TimeScale src_scale = GetMovieTimeScale(src);
  if (src_scale <= 0) return noErr;
  // Whole seconds of the source, as the poster time was picked on its controller.
  int64_t seconds = int64_t(g_proc_setting.poster_time()) / src_scale;
  // A poster time of 1500 at source scale 600 gives 2 whole seconds, which is 60 at an output
  // scale of 30.
  SetMoviePosterTime(out, TimeValue(seconds * GetMovieTimeScale(out)));
  return GetMoviesError();
}
