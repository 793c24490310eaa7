// Web links of the Internet and Help menus, the news notifier (always off) and the
// control help in the status bar.
#pragma once

#include "platform/toolbox/mactypes.h"

// The addresses the menus open.
extern const char* const kWebMakerSite;
extern const char* const kWebCodecSite;
extern const char* const kWebSupportPage;

SInt16 web_open_url(const char* address);
void menu_internet_cmd(SInt16 item);
void menu_help_cmd(SInt16 item);
void app_show_control_help();

void kelvo_init();
void kelvo_start();
void kelvo_ready_to_display();
void kelvo_prefs_loaded();
void kelvo_idle();
void kelvo_hook();
void kelvo_exit();
void kelvo_check_now();
SInt16 kelvo_state();
