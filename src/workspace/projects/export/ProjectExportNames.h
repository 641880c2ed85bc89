#pragma once

#include "domain/AudioExportFormat.h"
#include "projects/production/ProjectExportService.h"

#include <QString>

namespace quenla {

// The choices of one export, taken when the save panel opens; every later step reads these,
// not the sheet's switches.
struct ExportOptions {
    ProjectExportService::Format format = ProjectExportService::Format::wav;
    bool includeTranscript = true;
    bool includeMarkers = false;
    bool includeSeparateClips = false;

    bool operator==(const ExportOptions &) const = default;
};

// The files one export writes beside the audio, named after the audio file without its
// extension.
struct ExportSidecars {
    QString transcript;
    QString markers;
    QString clips;
};

namespace ProjectExportNames {

// The name the save panel proposes: the script's name made safe to stand as one file name in
// the panel's folder ("/" and NUL become "-", leading full stops go, "Export" when nothing is
// left), then "." and the format's extension.
QString proposedFileName(const QString &scriptName, ProjectExportService::Format format);
// The path the audio is written to: one that ends in the format's extension (any letter case)
// is kept, the other format's extension is exchanged for it, any other name gets it appended,
// so that the sidecars' stem and the audio's format always agree.
QString destinationWithExtension(const QString &path, ProjectExportService::Format format);
ExportSidecars sidecars(const QString &audioPath);
AudioExportFormat audioFormat(ProjectExportService::Format format);

} // namespace ProjectExportNames

} // namespace quenla
