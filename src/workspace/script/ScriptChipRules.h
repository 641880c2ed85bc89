#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "projects/Speaker.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace quenla {
class DefaultsStore;
}

// The rules the script editor's chips follow, apart from the widgets that draw them.
namespace quenla::ScriptChipRules {

// Dialogue puts a line break before every pill but the first; prose runs pills into the text.
enum class LayoutMode { prose, dialogue };
// Dialogue when the script has more than one speaker.
LayoutMode layoutMode(const std::vector<Speaker> &speakers);

// Whether "[" asks for the tag picker: the model has an expression-tag catalogue.
bool offersExpressionTags(const SpeechModelDescriptor &model, const DefaultsStore &settings);

// The tag a typed "[...]" becomes, from the text between the brackets: 1 to 39 UTF-16 units of
// letters, decimal digits, spaces, "-" and "_", not blank; the name is trimmed of spaces and tabs.
std::optional<QString> typedTagName(QStringView between);

// A pill's colour: six hexadecimal digits once every character that is neither a letter nor a
// digit is trimmed from both ends; anything else is violet (8B5CF6). Digits are read as far as
// they are hexadecimal, so six characters that do not start with one give black.
QColor nsColorFromHex(QStringView text);

// CR LF, lone CR and U+2029 as LF: the text view holds each as one paragraph break, so a body
// is compared and written in this form.
QString normalizedLineEndings(QString text);

} // namespace quenla::ScriptChipRules
