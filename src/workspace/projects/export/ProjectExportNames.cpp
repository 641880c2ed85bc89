/*
 * Turns a script's name into the file name proposed for an export, and the path chosen for the
 * audio into the final audio path and the paths written beside it. It only works on strings and
 * creates no file. sidecars cuts off whatever the last extension is, so it should be given the
 * path that destinationWithExtension returned, not the raw choice.
 */
#include "workspace/projects/export/ProjectExportNames.h"

#include <QDir>
#include <QFileInfo>

namespace quenla::ProjectExportNames {

QString proposedFileName(const QString &scriptName, ProjectExportService::Format format)
{
    QString name = scriptName;
    name.replace(u'/', u'-');
    name.replace(QChar(u'\0'), u'-');
    qsizetype dots = 0;
    // A name made only of full stops ends up empty here and so takes the fallback below.
    while (dots < name.size() && name[dots] == u'.')
        ++dots;
    name.remove(0, dots);
    // Trimming serves only the test: a blank name is replaced, while spaces around a real name
    // stay.
    if (name.trimmed().isEmpty())
        name = QStringLiteral("Export");
    return name + u'.' + ProjectExportService::rawValue(format);
}

QString destinationWithExtension(const QString &path, ProjectExportService::Format format)
{
    const QString extension = ProjectExportService::rawValue(format);
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == extension)
        return path;
    const QString other = ProjectExportService::rawValue(format == ProjectExportService::Format::wav
                                                             ? ProjectExportService::Format::m4a
                                                             : ProjectExportService::Format::wav);
    // For wav, "take.M4A" loses its three suffix letters, keeps the full stop and becomes
    // "take.wav". A bare ".m4a" has no base name, so it becomes ".m4a.wav".
    if (suffix == other && !info.completeBaseName().isEmpty())
        return path.left(path.size() - suffix.size()) + extension;
    return path + u'.' + extension;
}

ExportSidecars sidecars(const QString &audioPath)
{
    const QFileInfo info(audioPath);
    const QDir folder = info.absoluteDir();
    // Only the last extension goes: "talk.v2.wav" gives "talk.v2-transcript.txt".
    const QString stem = info.completeBaseName();
    return {.transcript = folder.filePath(stem + QStringLiteral("-transcript.txt")),
            .markers = folder.filePath(stem + QStringLiteral("-markers.csv")),
            .clips = folder.filePath(stem + QStringLiteral("-clips"))};
}

AudioExportFormat audioFormat(ProjectExportService::Format format)
{
    return format == ProjectExportService::Format::m4a ? AudioExportFormat::m4a
                                                       : AudioExportFormat::wav;
}

} // namespace quenla::ProjectExportNames
