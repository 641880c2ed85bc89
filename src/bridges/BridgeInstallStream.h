#pragma once

#include "bridges/NdjsonLineReader.h"
#include "domain/BridgeInstallProgress.h"
#include "foundation/QuenlaError.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// The records of one install stream as they arrive, one JSON line each: every record is
// normalised against the size estimate and handed on, and the first "error" record ends the
// stream with its message. Only a stream that reported "complete" has installed anything.
class BridgeInstallStream {
public:
    struct Setup {
        QString errorDomain;
        // Goes before the message of an "error" record.
        QString errorPrefix;
        QString repoID;
        std::optional<qint64> estimatedBytes;
        // Logs every record, raw and normalised, and every line that is not one.
        bool detailed = false;
        std::function<void(const QString &line)> log;
        BridgeInstallProgressHandler progress;
        // Called on the first "error" record: the stream has nothing more to say.
        std::function<void()> onError;
    };

    explicit BridgeInstallStream(Setup setup);
    BridgeInstallStream(const BridgeInstallStream &) = delete;
    BridgeInstallStream &operator=(const BridgeInstallStream &) = delete;

    void feed(QByteArrayView bytes);
    // Reads the last line when the stream ended without a line break.
    void finish();

    bool sawRecord() const { return m_sawRecord; }
    bool sawComplete() const { return m_sawComplete; }
    // The error an "error" record reported, once one has.
    const std::optional<QuenlaError> &error() const { return m_error; }

private:
    void handleLine(QByteArrayView line);

    Setup m_setup;
    NdjsonLineReader m_reader;
    std::optional<QuenlaError> m_error;
    bool m_sawRecord = false;
    bool m_sawComplete = false;
};

} // namespace quenla
