/*
 * Runs the open and save dialogs and turns the chosen path into a StandardFileReply. Each entry
 * point first clears the reply, then takes a scripted answer if there is one and otherwise goes on
 * to a Qt dialog; both routes end in choose. A cancelled, hidden or unusable choice leaves sfGood
 * at 0, so callers must test it before they read sfFile.
 */
#include "platform/toolbox/stdfile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cstring>
#include <string>

#include "platform/responder.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/fspath.h"

namespace {

std::string pstr(ConstStr255Param p) {
  return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

// Fills the reply from a chosen path; a path that cannot be an FSSpec is no choice.
void choose(const std::string& path, StandardFileReply* reply) {
  FSSpec spec{};
  // Only bdNamErr rejects the path. Other results go on, so a save name with no file behind it yet
  // can still be accepted, with sfReplacing left at 0.
  if (path.empty() || NativePathNameToFSSpec(path.c_str(), &spec, 0) == bdNamErr) return;
  reply->sfFile = spec;
  FInfo info{};
  if (FSpGetFInfo(&spec, &info) == noErr) {
    reply->sfType = info.fdType;
    reply->sfReplacing = 1;
  }
  reply->sfGood = 1;
}

// A nonzero answer from the filter hides the file. A path above 255 bytes is hidden because the
// length byte of a Str255 cannot hold it, and so is a file whose catalog info cannot be read.
bool hidden_by(FileFilterProcPtr filter, const std::string& path) {
  if (!filter) return false;
  Str255 name;
  if (path.size() > 255) return true;
  name[0] = uint8_t(path.size());
  std::memcpy(name + 1, path.data(), path.size());
  CInfoPBRec pb{};
  pb.ioNamePtr = name;
  if (PBGetCatInfoSync(&pb) != noErr) return true;
  return filter(&pb) != 0;
}

}  // namespace

void StandardGetFilePreview(FileFilterProcPtr filter, SInt16, const OSType*,
                            StandardFileReply* reply) {
  if (!reply) return;
  *reply = StandardFileReply{};
  responder_answer ans;
  if (responder_take("open", "", &ans)) {
    if (!hidden_by(filter, ans.text)) choose(ans.text, reply);
    return;
  }
  if (responder_headless()) responder_unscripted("open", "");
  QString chosen = QFileDialog::getOpenFileName(nullptr, "Open");
  if (!chosen.isEmpty() && !hidden_by(filter, chosen.toUtf8().toStdString()))
    choose(chosen.toUtf8().toStdString(), reply);
}

void StandardPutFile(ConstStr255Param prompt, ConstStr255Param default_name,
                     StandardFileReply* reply) {
  if (!reply) return;
  *reply = StandardFileReply{};
  std::string text = pstr(prompt);
  responder_answer ans;
  if (responder_take("save", text, &ans)) {
    choose(ans.text, reply);
    return;
  }
  if (responder_headless()) responder_unscripted("save", text);
  QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromUtf8(text.c_str()),
                                                QString::fromUtf8(pstr(default_name).c_str()));
  if (!chosen.isEmpty()) choose(chosen.toUtf8().toStdString(), reply);
}
