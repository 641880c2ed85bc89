#pragma once

#include "audio/HistoryIndexReader.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>
#include <string>

namespace quenla::test {

// How the history index's own reader differs from Qt's JSON reader and the record's decoder on
// `index`, or nothing: both must refuse the index with the same reason or give the same entries,
// with the same records, reasons and kept texts. An entry without an id or a date gets a new id
// and the current time on every read; those alone may differ.
inline std::optional<std::string> differenceFromQtJson(const QByteArray &index)
{
    struct Read {
        std::optional<std::vector<HistoryIndexEntry>> entries;
        QString refusal;
    };
    const auto readWith = [&index](auto reader) {
        Read read;
        try {
            read.entries = reader(index);
        } catch (const JsonDecodeError &error) {
            read.refusal = error.detail();
        }
        return read;
    };
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Read qt = readWith(readHistoryIndexWithQtJson);
    const Read again = readWith(readHistoryIndexWithQtJson);
    const Read ours = readWith(readHistoryIndex);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    if (qt.entries.has_value() != ours.entries.has_value())
        return ours.entries ? "accepts an index that Qt's reader refuses"
                            : "refuses an index that Qt's reader accepts";
    if (!qt.entries)
        return qt.refusal == ours.refusal
                   ? std::nullopt
                   : std::optional<std::string>("refuses with another reason: " +
                                                ours.refusal.toStdString());
    if (qt.entries->size() != ours.entries->size())
        return "reads another number of entries";
    for (size_t i = 0; i < qt.entries->size(); ++i) {
        const HistoryIndexEntry &expected = (*qt.entries)[i];
        const HistoryIndexEntry &actual = (*ours.entries)[i];
        const std::string where = "entry " + std::to_string(i) + ": ";
        if (expected.record.has_value() != actual.record.has_value())
            return where + (actual.record ? "a record where Qt's reader has none" : "no record");
        if (expected.text != actual.text)
            return where + "another kept text";
        if (expected.problem.has_value() != actual.problem.has_value() ||
            (expected.problem && expected.problem->detail() != actual.problem->detail()))
            return where + "another reason";
        if (!expected.record)
            continue;
        GenerationRecord record = *actual.record;
        if ((*again.entries)[i].record->id != expected.record->id)
            record.id = expected.record->id;
        const auto fresh = [&](const QDateTime &date) { return date >= before && date <= after; };
        if (fresh(record.createdAt) && fresh(expected.record->createdAt))
            record.createdAt = expected.record->createdAt;
        if (!(record == *expected.record))
            return where + "another record";
    }
    return std::nullopt;
}

} // namespace quenla::test
