/*
 * Decides which local file a drop names and copies such a file into an audio folder under a fresh
 * name. The copy is written to a staging file, renamed once complete and only then opened as
 * audio, so the final name never shows a partial file. A scope guard cleans up until the rename;
 * after it, the rejected copy is removed explicitly.
 */
#include "workspace/timeline/TimelineMediaImport.h"

#include "audio/AudioFileReader.h"
#include "foundation/AtomicFile.h"
#include "foundation/PrivateFolder.h"
#include "foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <memory>

namespace quenla::TimelineMediaImport {

namespace {

const QString kDomain = QStringLiteral("TimelineView");
// Bytes moved per read, 1048576. A file of 2.5 MiB typically takes three reads with data and a
// fourth that returns 0 and ends the loop.
constexpr qint64 kCopyBlock = 1 << 20;

} // namespace

QString failureMessage(const QString &description)
{
    return QStringLiteral("Import failed: ") + description;
}

QString unsupportedItemDescription()
{
    return QStringLiteral("The dropped item wasn't a supported audio file.");
}

QString notAFileURLDescription()
{
    return QStringLiteral("The dropped item could not be opened as a file URL.");
}

CopyError::CopyError(QString description, QString detail)
    : QuenlaError(kDomain, -3, std::move(description), std::move(detail))
{
}

NotAudioError::NotAudioError()
    : QuenlaError(kDomain, -4, QStringLiteral("Could not read audio file."))
{
}

ImportedFile copyIntoAudioFolder(const QString &source, const QString &audioFolder)
{
    // A folder that cannot be made makes the copy below fail, which says why.
    QDir().mkpath(audioFolder);
    const QFileInfo sourceInfo(source);
    // A new UUID for each call lets the same source be imported twice without a clash. suffix()
    // takes what follows the last dot, so "take.final.wav" keeps "wav".
    const QString name = QStringLiteral("import-") + uuidText(QUuid::createUuid()) +
                         QLatin1Char('.') + sourceInfo.suffix();
    const QString destination = QDir(audioFolder).filePath(name);

    // False for a missing path and for a folder alike, so both are refused before a staging file
    // exists.
    if (!sourceInfo.isFile())
        throw CopyError(
            QStringLiteral("The file “%1” couldn't be opened.").arg(sourceInfo.fileName()), source);
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw CopyError(QStringLiteral("The file “%1” couldn't be opened: %2")
                            .arg(sourceInfo.fileName(), input.errorString()),
                        source);

    const QString staging = hiddenTemporarySibling(destination);
    QFile output(staging);
    // NewOnly makes the open fail when the staging name is already taken, so an existing file is
    // not overwritten.
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw CopyError(QStringLiteral("The file couldn't be saved in the project's audio "
                                       "folder: %1")
                            .arg(output.errorString()),
                        staging);
    // Armed only after the open succeeded, so a file this call did not create is not deleted.
    // Every throw from here to the dismiss below closes and removes the staging file.
    auto removeStaging = qScopeGuard([&] {
        output.close();
        QFile::remove(staging);
    });
    // Done while the file is still empty, before any of the source's bytes are in it.
    matchFolderPrivacy(output.handle(), staging);
    const auto buffer = std::make_unique<char[]>(kCopyBlock);
    for (;;) {
        const qint64 read = input.read(buffer.get(), kCopyBlock);
        if (read < 0)
            throw CopyError(QStringLiteral("The file “%1” couldn't be read: %2")
                                .arg(sourceInfo.fileName(), input.errorString()),
                            source);
        if (read == 0)
            break;
        // A short write counts as a failure too, otherwise the copy would silently miss bytes.
        if (output.write(buffer.get(), read) != read)
            throw CopyError(QStringLiteral("The file couldn't be saved in the project's audio "
                                           "folder: %1")
                                .arg(output.errorString()),
                            staging);
    }
    // QFile buffers writes, so a full disk may show only here. close() returns no result, which is
    // why the flush is checked separately before it.
    if (!output.flush())
        throw CopyError(QStringLiteral("The file couldn't be saved in the project's audio "
                                       "folder: %1")
                            .arg(output.errorString()),
                        staging);
    output.close();
    // QFile::rename does not replace an existing destination but returns false. The guard is still
    // armed then and removes the staging file.
    if (!QFile::rename(staging, destination))
        throw CopyError(QStringLiteral("The file couldn't be saved in the project's audio "
                                       "folder: %1")
                            .arg(output.errorString()),
                        destination);
    // The staging name is gone after the rename, so there is nothing left for the guard to do.
    removeStaging.dismiss();

    ImportedFile imported{name, destination};
    // The reader lives only inside this block and has released the copy before it may be removed
    // below. A rate of 0 marks the copy as unreadable, also when the rate was read and the frame
    // count then failed.
    try {
        AudioFileReader reader(destination);
        imported.sampleRate = reader.sampleRate();
        imported.frames = reader.frameCount();
    } catch (const QuenlaError &) {
        imported.sampleRate = 0;
    }
    if (imported.sampleRate <= 0 || imported.frames < 0) {
        QFile::remove(destination);
        throw NotAudioError();
    }
    return imported;
}

// URLs are tried before the text, and the first usable one wins; further files of the same drop
// are ignored.
std::variant<DroppedFile, DropRefused> droppedFile(const QList<QUrl> &urls, const QString &text)
{
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return DroppedFile{QFileInfo(url.toLocalFile()).absoluteFilePath()};
    }
    // A file manager or a terminal may drag a path or a file URL as plain text, one per line.
    const QString first = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!first.isEmpty()) {
        // A leading slash is taken as a path without URL parsing, so characters such as % and #
        // stay literal. "/a/../b.wav" becomes "/b.wav".
        if (first.startsWith(QLatin1Char('/')))
            return DroppedFile{QDir::cleanPath(first)};
        const QUrl url(first, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            return DroppedFile{QFileInfo(url.toLocalFile()).absoluteFilePath()};
        // Text that is neither an absolute path nor a local file URL ends here, a web address for
        // example. The other refusal below is for a drop with no local URL and only blank text.
        return DropRefused{notAFileURLDescription()};
    }
    return DropRefused{unsupportedItemDescription()};
}

} // namespace quenla::TimelineMediaImport
