/*
 * Turns the bytes of an install reply into progress records. feed() passes them to the line
 * reader, which calls handleLine() for each line; there a record is decoded, normalised and handed
 * to the progress handler. The flags are final only after finish(), which lets the reader deliver
 * a last line without a line break.
 */
#include "bridges/BridgeInstallStream.h"

#include "bridges/BridgeError.h"

namespace quenla {

// The reader's callback holds this object's address, so the object must stay where it was built.
BridgeInstallStream::BridgeInstallStream(Setup setup)
    : m_setup(std::move(setup))
    , m_reader([this](QByteArrayView line) { handleLine(line); })
{
}

void BridgeInstallStream::feed(QByteArrayView bytes)
{
    m_reader.feed(bytes);
}

void BridgeInstallStream::finish()
{
    m_reader.finish();
}

void BridgeInstallStream::handleLine(QByteArrayView line)
{
    // Further lines of the same chunk can still arrive after an error record; they are dropped
    // here.
    if (m_error)
        return;
    const QByteArray trimmed = line.toByteArray().trimmed();
    if (trimmed.isEmpty())
        return;
    BridgeInstallProgress record;
    try {
        record = decodeJsonData<BridgeInstallProgress>(trimmed);
    } catch (const std::exception &) {
        if (m_setup.detailed)
            m_setup.log(QStringLiteral("Install progress decode failed repoID=%1 line=%2")
                            .arg(m_setup.repoID, QString::fromUtf8(trimmed)));
        // A line that is no record is skipped and does not end the stream.
        return;
    }
    const BridgeInstallProgress normalized = record.applyingFallback(
        record.status == QLatin1String("downloading") ? std::optional<qint64>(0) : std::nullopt,
        m_setup.estimatedBytes);
    if (m_setup.detailed)
        m_setup.log(QStringLiteral("Install progress repoID=%1 raw=%2 normalized=%3")
                        .arg(m_setup.repoID, record.debugSummary(), normalized.debugSummary()));
    m_sawRecord = true;
    if (normalized.status == QLatin1String("complete"))
        m_sawComplete = true;
    if (m_setup.progress)
        m_setup.progress(normalized);
    if (normalized.status == QLatin1String("error")) {
        m_error = BridgeError(m_setup.errorDomain, BridgeError::installFailed,
                              m_setup.errorPrefix + normalized.message);
        if (m_setup.onError)
            m_setup.onError();
    }
}

} // namespace quenla
