// One running instance per program folder. The first start listens on a local
// socket in the program folder; a later start hands its file paths to it over the
// socket and ends. Paths travel as bytes, one per line; nothing else is sent.
#pragma once

#include <functional>
#include <string>
#include <vector>

// True when this process is the running instance (it now listens; `on_paths`
// is called from the event loop with the paths of each later start). False when
// another instance took `paths`: this process should end.
bool single_instance_claim(const std::string& program_folder,
                           const std::vector<std::string>& paths,
                           std::function<void(const std::vector<std::string>&)> on_paths);
void single_instance_release();
