// Fills g_prefs_hooks with the program's dialog, image chooser, window and marker
// routines (the Settings Wizard, not built, has no samples to restart).
#pragma once

void prefs_hooks_install();
