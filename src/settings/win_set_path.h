// The settings folder's search pattern, as the settings dialogs and the frame
// window list the settings folder with it.
#pragma once

#include <cstddef>

// "<program folder>/Brixel Settings/*.*" into `buffer` (cleared first, always
// terminated, never longer than `size` - 1 characters; left empty when the
// pattern does not fit).
void win_set_folder_search_path(char* buffer, size_t size);
