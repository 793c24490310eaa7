// The dialog responder: scripted answers for the platform's modal dialogs, so the
// real program runs headless in tests. Every modal dialog of the platform (message
// boxes, file and folder dialogs, name dialogs, pop-up menus) asks the responder
// first. A scripted answer is taken once, first match first. Without a display and
// without a scripted answer a dialog is a failure: its kind and text are printed
// and the process aborts, so a test never hangs on a dialog nobody can see.
#pragma once

#include <string>
#include <vector>

struct responder_answer {
  int code = 0;              // button answer (IDOK, IDYES ...), menu command, 0 for cancel
  std::string text;          // a typed name or a chosen path
  std::vector<std::string> paths;  // several chosen files; for a pop-up menu without a
                                   // code, the item texts leading to the chosen item
};

// `kind` names the dialog ("message", "open", "save", "folder", "name", "rename",
// "popup menu" ...); `text_contains` must occur in the dialog's text (empty: any).
void responder_script(const std::string& kind, const std::string& text_contains,
                      const responder_answer& answer);
void responder_clear();
// Scripted answers not yet taken.
size_t responder_pending();

// For the platform's dialogs: true with the scripted answer when one matches.
bool responder_take(const std::string& kind, const std::string& text, responder_answer* out);

// True when no dialog can be shown to a person (the offscreen or minimal platform).
bool responder_headless();

// For the platform's dialogs: the answer to use headless when nothing was scripted.
// Prints the dialog and aborts the process.
[[noreturn]] void responder_unscripted(const std::string& kind, const std::string& text);

// A record of every dialog asked, for tests: "kind: text".
const std::vector<std::string>& responder_log();
