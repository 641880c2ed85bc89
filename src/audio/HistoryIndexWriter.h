#pragma once

#include "domain/GenerationRecord.h"
#include "foundation/JsonBytesWriter.h"

#include <QByteArray>
#include <QHash>
#include <QUuid>

#include <vector>

namespace quenla {

// The text of "history.json", which is written whole after every change of the history: each
// recording is encoded once and its text kept for as long as the recording stays the same, so that
// a save costs what changed, not the whole history, in the same bytes as the tree encoder.
class HistoryIndexWriter {
public:
    // The recordings in order, then the entries no reader could take, byte for byte as they
    // stood. Throws JsonEncodeError for a recording the file cannot hold.
    EncodedArray encode(const std::vector<GenerationRecord> &records,
                        const std::vector<QByteArray> &verbatim);

private:
    struct Encoded {
        GenerationRecord record;
        QByteArray json;
    };
    QHash<QUuid, Encoded> m_encoded;
};

} // namespace quenla
