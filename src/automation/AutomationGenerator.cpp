/*
 * Turns one item of an automation job into a finished audio file. generate() drives the steps: it
 * settles the paths, gets the text, picks model, voice and language from item, request and stored
 * preferences in that order, then waits for the engine and the export. resolvePath() and the link
 * walk beneath it decide where a path really leads, and generate() repeats that check around the
 * long waits because the disk can change meanwhile. After each wait the lifetime object is tested
 * before the work goes on. The audio appears under its final name only through a last move from a
 * hidden file.
 */
#include "automation/AutomationGenerator.h"

#include "audio/AudioExportService.h"
#include "automation/AutomationEngine.h"
#include "automation/AutomationError.h"
#include "automation/AutomationJobSnapshots.h"
#include "automation/AutomationListings.h"
#include "automation/SpoolFiles.h"
#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "domain/SettingsService.h"
#include "foundation/BackgroundTask.h"
#include "foundation/CancellationToken.h"
#include "foundation/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

namespace protocol = QuenlaAutomationProtocol;

namespace {

// Only a regular file of at most 16 MiB, and only UTF-8: a FIFO or a device named as the input
// would otherwise never end, and bytes of another encoding would be spoken as replacement marks.
QString readInputText(const QString &path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the check of the file
    // type below gets to refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw QuenlaError(QStringLiteral("AutomationInput"), 1,
                          QStringLiteral("The input file %1 could not be read.").arg(path));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw QuenlaError(QStringLiteral("AutomationInput"), 2,
                          QStringLiteral("The input %1 is not a regular file.").arg(path));
    }
    ::close(fd);
    // A file of exactly the maximum size still passes.
    if (info.st_size > spool::kMaximumFileSize)
        throw QuenlaError(QStringLiteral("AutomationInput"), 3,
                          QStringLiteral("The input file %1 is larger than 16 MiB.").arg(path));
    const std::optional<QByteArray> data = spool::readRegularFile(path);
    if (!data)
        throw QuenlaError(QStringLiteral("AutomationInput"), 1,
                          QStringLiteral("The input file %1 could not be read.").arg(path));
    // Stateless makes a sequence cut off at the end an error too: a file whose last byte is a lone
    // 0xC3 is refused and not taken as waiting for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be QString and not auto: decode() returns a proxy that converts only when it
    // is turned into a string, and until then hasError() has nothing to report.
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        throw QuenlaError(QStringLiteral("AutomationInput"), 4,
                          QStringLiteral("The input file %1 is not UTF-8 text.").arg(path));
    return text;
}

// The path with every link in it resolved, as the kernel would follow them, and the first part
// that does not exist and all after it appended as they stand (what std::filesystem's
// weakly_canonical does, except that a link whose target is missing is followed too: its target
// is where a file made through it would land). `path` is absolute.
QString resolveLinks(const QString &path)
{
    // A stack of parts still to walk, the next one at the back. For /a/l/f with l a link to ../b,
    // `resolved` is /a when l is read; "..", b and f are then taken in turn, giving an empty
    // string, /b and /b/f.
    std::vector<QString> rest;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        rest.push_back(part);
    std::reverse(rest.begin(), rest.end());
    QString resolved;
    bool missing = false;
    int links = 0;
    while (!rest.empty()) {
        const QString part = rest.back();
        rest.pop_back();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // At the root lastIndexOf gives -1, which the clamp turns into 0, so ".." there stays
            // at the root.
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf(u'/'), 0));
            continue;
        }
        const QString next = resolved + u'/' + part;
        struct stat info {};
        // lstat reports the link itself. With stat a link whose target is missing would count as
        // missing and its target would not be followed.
        if (missing || ::lstat(QFile::encodeName(next).constData(), &info) != 0) {
            missing = true;
            resolved = next;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = next;
            continue;
        }
        // With the error code a link that vanished after the lstat does not throw a filesystem
        // exception but ends in the error below. The count of links covers the whole path, not one
        // part of it.
        std::error_code error;
        const QString target = QFile::decodeName(
            std::filesystem::read_symlink(QFile::encodeName(next).toStdString(), error)
                .string()
                .c_str());
        // As many as the kernel follows: a loop resolves to nothing that could be opened.
        if (++links > 40 || error || target.isEmpty())
            throw AutomationError::invalidRequest(
                QStringLiteral("The path %1 cannot be resolved.").arg(path));
        // An absolute target starts again from the root. A relative one goes on from the folder
        // that holds the link, which `resolved` still names because `next` was not stored.
        if (target.startsWith(u'/'))
            resolved.clear();
        const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
        // Pushed last part first, so that the target's first part is taken next and the rest of
        // the original path only after it.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            rest.push_back(*it);
    }
    // Empty means the root: the path had no parts, or ".." removed them.
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

// The item's value before the request's. Only presence counts: an empty string that is set still
// wins over the second value.
template <class T>
std::optional<T> either(const std::optional<T> &first, const std::optional<T> &second)
{
    return first ? first : second;
}

} // namespace

// Keeps references only, so all four objects must outlive the calls made through this generator.
AutomationGenerator::AutomationGenerator(AutomationEngine &engine, SettingsService &settings,
                                         const AutomationListings &listings, QObject &lifetime)
    : m_engine(engine)
    , m_settings(settings)
    , m_listings(listings)
    , m_lifetime(lifetime)
{
}

QString AutomationGenerator::resolvePath(const QString &path,
                                         const std::optional<QString> &rootPath,
                                         QuenlaAutomationClient client, bool output)
{
    if (path.isEmpty())
        throw AutomationError::invalidRequest(output
                                                  ? QStringLiteral("An output path is required.")
                                                  : QStringLiteral("An input path is required."));
    // Only "~" and "~/" mean the home folder; "~name/a.wav" stays a relative path below the root.
    // mid(1) keeps the slash, so with home /home/u "~/a.wav" becomes /home/u/a.wav.
    QString expanded = path;
    if (expanded == QLatin1String("~"))
        expanded = QDir::homePath();
    else if (expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    // Without a root the process's current folder serves, and a relative root is taken from it,
    // since resolveLinks() needs an absolute path.
    const QString root = resolveLinks(
        QDir(QDir::currentPath()).absoluteFilePath(rootPath.value_or(QDir::currentPath())));
    const QString location = expanded.startsWith(u'/') ? expanded : root + u'/' + expanded;
    QString resolved;
    if (output) {
        const QFileInfo info(location);
        // The folder's links are resolved, also through parts that do not exist yet; a link
        // at the destination itself is not followed.
        resolved = resolveLinks(info.path()) + u'/' + info.fileName();
        // A file directly below the root folder gives "/" + "/" + name, which is reduced to one
        // slash here.
        resolved.replace(QStringLiteral("//"), QStringLiteral("/"));
    } else {
        resolved = resolveLinks(location);
    }
    if (client == QuenlaAutomationClient::mcp) {
        // The slash at the end keeps a sibling out: with root /w/app the path /w/app2/x does not
        // start with /w/app/. The root "/" has its slash already; a second one would match
        // nothing.
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (resolved != root && !resolved.startsWith(prefix))
            throw AutomationError::invalidRequest(
                QStringLiteral("MCP file access is limited to its current workspace."));
    }
    return resolved;
}

// Ignores case and accepts a language's raw value, display name or short name, the first match in
// enum order winning. Blank text counts as no language, which lets generate() fall back to the
// preference.
std::optional<SpeechLanguage>
AutomationGenerator::parseLanguage(const std::optional<QString> &language,
                                   const SpeechModelDescriptor &model)
{
    const QString trimmed = language.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<SpeechLanguage> found;
    for (SpeechLanguage candidate : allCases<SpeechLanguage>()) {
        if (trimmed.compare(rawValue(candidate), Qt::CaseInsensitive) == 0 ||
            trimmed.compare(displayName(candidate), Qt::CaseInsensitive) == 0 ||
            trimmed.compare(shortName(candidate), Qt::CaseInsensitive) == 0) {
            found = candidate;
            break;
        }
    }
    if (!found)
        throw AutomationError::invalidRequest(
            QStringLiteral("Unknown language '%1'.").arg(trimmed));
    const auto &supported = model.supportedLanguages;
    // An empty list means that the model states no limit, so any known language passes.
    if (!supported.empty() &&
        std::find(supported.begin(), supported.end(), *found) == supported.end())
        throw AutomationError::invalidRequest(
            QStringLiteral("%1 does not support %2.").arg(model.displayName, displayName(*found)));
    return found;
}

// `item` and `request` are taken by value because the coroutine reads them after it has been
// suspended. `snapshot` is a reference, so the caller must keep it alive until the task ends.
QCoro::Task<AutomationGenerator::Generated>
AutomationGenerator::generate(QuenlaAutomationBatchItem item, QuenlaAutomationRequest request,
                              QuenlaAutomationJobSnapshot &snapshot)
{
    // Turns null when the lifetime object is destroyed. It lives in the coroutine's frame, so it
    // can be asked after a wait when `this` may be gone; a new co_await needs the same test before
    // members are used.
    QPointer<QObject> self(&m_lifetime);
    throwIfCancelled(request.id);
    const QString destination =
        resolvePath(item.outputPath, request.clientRootPath, request.client, true);
    // An item's own false overrides a true on the request.
    const bool replace = item.force.value_or(request.force);
    // Refused early to spare the engine's work; the move at the end decides again.
    if (!replace && spool::exists(destination))
        throw AutomationError::outputExists(destination);

    QString text;
    // Text that is not blank wins and the input file is not read. Blank text counts as absent and
    // falls through to the file.
    const QString inline_ = item.text.value_or(QString()).trimmed();
    if (!inline_.isEmpty()) {
        text = inline_;
    } else {
        if (!item.inputPath)
            throw AutomationError::invalidRequest(QStringLiteral("Provide text or an input file."));
        const QString input =
            resolvePath(*item.inputPath, request.clientRootPath, request.client, false);
        // Named first: GCC destroys the temporaries of a throwing co_await expression twice.
        QCoro::Task<QString> reading = runInBackground([input] { return readInputText(input); });
        text = co_await std::move(reading);
        if (!self)
            throw CancellationError();
    }
    // Catches a file that holds nothing but white space. Otherwise its text goes to the engine
    // untrimmed.
    if (text.trimmed().isEmpty())
        throw AutomationError::invalidRequest(QStringLiteral("The input text is empty."));

    const QString modelID =
        either(item.modelID, request.modelID).value_or(m_settings.settings().defaultModelID);
    const std::optional<SpeechModelDescriptor> model = m_engine.descriptor(modelID);
    if (!model)
        throw AutomationError::invalidRequest(
            QStringLiteral("Unknown model '%1'. Run 'quenla models' to list model IDs.")
                .arg(modelID));
    if (!m_listings.isInstalled(model->id))
        throw AutomationError::invalidRequest(
            model->displayName +
            QStringLiteral(" is not installed. Install it in Quenla Settings > Models."));
    const auto &stored = m_settings.settings().modelPreferences;
    const auto storedPreferences = stored.find(model->id);
    // A copy, so the speed set below holds for this item only and leaves the stored preferences as
    // they are.
    SpeechModelPreferences preferences = storedPreferences != stored.end()
                                             ? storedPreferences->second
                                             : m_engine.defaultPreferences(model->id);
    // Out of range is clamped, not refused: 3.0 becomes 2.0 and 0.1 becomes 0.5. With no speed
    // given the preference's pacing stays.
    if (const std::optional<double> speed = either(item.speed, request.speed))
        preferences.voiceSettings.pacing = float(std::clamp(*speed, 0.5, 2.0));
    std::optional<SpeechLanguage> language =
        parseLanguage(either(item.language, request.language), *model);
    if (!language)
        language = preferences.selectedLanguage;
    const bool cloning = model->features.supportsReferenceCloning;
    const std::optional<QUuid> profileID =
        either(item.referenceProfileID, request.referenceProfileID);
    // A profile that was asked for must be usable, so a wrong one is an error. The preferred
    // profile further down is passed over silently instead.
    if (profileID) {
        if (!cloning)
            throw AutomationError::invalidRequest(
                model->displayName + QStringLiteral(" does not support saved reference voices."));
        if (!m_engine.profile(*profileID))
            throw AutomationError::invalidRequest(
                QStringLiteral("Unknown reference voice '%1'. Run 'quenla voices --model %2' to "
                               "refresh saved voice IDs.")
                    .arg(uuidText(*profileID), modelID));
    }
    const std::optional<QString> designPrompt =
        either(item.voiceDesignPrompt, request.voiceDesignPrompt);

    SpeechGenerationRequest engineRequest;
    engineRequest.text = text;
    engineRequest.modelID = modelID;
    engineRequest.voiceID =
        either(either(item.voiceID, request.voiceID), preferences.selectedVoiceID);
    engineRequest.referenceProfileID = profileID;
    // The preferred profile steps in only when the client named neither a profile nor a design
    // prompt that is not blank, the model can clone, and the profile still exists. A prompt such
    // as "deep and slow" thus keeps the saved voice out.
    if (!profileID && !(designPrompt && !designPrompt->trimmed().isEmpty()) && cloning &&
        preferences.selectedReferenceProfileID &&
        m_engine.profile(*preferences.selectedReferenceProfileID))
        engineRequest.referenceProfileID = preferences.selectedReferenceProfileID;
    engineRequest.language = language;
    // An empty instruction that is set switches the stored style off, since the preference is used
    // only when none is given.
    engineRequest.styleInstruction = either(item.styleInstruction, request.styleInstruction)
                                         .value_or(preferences.styleInstruction);
    // A cloning model gets no stored design prompt, only one the client sent.
    engineRequest.voiceDesignPrompt =
        designPrompt.value_or(cloning ? QString() : preferences.voiceDesignPrompt);
    engineRequest.voiceSettings = preferences.voiceSettings;
    engineRequest.omniVoiceLanguageCode = preferences.selectedOmniVoiceLanguageCode;

    const QFileInfo target(destination);
    if (!QDir().mkpath(target.absolutePath()))
        throw QuenlaError(
            QStringLiteral("AutomationOutput"), 1,
            QStringLiteral("The folder %1 could not be created.").arg(target.absolutePath()));
    // A link made in the output's folder meanwhile must not lead an agent out of its workspace.
    const auto recheck = [&] {
        // Only the throw matters; the path returned is dropped and `destination` stays as first
        // resolved.
        if (request.client == QuenlaAutomationClient::mcp)
            resolvePath(item.outputPath, request.clientRootPath, request.client, true);
    };
    recheck();
    // Lower case, so "A.WAV" is accepted and its hidden file ends in ".wav".
    const QString format = target.suffix().toLower();
    if (format != QLatin1String("wav") && format != QLatin1String("m4a"))
        throw AutomationError::invalidRequest(QStringLiteral("Output must end in .wav or .m4a."));
    // In the destination's own folder, so that the final rename stays within one file system. The
    // UUID keeps two jobs with the same destination apart: a.wav is first written as
    // .a.wav.UUID.tmp.wav.
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                              u'.' + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp.") +
                              format;
    // Runs on every way out, exceptions included. After a successful rename the hidden name is
    // gone and the removal does nothing.
    const auto removeTemporary = qScopeGuard([temporary] { QFile::remove(temporary); });

    snapshot.message = QStringLiteral("Generating with %1…").arg(model->displayName);
    writeJobSnapshot(snapshot);

    SpeechGenerationResult result;
    try {
        QCoro::Task<SpeechGenerationResult> generating = m_engine.performGenerate(engineRequest);
        result = co_await std::move(generating);
    } catch (...) {
        // An engine that stops for a cancellation may fail with an error of any kind; the marker
        // decides that the client sees a cancellation. Without a marker the engine's own error
        // goes on.
        if (self && spool::exists(protocol::cancellationMarkerPath(request.id)))
            throw AutomationError::cancelled();
        throw;
    }
    if (!self)
        throw CancellationError();
    // The engine may also finish normally after the client has cancelled; the audio is then
    // dropped before anything is written.
    throwIfCancelled(request.id);
    // The folder may have become a way out while the engine spoke: nothing is written through
    // it, not even the hidden file.
    recheck();

    const AudioExportService exporter(result.sampleRate);
    QCoro::Task<void> exporting = exporter.exportAudio(
        result.samples,
        format == QLatin1String("m4a") ? AudioExportFormat::m4a : AudioExportFormat::wav,
        temporary);
    co_await std::move(exporting);
    if (!self)
        throw CancellationError();
    recheck();
    // Without leave to replace, a file that appeared while the engine ran is kept.
    if (replace) {
        // rename replaces an older file in one step, so a reader finds either the old audio or the
        // new one, whole. If it fails the old file is untouched.
        if (::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(destination).constData()) != 0)
            throw QuenlaError(
                QStringLiteral("AutomationOutput"), 2,
                QStringLiteral("The audio could not be saved at %1.").arg(destination));
    } else if (!spool::moveWithoutReplacing(temporary, destination)) {
        // Tells a name taken meanwhile from any other failure of the move.
        if (spool::exists(destination))
            throw AutomationError::outputExists(destination);
        throw QuenlaError(QStringLiteral("AutomationOutput"), 2,
                          QStringLiteral("The audio could not be saved at %1.").arg(destination));
    }

    QuenlaAutomationArtifact artifact;
    artifact.itemID = item.id;
    artifact.path = destination;
    artifact.modelID = result.modelID;
    artifact.modelName = result.modelName;
    artifact.voice = result.voiceLabel;
    // Samples divided by rate: 48000 samples at 24000 Hz are 2.0 seconds. No samples or a rate of
    // zero or less give 0 and no division.
    artifact.durationSeconds = result.samples.empty() || result.sampleRate <= 0
                                   ? 0.0
                                   : double(result.samples.size()) / double(result.sampleRate);
    co_return Generated{std::move(artifact), std::move(result.omittedSentences)};
}

} // namespace quenla
