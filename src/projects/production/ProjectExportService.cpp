/*
 * Renders a script's timeline, or each of its clips, to temporary WAV files on background tasks,
 * turns them into the requested format and moves the result into place by renaming. Both audio
 * exports share one path: collect temporary paths in a guard object, render, copy, rename or
 * transcode into a staging path beside the destination, then replace the destination last. The
 * staging path must stay in the destination's own folder, because a rename cannot cross file
 * systems. A folder export also checks what it is about to replace, before rendering, after
 * rendering and once more during the swap. The transcript and marker exports only build text and
 * write it in one call.
 */
#include "projects/production/ProjectExportService.h"

#include "audio/AudioFileReader.h"
#include "audio/M4AEncoder.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "projects/NameKey.h"
#include "projects/ProjectsService.h"
#include "projects/ScriptSegmenter.h"
#include "timeline/TimelineRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <vector>

namespace quenla {

namespace {

constexpr int64_t kTranscodeBlockFrames = 65536;
constexpr qsizetype kLabelLength = 32;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Removes the temporary files of one call on every way out.
class TemporaryPaths {
public:
    // Removing a path that no longer exists does nothing, so a staged file or folder that was
    // already renamed into place can stay registered.
    ~TemporaryPaths()
    {
        for (const QString &path : m_files)
            QFile::remove(path);
        for (const QString &path : m_folders)
            QDir(path).removeRecursively();
    }
    void addFile(const QString &path) { m_files.push_back(path); }
    void addFolder(const QString &path) { m_folders.push_back(path); }

private:
    std::vector<QString> m_files;
    std::vector<QString> m_folders;
};

// Chapters from markers: each ends where the next starts and the last at the end of the file.
// The muxer moves the first chapter to the start of the file, so a mix whose first marker comes
// later gets a chapter before it, "Opening" (players show an untitled chapter unnamed), and the
// marker keeps its own time. Markers at one millisecond make one chapter, the first one's.
std::vector<M4AStreamEncoder::Chapter> chaptersFor(std::vector<TimelineMarker> markers,
                                                   double durationSeconds)
{
    // Each chapter's end comes from the marker after it, so the markers must be in time order. The
    // stable sort keeps markers with equal times in their given order, which decides whose name
    // survives.
    std::stable_sort(
        markers.begin(), markers.end(),
        [](const TimelineMarker &a, const TimelineMarker &b) { return a.time < b.time; });
    // Negative times become 0 and times past the end become the duration. NaN needs its own test
    // because std::clamp would pass it through to the rounding.
    const auto toMilliseconds = [&](double seconds) {
        return std::llround(std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, durationSeconds) *
                            1000.0);
    };
    const int64_t end = toMilliseconds(durationSeconds);
    std::vector<M4AStreamEncoder::Chapter> chapters;
    // With markers at 2 s and 5 s in a 10 s file, the result is "Opening" 0 to 2000, the first
    // marker 2000 to 5000 and the second 5000 to 10000.
    for (const TimelineMarker &marker : markers) {
        const int64_t start = toMilliseconds(marker.time);
        if (chapters.empty() && start > 0)
            chapters.push_back({0, start, QStringLiteral("Opening")});
        if (!chapters.empty() && chapters.back().startMilliseconds == start)
            continue;
        if (!chapters.empty())
            chapters.back().endMilliseconds = start;
        // The end of the file is a provisional end; the next marker with a later start shortens
        // it.
        chapters.push_back({start, end, marker.name});
    }
    return chapters;
}

void copyFile(const QString &source, const QString &destination)
{
    // QFile::copy refuses to overwrite an existing file, so the destination has to go first.
    QFile::remove(destination);
    QFile file(source);
    if (!file.copy(destination))
        throw ExportError::makeEncodingFailed(file.errorString());
}

// Puts a staged file in place of `destination` in one rename.
void replaceFile(const QString &staged, const QString &destination)
{
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // The POSIX rename replaces an existing file in one step, whereas QFile::rename would fail
    // when the destination exists.
    if (::rename(QFile::encodeName(staged).constData(),
                 QFile::encodeName(destination).constData()) != 0)
        throw ExportError::makeEncodingFailed(errnoText(errno));
}

// Puts a staged folder in place of `destination`: an exchange in one step where the file system
// offers it, otherwise the old folder moves aside, the new one in, and the old one comes back if
// that fails. The folder taken out is checked with `checkReplaced` once it is out of the way (it
// may have appeared or filled after every earlier check): when that throws, it goes back.
void replaceFolder(const QString &staged, const QString &destination,
                   const std::function<void(const QString &)> &checkReplaced)
{
    QDir().mkpath(QFileInfo(destination).absolutePath());
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(destination);
    // With nothing at the destination there is no old folder to check or bring back, so a plain
    // rename is enough and `checkReplaced` is not called.
    if (!QFileInfo::exists(destination)) {
        if (::rename(from.constData(), to.constData()) != 0)
            throw ExportError::makeEncodingFailed(errnoText(errno));
        return;
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        // The old folder now sits at the staging path, which the caller removes.
        try {
            // The check gets the staging path because that is where the old folder is after the
            // exchange. If it throws, a second exchange returns both folders to their former
            // paths, and the caller's cleanup then deletes the new one.
            checkReplaced(staged);
        } catch (...) {
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
            throw;
        }
        return;
    }
    // These three codes mean that the kernel or file system does not offer the exchange, and only
    // they lead to the two-step fallback. Any other code is a real failure and ends the export
    // with the old folder still in place.
    const int exchangeError = errno;
    if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP)
        throw ExportError::makeEncodingFailed(errnoText(exchangeError));
    // The aside path shares the destination's parent, so both moves stay on one file system, and
    // its random part keeps it from meeting an existing name.
    const QString aside = QFileInfo(destination).absolutePath() +
                          QStringLiteral("/.quenla-clips-") + uuidText(QUuid::createUuid());
    const QByteArray asidePath = QFile::encodeName(aside);
    if (::rename(to.constData(), asidePath.constData()) != 0)
        throw ExportError::makeEncodingFailed(errnoText(errno));
    try {
        checkReplaced(aside);
    } catch (...) {
        ::rename(asidePath.constData(), to.constData());
        throw;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        // The error is saved first because the rename that brings the old folder back may
        // overwrite errno.
        const int error = errno;
        ::rename(asidePath.constData(), to.constData());
        throw ExportError::makeEncodingFailed(errnoText(error));
    }
    // The old folder is deleted only now that the new one is in place; until here it could still
    // be moved back.
    QDir(aside).removeRecursively();
}

// A clips folder is ours to replace only when it holds nothing but the files of an earlier
// export: its name follows the audio file's, so a folder of the user's own files may have it.
// `folder` is where it is now, `name` the name the user knows it by.
void refuseForeignClipsFolder(const QString &folder, const QString &name)
{
    const QFileInfo info(folder);
    // exists() follows links and is false for a dangling one, so the link test is needed to notice
    // that the name is taken.
    if (!info.exists() && !info.isSymLink())
        return;
    // A link is refused even when it points to a folder.
    if (!info.isDir() || info.isSymLink())
        throw ExportError::makeEncodingFailed(
            QStringLiteral("A file named %1 already exists.").arg(name));
    // Accepts names such as "01-hello.wav" and "100-clip.m4a", but not "1-hello.wav" or
    // "notes.txt". It must keep matching the names that exportSeparateClips builds, or a second
    // export to the same folder would be refused.
    static const QRegularExpression clipFile(QStringLiteral(R"(^\d{2,}-[a-z0-9-]+\.(wav|m4a)$)"));
    // Hidden and system entries are listed too, so that a dot file also counts as a foreign file.
    // An empty folder passes.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !clipFile.match(entry.fileName()).hasMatch())
            throw ExportError::makeEncodingFailed(
                QStringLiteral("A folder named %1 already exists and holds other files.")
                    .arg(name));
    }
}

QCoro::Task<void> renderInBackground(std::vector<TimelineClip> clips, QString audioDirectory,
                                     QString destination, std::vector<MediaLane> lanes)
{
    // The request is moved into the task, which therefore owns all it reads while this coroutine
    // is suspended. The parameters are taken by value for the same reason: references could dangle
    // after a suspension.
    auto work = [request = TimelineRenderer::RenderRequest{.clips = std::move(clips),
                                                           .audioDirectory = audioDirectory,
                                                           .destination = destination,
                                                           .mediaLanes = std::move(lanes)}] {
        TimelineRenderer::renderToWAV(request);
    };
    co_await runInBackground(std::move(work));
}

QCoro::Task<void> transcodeInBackground(QString source, QString destination,
                                        std::vector<TimelineMarker> markers)
{
    auto work = [source, destination, markers = std::move(markers)] {
        ProjectExportService::transcodeToM4A(source, destination, markers);
    };
    co_await runInBackground(std::move(work));
}

} // namespace

void ProjectExportService::transcodeToM4A(const QString &renderFile, const QString &destination,
                                          const std::vector<TimelineMarker> &markers)
{
    AudioFileReader reader(renderFile);
    const int rate = reader.sampleRate();
    // The length comes from the rendered file and not from the clips, so the last chapter ends
    // where the audio does.
    const double duration = double(reader.frameCount()) / double(rate);
    M4AStreamEncoder encoder(destination, rate, chaptersFor(markers, duration));
    std::vector<float> block(static_cast<size_t>(kTranscodeBlockFrames));
    for (;;) {
        // The last block is usually short, so only the frames just read are passed on. If reads
        // fill the block, 100000 frames arrive as 65536 and then 34464, and the next read returns
        // 0 and ends the loop.
        const int64_t read = reader.readMono(kTranscodeBlockFrames, block.data());
        if (read <= 0)
            break;
        encoder.append(std::span<const float>(block.data(), size_t(read)));
    }
    encoder.finish();
}

ExportError::ExportError(Kind kind, QString description)
    : QuenlaError(QStringLiteral("ProjectExportService"), kind, std::move(description))
{
}

ExportError ExportError::makeEncodingFailed(const QString &message)
{
    // The prefix is added here, so callers pass only the reason.
    return {encodingFailed, QStringLiteral("Export failed: ") + message};
}

ExportError ExportError::makeEmptyTimeline()
{
    return {emptyTimeline, QStringLiteral("This script has no audio to export yet.")};
}

QString ProjectExportService::rawValue(Format format)
{
    return format == Format::wav ? QStringLiteral("wav") : QStringLiteral("m4a");
}

ProjectExportService::ProjectExportService(ProjectsService &projectsService)
    : m_projectsService(projectsService)
{
}

QCoro::Task<void> ProjectExportService::exportTimeline(Script script, QUuid projectID,
                                                       Format format, QString destination)
{
    // Tested before any path is built, so an empty timeline creates no folder and no file.
    if (script.timeline.clips.empty())
        throw ExportError::makeEmptyTimeline();
    const QString audioDirectory = m_projectsService.audioDirectory(projectID);
    const QString projectDirectory =
        QDir(m_projectsService.projectsDirectory()).filePath(uuidText(projectID));
    // The random part of both names lets exports of the same project or to the same destination
    // run side by side without sharing a temporary file.
    const QString render = QDir(projectDirectory)
                               .filePath(QStringLiteral("export-") + uuidText(QUuid::createUuid()) +
                                         QStringLiteral(".wav"));
    const QString staging = QFileInfo(destination)
                                .absoluteDir()
                                .filePath(QStringLiteral(".quenla-export-") +
                                          uuidText(QUuid::createUuid()) + u'.' + rawValue(format));
    // Declared before either file is created, so the destructor covers every later throw,
    // including one that arrives through a co_await.
    TemporaryPaths temporary;
    temporary.addFile(render);
    temporary.addFile(staging);

    QDir().mkpath(projectDirectory);
    // The staging file sits beside the destination, so that the last step is one rename.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    // Named values only: GCC 12 destroys temporaries inside a co_await expression twice.
    const std::vector<TimelineClip> clips = script.timeline.clips;
    const std::vector<MediaLane> lanes = script.timeline.mediaLanes;
    const std::vector<TimelineMarker> markers = script.timeline.markers;
    try {
        co_await renderInBackground(clips, audioDirectory, render, lanes);
    } catch (const std::exception &error) {
        throw ExportError::makeEncodingFailed(userFacingDescription(error));
    }
    if (format == Format::m4a) {
        try {
            co_await transcodeInBackground(render, staging, markers);
        } catch (const ExportError &) {
            // An ExportError already has its kind and prefix; sending it through the handler below
            // would wrap it a second time.
            throw;
        } catch (const std::exception &error) {
            throw ExportError::makeEncodingFailed(userFacingDescription(error));
        }
    } else {
        // The render lies in the project folder, which may be on another file system than the
        // destination. The copy brings the bytes next to the destination so that the final rename
        // can work.
        copyFile(render, staging);
    }
    replaceFile(staging, destination);
    qCInfo(lcProjectExport).noquote() << QStringLiteral("Exported timeline to %1").arg(destination);
}

QString ProjectExportService::clipSlug(const TimelineClip &clip)
{
    // A clip without text, or with only white space, ends up with an empty label and takes its
    // name from its kind.
    QString label = graphemePrefix(clip.sourceText.value_or(QString()).trimmed(), kLabelLength);
    if (label.isEmpty())
        label = clip.kind == TimelineClip::Kind::generated ? QStringLiteral("dialogue")
                                                           : QStringLiteral("media");
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    // A hyphen is itself outside the kept set, so each run of other characters, hyphens included,
    // becomes one hyphen. A key of "hello, world!" gives "hello-world-" and, once trimmed,
    // "hello-world".
    QString slug = nameKey(label).replace(others, QStringLiteral("-"));
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    // Text without a single kept character shrinks to nothing, and the file name pattern for clips
    // needs at least one character here.
    return slug.isEmpty() ? QStringLiteral("clip") : slug;
}

void ProjectExportService::checkReplaceableClipsFolder(const QString &folder)
{
    refuseForeignClipsFolder(folder, QFileInfo(folder).fileName());
}

QCoro::Task<void> ProjectExportService::exportSeparateClips(Script script, QUuid projectID,
                                                            Format format, QString destination)
{
    std::vector<TimelineClip> clips = script.timeline.clips;
    // Clips that start together keep their order in the timeline, so their numbers are the same
    // from one export to the next.
    std::stable_sort(clips.begin(), clips.end(), [](const TimelineClip &a, const TimelineClip &b) {
        return a.startTime < b.startTime;
    });
    if (clips.empty())
        throw ExportError::makeEmptyTimeline();
    const QString destinationName = QFileInfo(destination).fileName();
    // Asked before rendering so that a folder that cannot be replaced stops the export at once.
    refuseForeignClipsFolder(destination, destinationName);

    const QString audioDirectory = m_projectsService.audioDirectory(projectID);
    const QString staging =
        QFileInfo(destination)
            .absoluteDir()
            .filePath(QStringLiteral(".quenla-clips-") + uuidText(QUuid::createUuid()));
    if (!QDir().mkpath(staging))
        throw ExportError::makeEncodingFailed(QStringLiteral("The folder %1 could not be created.")
                                                  .arg(QFileInfo(staging).absolutePath()));
    TemporaryPaths temporary;
    temporary.addFolder(staging);

    const QString extension = rawValue(format);
    for (size_t index = 0; index < clips.size(); ++index) {
        TimelineClip alone = clips[index];
        // Each file holds one clip on its own, so the clip's place in the script is dropped: one
        // that starts at 90 s is rendered at 0.
        alone.startTime = 0;
        // Padded to two digits and growing beyond that: index 0 gives "01", 9 gives "10" and 99
        // gives "100". The number also keeps clips with equal slugs from sharing a file name.
        const QString number =
            QStringLiteral("%1").arg(qulonglong(index + 1), 2, 10, QLatin1Char('0'));
        const QString clipFile =
            QDir(staging).filePath(number + u'-' + clipSlug(alone) + u'.' + extension);
        // This name does not match the clip file pattern, so each render must be renamed or
        // removed before the folder is put in place. One left behind would make the next export
        // refuse the folder.
        const QString render = QDir(staging).filePath(
            QStringLiteral("stem-") + uuidText(QUuid::createUuid()) + QStringLiteral(".wav"));
        const std::vector<TimelineClip> one{alone};
        const std::vector<MediaLane> noLanes;
        const std::vector<TimelineMarker> noMarkers;
        try {
            if (m_testHooks.beforeClipRender) {
                // The task is kept in a named variable for the compiler reason given in
                // exportTimeline. A throw from it is reported like a failed render of this clip.
                auto holding = m_testHooks.beforeClipRender();
                co_await std::move(holding);
            }
            co_await renderInBackground(one, audioDirectory, render, noLanes);
        } catch (const std::exception &error) {
            throw ExportError::makeEncodingFailed(
                QStringLiteral("Clip %1 could not be rendered: %2")
                    .arg(index + 1)
                    .arg(userFacingDescription(error)));
        }
        if (format == Format::m4a) {
            try {
                co_await transcodeInBackground(render, clipFile, noMarkers);
            } catch (const ExportError &) {
                throw;
            } catch (const std::exception &error) {
                throw ExportError::makeEncodingFailed(userFacingDescription(error));
            }
            // Removed per clip and not at the end, so that at most one intermediate WAV takes up
            // disk space at a time.
            QFile::remove(render);
        } else if (::rename(QFile::encodeName(render).constData(),
                            QFile::encodeName(clipFile).constData()) != 0) {
            throw ExportError::makeEncodingFailed(errnoText(errno));
        }
    }
    // The render took minutes for a long script: a folder may have appeared meanwhile.
    refuseForeignClipsFolder(destination, destinationName);
    if (m_testHooks.beforeFolderReplace)
        m_testHooks.beforeFolderReplace();
    // The check runs on the staging or aside path, whose name means nothing to the user, so the
    // original folder name is passed along for the message.
    replaceFolder(staging, destination, [&destinationName](const QString &replaced) {
        refuseForeignClipsFolder(replaced, destinationName);
    });
}

QString ProjectExportService::transcriptText(const Script &script)
{
    const std::vector<ScriptSegmenter::Segment> segments =
        ScriptSegmenter::segmentMarkup(script.bodyMarkup, script.id);
    QStringList entries;
    for (size_t index = 0; index < segments.size(); ++index) {
        const ScriptSegmenter::Segment &segment = segments[index];
        // A segment without a speaker and one whose speaker the script does not have are both
        // credited to "Narrator".
        const std::optional<Speaker> speaker =
            segment.speakerID ? script.speaker(*segment.speakerID) : std::nullopt;
        // Name and text go into one arg() call, which fills both places in a single pass. With
        // separate calls, a "%3" inside a speaker's name would be taken for a placeholder.
        entries << QStringLiteral("%1. %2: %3")
                       .arg(index + 1)
                       .arg(speaker ? speaker->name : QStringLiteral("Narrator"), segment.text);
    }
    return entries.join(QStringLiteral("\n\n"));
}

QString ProjectExportService::markersText(const Script &script)
{
    std::vector<TimelineMarker> markers = script.timeline.markers;
    // Sorts a copy, so the script keeps its own order; markers with equal times stay as they were
    // given.
    std::stable_sort(
        markers.begin(), markers.end(),
        [](const TimelineMarker &a, const TimelineMarker &b) { return a.time < b.time; });
    QStringList lines{QStringLiteral("time_seconds,name")};
    for (const TimelineMarker &marker : markers) {
        // Names are always quoted and inner quotes doubled, the usual CSV escape, so commas in a
        // name do not split the field. A marker at 12.5 named Say "hi" becomes 12.500,"Say
        // ""hi""".
        QString name = marker.name;
        name.replace(u'"', QStringLiteral("\"\""));
        // QString::number is locale-independent: always a full stop.
        lines << QString::number(marker.time, 'f', 3) + QStringLiteral(",\"") + name + u'"';
    }
    // Without markers the result is the header line alone, and the last line has no line break
    // after it.
    return lines.join(u'\n');
}

void ProjectExportService::exportTranscript(const Script &script, const QString &destination) const
{
    // Errors from the write are not turned into an ExportError here, unlike those of the audio
    // exports.
    writeFileAtomically(destination, transcriptText(script).toUtf8());
}

void ProjectExportService::exportMarkers(const Script &script, const QString &destination) const
{
    writeFileAtomically(destination, markersText(script).toUtf8());
}

} // namespace quenla
