/*
 * Builds the index as a list of pieces, taking each record's text from a cache keyed by id and
 * encoding only on a miss or a difference.
 */
#include "audio/HistoryIndexWriter.h"

#include <QSet>

namespace quenla {

EncodedArray HistoryIndexWriter::encode(const std::vector<GenerationRecord> &records,
                                        const std::vector<QByteArray> &verbatim)
{
    std::vector<QByteArray> parts;
    parts.reserve(records.size() + verbatim.size());
    QSet<QUuid> present;
    present.reserve(qsizetype(records.size()));
    for (const GenerationRecord &record : records) {
        present.insert(record.id);
        auto found = m_encoded.find(record.id);
        // Compared whole: a recording changed in any field is encoded again.
        if (found == m_encoded.end() || !(found->record == record)) {
            JsonBytesWriter writer(JsonFormat::Compact);
            writeJson(writer, record);
            // Replaces any older text under this id; if encoding throws, the cache keeps its
            // former entry.
            found = m_encoded.insert(record.id, {record, writer.finish()});
        }
        parts.push_back(found->json);
    }
    // Recordings that have gone are let go.
    if (m_encoded.size() > present.size()) {
        for (auto it = m_encoded.begin(); it != m_encoded.end();)
            it = present.contains(it.key()) ? std::next(it) : m_encoded.erase(it);
    }
    parts.insert(parts.end(), verbatim.begin(), verbatim.end());
    return EncodedArray(std::move(parts));
}

} // namespace quenla
