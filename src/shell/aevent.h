// The program's own scripting events (class 'Comp'): fill the batch, apply settings,
// set the destination, start and stop, ask whether the program is ready. This
// platform delivers no such events; the handlers stand ready for one that does.
#pragma once

#include "platform/toolbox/files.h"
#include "shell/winlayer/macstub.h"

// The Apple-event calls the handlers make; by default the platform's replacements
// (which hold no data). Tests install a layer of their own.
struct aevent_layer {
  OSErr (*install)(AEEventClass cls, AEEventID id, AEEventHandlerProc handler, long refcon,
                   Boolean is_system);
  OSErr (*get_param_desc)(const AppleEvent* event, AEKeyword key, DescType desired,
                          AEDesc* result);
  OSErr (*get_param_ptr)(const AppleEvent* event, AEKeyword key, DescType desired,
                         DescType* type, void* data, Size max, Size* actual);
  OSErr (*count_items)(const AEDescList* list, long* count);
  OSErr (*get_nth_ptr)(const AEDescList* list, long index, DescType desired, AEKeyword* key,
                       DescType* type, void* data, Size max, Size* actual);
  OSErr (*dispose_desc)(AEDesc* desc);
  OSErr (*put_param_ptr)(AppleEvent* reply, AEKeyword key, DescType type, const void* data,
                         Size size);
  Boolean (*reply_has_data)(const AppleEvent* reply);
};
void aevent_set_layer(const aevent_layer* layer);  // null: the platform's

// The event ids: 0xA5 and three letters.
constexpr OSType aevent_code(char a, char b, char c) {
  return (OSType(0xA5) << 24) | (OSType(uint8_t(a)) << 16) | (OSType(uint8_t(b)) << 8) |
         OSType(uint8_t(c));
}

extern Boolean g_aevent_active;
extern Boolean g_ae_close_source;
extern Boolean g_ae_dest_given;
extern FSSpec g_ae_dest;

void aevent_install();
void aevent_begin();
void aevent_end();
Boolean aevent_suppress_alerts();
// The destination a start event gave for the next output, taken once.
Boolean aevent_take_output_spec(FSSpec* spec);

OSErr aevent_HandleCompress(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandleSuspend(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandleSet(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandleAlt(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandleAdd(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandleClear(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandleSelectAll(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_setdest(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandleReady(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandlePremiereOpen(const AppleEvent* e, AppleEvent* reply, long ref);
OSErr aevent_HandlePremiereClose(const AppleEvent* e, AppleEvent* reply, long ref);
