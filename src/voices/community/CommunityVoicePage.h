#pragma once

#include "voices/community/CommunityVoice.h"

#include <QByteArrayView>

namespace quenla {

// One page of the voice list read straight from the catalogue's bytes into its records, without
// building a JSON tree first (the client reads a page every time a list is scrolled to its end).
// It accepts and refuses exactly what decodeJsonData<CommunityVoiceResponse>() does, Qt's JSON
// reader followed by the strict record rules, and gives the same value: the same white space and
// byte-order mark, the same lenient escapes ("\x" reads as "x") and raw control characters, the
// same strict UTF-8, the same number forms, a later copy of a key replacing an earlier one, the
// same nesting limit. Throws JsonDecodeError.
CommunityVoiceResponse readCommunityVoicePage(QByteArrayView body);

} // namespace quenla
