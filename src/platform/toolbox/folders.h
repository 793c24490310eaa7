// Folder Manager stand-in. The program's system folders on this platform:
//   'pref' preferences: the program folder (the preferences lie beside the program)
//   'temp' temporary items: "<program folder>/Temporary Items", on the program's volume
//   'docs' documents: $XDG_DOCUMENTS_DIR, else ~/Documents, else the home folder
//   'desk' desktop: $XDG_DESKTOP_DIR, else ~/Desktop, else the home folder
//   'macs' the system folder: the program folder
// Folders answer with the File Manager's volume and their id from its directory-id table.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

constexpr SInt16 kOnSystemDisk = -32768;
constexpr Boolean kCreateFolder = true;
constexpr Boolean kDontCreateFolder = false;

constexpr OSType kPreferencesFolderType = FOUR_CC("pref");
constexpr OSType kTemporaryFolderType = FOUR_CC("temp");
constexpr OSType kDocumentsFolderType = FOUR_CC("docs");
constexpr OSType kDesktopFolderType = FOUR_CC("desk");
constexpr OSType kSystemFolderType = FOUR_CC("macs");

// fnfErr when the folder does not exist and createFolder is false (or it cannot be
// made); paramErr for an unknown folder type or a null output.
OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder,
                 SInt16* foundVRefNum, SInt32* foundDirID);

// The path behind each folder type ("" for an unknown type); nothing is made.
std::string folders_path_of(OSType folderType);

// "My Documents": the user's documents folder by the rule above.
std::string folders_documents_path();
