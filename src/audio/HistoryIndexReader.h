#pragma once

#include "domain/GenerationRecord.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace quenla {

// One entry of the history index: its record, or why it is none and its text exactly as it
// stands in the index (without the white space around it), to be written back byte for byte.
struct HistoryIndexEntry {
    std::optional<GenerationRecord> record;
    std::optional<JsonDecodeError> problem;
    QByteArray text;
};

// The entries of "history.json" in their order, read straight from its bytes into their records
// without building a JSON tree first (a long history is mostly this read). It gives exactly what
// readHistoryIndexWithQtJson() gives, which it leaves the rare index it does not read alone to:
// one that Qt's reader refuses or that is no list (the exception and its message are then that
// function's), one with a key that starts with a written byte-order mark. An entry it cannot
// take is decoded by that function's rules alone, so its record or its reason is theirs too.
// An entry without an id gets a new one and one without a date the current time, as there.
std::vector<HistoryIndexEntry> readHistoryIndex(const QByteArray &data);

// What readHistoryIndex() reads alone, before it asks the record's own decoder: the entries it
// took have their record, the others only their text. Nothing for an index it leaves to Qt's
// reader whole. Shows that the reader does its work (the answers are the same either way).
std::optional<std::vector<HistoryIndexEntry>> readHistoryIndexAlone(const QByteArray &data);

// The same through Qt's JSON reader and the record's own decoder. Throws JsonDecodeError when
// the index cannot be read as a whole or is not a list.
std::vector<HistoryIndexEntry> readHistoryIndexWithQtJson(const QByteArray &data);

} // namespace quenla
