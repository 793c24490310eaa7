// Standard File stand-in: the Toolbox's open and save dialogs, over the platform's
// file dialogs (answerable by the dialog responder as "open" and "save").
#pragma once

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"

struct StandardFileReply {
  Boolean sfGood;
  Boolean sfReplacing;
  OSType sfType;
  FSSpec sfFile;
  ScriptCode sfScript;
};

// Answers true to show a file, false to hide it (the program's filters answer the
// other way round, as the Toolbox's do: true hides).
using FileFilterProcPtr = Boolean (*)(const CInfoPBRec* info);

// The open dialog with a preview; `filter` hides files, `num_types` -1 shows all.
void StandardGetFilePreview(FileFilterProcPtr filter, SInt16 num_types, const OSType* types,
                            StandardFileReply* reply);
void StandardPutFile(ConstStr255Param prompt, ConstStr255Param default_name,
                     StandardFileReply* reply);
