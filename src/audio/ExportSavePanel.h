#pragma once

#include "domain/AudioExportFormat.h"

#include <QFileInfo>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quenla {

// The save panel of the player's export: proposes a name in a starting folder and answers the
// chosen path, or nothing when the user cancels. The window supplies a file dialog; tests answer
// it themselves. The name the user typed decides the format written (see below), so that the
// bytes of "talk.m4a" are M4A whatever format the panel offered.
class ExportSavePanel {
public:
    virtual ~ExportSavePanel() = default;
    virtual QCoro::Task<std::optional<QString>>
    chooseDestination(AudioExportFormat format, std::optional<QString> defaultDirectory,
                      QString proposedName) = 0;
    // The same under a title of the caller's ("Export Cold open"); a panel without a title of
    // its own answers as chooseDestination does.
    virtual QCoro::Task<std::optional<QString>>
    chooseTitledDestination(QString title, AudioExportFormat format,
                            std::optional<QString> defaultDirectory, QString proposedName)
    {
        Q_UNUSED(title);
        return chooseDestination(format, std::move(defaultDirectory), std::move(proposedName));
    }
};

// The format a destination's name says: ".wav" or ".m4a" in any letter case; any other name
// keeps `offered` (the panel has then already appended its extension).
inline AudioExportFormat exportFormatForDestination(const QString &path, AudioExportFormat offered)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"wav")
        return AudioExportFormat::wav;
    if (suffix == u"m4a")
        return AudioExportFormat::m4a;
    return offered;
}

} // namespace quenla
