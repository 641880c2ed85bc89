#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <span>

namespace quenla {

class AtomicFileError : public QuenlaError {
public:
    // `systemError` is the errno of the call that failed, 0 when none tells the cause.
    AtomicFileError(QString path, QString detail, int systemError = 0);
    const QString &path() const { return m_path; }
    int systemError() const { return m_systemError; }

private:
    QString m_path;
    int m_systemError = 0;
};

// A hidden sibling of `path` to stage data in, in the same folder so that the final rename stays
// on one file system. Every temporary file of the studio is named this one way,
// ".<name>.<UUID>.incomplete", so that one sweep (TemporaryFiles.h) finds what a crash left.
QString hiddenTemporarySibling(const QString &path);

// Writes `data` to a hidden sibling, flushes it to disk and renames it over `path`. On failure
// `path` is unchanged and the sibling is removed. Creates missing parent folders.
void writeFileAtomically(const QString &path, const QByteArray &data);
// The same for data in pieces, written one after another as one file without joining them.
void writeFileAtomically(const QString &path, std::span<const QByteArrayView> pieces);

// Moves a finished staging file over `path` in one rename. Throws on failure.
void replaceFileAtomically(const QString &stagedPath, const QString &path);

void writeJsonAtomically(const QString &path, const QJsonValue &value,
                         JsonFormat format = JsonFormat::Compact);

// Moves an unreadable file aside so that nothing written later can overwrite it:
// "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it. Returns the new path, or empty on failure.
QString keepUnreadableFileAside(const QString &path);

} // namespace quenla
