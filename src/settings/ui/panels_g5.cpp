// Panel group 5 (video compression) of the Advanced Settings window. Its panels are laid
// out in resources/panels_g5.r; until the group's controls are built, every
// panel reports that it does not apply, so the tab shows no panel.
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set_panels.h"

void panel_video_update(SInt16 panel) { win_set_panel_set_shown(panel, 0); }

void panel_video_hit(WindowPtr, SInt32, SInt32) {}
