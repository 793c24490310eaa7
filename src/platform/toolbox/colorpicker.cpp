/*
 * Asks for a colour, first from the scripted responder and, when that has no answer, from Qt's
 * colour dialog. Both ways end in a QColor that is checked for validity and then converted to
 * 16-bit channels. Only success writes to the result.
 */
#include "platform/toolbox/colorpicker.h"

#include <QColor>
#include <QColorDialog>
#include <QRgba64>

#include <string>

#include "platform/responder.h"
#include "platform/toolbox/text_encoding.h"

namespace {

RGBColor from_qcolor(const QColor& c) {
  QRgba64 v = c.rgba64();
  return RGBColor{v.red(), v.green(), v.blue()};
}

}  // namespace

Boolean GetColor(Point, ConstStr255Param prompt, const RGBColor* inColor, RGBColor* outColor) {
  if (!outColor) return false;
  std::string text = prompt ? std::string(reinterpret_cast<const char*>(prompt + 1), prompt[0]) : std::string();
  responder_answer answer;
  if (responder_take("color", text, &answer)) {
    QColor chosen(QString::fromStdString(answer.text));
    // A zero code stands for cancelling; text that Qt can't read as a colour ends the same way.
    if (!answer.code || !chosen.isValid()) return false;
    *outColor = from_qcolor(chosen);
    return true;
  }
  if (responder_headless()) responder_unscripted("color", text);
  QColor initial = inColor ? QColor::fromRgba64(inColor->red, inColor->green, inColor->blue) : QColor(Qt::white);
  QColor chosen = QColorDialog::getColor(initial, nullptr,
                                         QString::fromStdString(text_encoding_macroman_to_utf8(text)));
  if (!chosen.isValid()) return false;
  *outColor = from_qcolor(chosen);
  return true;
}
