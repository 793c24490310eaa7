#include "settings/setting_pack.h"

#include "platform/toolbox/memory.h"

Handle g_setting_ctab = nullptr;
Handle g_setting_smask = nullptr;
Handle g_setting_wmark = nullptr;
Handle g_setting_swmark = nullptr;
Handle g_setting_qtex = nullptr;
Handle g_setting_post = nullptr;
Handle g_setting_qthi = nullptr;
Handle g_setting_fx[4] = {nullptr, nullptr, nullptr, nullptr};
Handle g_setting_qtvc = nullptr;
Handle g_setting_qtac = nullptr;
Handle g_setting_avi1 = nullptr;
Handle g_setting_avi2 = nullptr;
OSType g_setting_qtac_codec = 0;
char g_setting_acky[kSettingAckySize] = {};

OSErr setting_pack(Handle* packed) { return -1; }
OSErr setting_unpack(Handle packed) { return -1; }
OSErr setting_unpack_bytes(const uint8_t* data, size_t size) { return -1; }
void settings_dispose_aux() {}
