#pragma once

#include "projects/ScriptDocument.h"

#include <QString>
#include <QStringView>

// The inline markup of a script body:
//   speaker pill        <<speaker:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D>>
//   expression tag      [soft laugh]
//   pronunciation hint  ((tomato|tuh-may-toh))
// Decoding is total: whatever does not form a well-formed token is text. Encoding never escapes,
// so a text run shaped like a token reads back as that token.
namespace quenla::ScriptMarkupCodec {

ScriptDocument decode(const QString &markup);
QString encode(const ScriptDocument &document);

} // namespace quenla::ScriptMarkupCodec
