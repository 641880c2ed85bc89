#pragma once

#include "foundation/QuenlaError.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <variant>

// The file work of putting an audio file on the media lane, apart from the timeline: which file a
// drop names, and the copy into the project's audio folder with its measurement. The copy is
// blocking and runs on a worker thread; the timeline is changed on the GUI thread afterwards.
namespace quenla::TimelineMediaImport {

// "Import failed: " and the error's description.
QString failureMessage(const QString &description);

// The copy or its folder failed; nothing of it is left behind.
class CopyError : public QuenlaError {
public:
    explicit CopyError(QString description, QString detail = {});
};

// The copy is no audio file that can be read; it has been removed again.
class NotAudioError : public QuenlaError {
public:
    NotAudioError();
};

struct ImportedFile {
    // "import-<UUID>.<extension>" inside the audio folder.
    QString fileName;
    QString path;
    int64_t frames = 0;
    int sampleRate = 0;
};

// Copies `source` into `audioFolder` (made when missing) through a hidden temporary that only a
// complete copy is renamed from, then measures the copy's frames and rate without decoding it
// into memory. Throws CopyError or NotAudioError; on either nothing new remains in the folder.
ImportedFile copyIntoAudioFolder(const QString &source, const QString &audioFolder);

// What a drop names: the first local file among the URLs, else a text that is a file URL or an
// absolute path. Web addresses are never local: nothing is fetched.
struct DroppedFile {
    QString path;
};
struct DropRefused {
    QString description;
};
std::variant<DroppedFile, DropRefused> droppedFile(const QList<QUrl> &urls, const QString &text);

// The texts of a refused drop.
QString unsupportedItemDescription();
QString notAFileURLDescription();

} // namespace quenla::TimelineMediaImport
