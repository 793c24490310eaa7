/*
 * Scripted answers wait in one process-wide queue and every request goes into one process-wide
 * log. Tests fill the queue; a platform dialog calls responder_take, which logs the request and
 * removes the first matching answer. When nothing matches, the dialog can ask responder_headless
 * whether showing itself is possible, and responder_unscripted ends the process when it is not.
 */
#include "platform/responder.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

struct scripted {
  std::string kind;
  std::string text_contains;
  responder_answer answer;
};

std::deque<scripted>& script() {
  static std::deque<scripted> s;
  return s;
}

std::vector<std::string>& log() {
  static std::vector<std::string> l;
  return l;
}

}  // namespace

void responder_script(const std::string& kind, const std::string& text_contains,
                      const responder_answer& answer) {
  script().push_back({kind, text_contains, answer});
}

void responder_clear() {
  script().clear();
  log().clear();
}

size_t responder_pending() { return script().size(); }

bool responder_take(const std::string& kind, const std::string& text, responder_answer* out) {
  // Logged before the search, so requests that find no answer are recorded too.
  log().push_back(kind + ": " + text);
  auto& s = script();
  for (auto it = s.begin(); it != s.end(); ++it) {
    // An empty text_contains is found at position 0 of any text, so it matches on kind alone.
    if (it->kind == kind && text.find(it->text_contains) != std::string::npos) {
      if (out) *out = it->answer;
      s.erase(it);
      return true;
    }
  }
  return false;
}

bool responder_headless() {
  if (getenv("BRIXEL_NO_DIALOGS")) return true;
  QString platform = QGuiApplication::platformName();
  return platform.isEmpty() || platform == "offscreen" || platform == "minimal";
}

void responder_unscripted(const std::string& kind, const std::string& text) {
  std::fprintf(stderr, "unscripted %s dialog while headless: %s\n", kind.c_str(), text.c_str());
  std::fflush(stderr);
  std::abort();
}

const std::vector<std::string>& responder_log() { return log(); }
