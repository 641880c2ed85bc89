/*
 * Holds the state of a voice clone being prepared and does the file work for its recording. A
 * chosen file is first copied by stageAudio into a new UUID folder below the private staging
 * folder; acceptAudio then makes that copy the source if its length fits, and makeSaveRequest
 * turns the finished fields into a snapshot. Field writes go through assign, which emits changed
 * only for a real difference. The static file functions use no member state, only the disk and the
 * environment; stageAudio reports failure by throwing, while the removal functions return quietly.
 */
#include "workspace/voiceclone/VoiceCloneDraft.h"

#include "foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace quenla {

namespace {

QString describe(VoiceCloneValidationError::Case errorCase)
{
    using Case = VoiceCloneValidationError::Case;
    switch (errorCase) {
    case Case::notAFile:
        return QStringLiteral("Choose a local audio file.");
    case Case::fileTooLarge:
        return QStringLiteral(
            "The audio file is larger than 32 MB. Trim or compress it before importing.");
    case Case::tooShort:
        return QStringLiteral("The recording must be at least 3 seconds long.");
    case Case::tooLong:
        break;
    }
    return QStringLiteral(
        "The recording is longer than 3 minutes 30 seconds. Trim it before importing.");
}

// Reads errno, so it has to run right after the failed call, before another call can overwrite the
// value.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QuenlaError stagingError(const QString &what)
{
    return QuenlaError(QStringLiteral("VoiceCloneDraft"), 1,
                       what + QStringLiteral(": ") + systemReason());
}

// A folder this user alone may enter, made when missing. Anything else at the path (a link, a
// file, a folder of another user or one others may read or write) is refused: on a shared
// machine someone could plant it to read the recordings or redirect the deletions.
void ensurePrivateFolder(const QString &path, bool requirePrivateMode)
{
    const QByteArray name = QFile::encodeName(path);
    // Creating first and inspecting afterwards covers a new folder and an existing one alike:
    // EEXIST only means that the checks below decide.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw stagingError(QStringLiteral("The staging folder couldn\u2019t be created"));
    struct stat status {};
    // lstat describes a link itself rather than its target, so even a link to a proper folder
    // fails the S_ISDIR test.
    if (::lstat(name.constData(), &status) != 0)
        throw stagingError(QStringLiteral("The staging folder couldn\u2019t be read"));
    // The mask 077 picks the group and other bits: mode 0700 gives 0 and passes, 0755 gives 055
    // and is refused. Without requirePrivateMode only type and owner count.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (requirePrivateMode && (status.st_mode & 077) != 0))
        throw VoiceCloneValidationError(VoiceCloneValidationError::Case::notAFile,
                                        QStringLiteral("unsafe staging folder %1").arg(path));
}

// The runtime folder counts only if it exists, while the cache folder is taken unchecked because
// preparedStagingDirectory creates it. The environment is read on each call, so staged copies are
// recognised later only while these variables stay the same.
QString stagingRoot()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QFile::decodeName(runtime)).isDir())
        return QFile::decodeName(runtime);
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (!cache.isEmpty())
        return QFile::decodeName(cache);
    return QDir::homePath() + QStringLiteral("/.cache");
}

// Makes the staging folder safe to write into and returns it.
QString preparedStagingDirectory()
{
    // The order matters, since mkdir creates a single level: root, then Quenla, then the staging
    // folder. The result of mkpath can be ignored because a missing root makes the next mkdir
    // throw.
    const QString root = stagingRoot();
    QDir().mkpath(root);
    const QString quenla = root + QStringLiteral("/Quenla");
    ensurePrivateFolder(quenla, false);
    const QString staging = VoiceCloneDraft::stagingDirectory();
    ensurePrivateFolder(staging, true);
    return staging;
}

} // namespace

VoiceCloneValidationError::VoiceCloneValidationError(Case errorCase, QString detail)
    : QuenlaError(QStringLiteral("VoiceCloneValidationError"), static_cast<int>(errorCase),
                  describe(errorCase), std::move(detail))
    , m_case(errorCase)
{
}

VoiceCloneDraft::VoiceCloneDraft(QObject *parent)
    : QObject(parent)
{
}

// Compares before writing, so setting an equal value emits nothing. The field already holds the
// new value when changed is emitted; a method that sets several fields emits once per changed
// field, and listeners can see the states in between.
template <class T> void VoiceCloneDraft::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void VoiceCloneDraft::setCurrentStep(Step step)
{
    assign(m_currentStep, step);
}
void VoiceCloneDraft::setVoiceName(const QString &name)
{
    assign(m_voiceName, name);
}
void VoiceCloneDraft::setVoiceDescription(const QString &description)
{
    assign(m_voiceDescription, description);
}
void VoiceCloneDraft::setVoiceTags(const QStringList &tags)
{
    assign(m_voiceTags, tags);
}
void VoiceCloneDraft::setCurrentTag(const QString &tag)
{
    assign(m_currentTag, tag);
}
void VoiceCloneDraft::setSelectedGender(SpeechVoiceGender gender)
{
    assign(m_selectedGender, gender);
}
void VoiceCloneDraft::setSelectedAge(std::optional<VoiceProfileAge> age)
{
    assign(m_selectedAge, age);
}
void VoiceCloneDraft::setSelectedUseCase(std::optional<VoiceProfileUseCase> useCase)
{
    assign(m_selectedUseCase, useCase);
}
void VoiceCloneDraft::setSelectedQualities(const QSet<VoiceProfileQuality> &qualities)
{
    assign(m_selectedQualities, qualities);
}
void VoiceCloneDraft::setTranscript(const QString &transcript)
{
    assign(m_transcript, transcript);
}
void VoiceCloneDraft::setSaving(bool saving)
{
    assign(m_isSaving, saving);
}
void VoiceCloneDraft::setImporting(bool importing)
{
    assign(m_isImporting, importing);
}
void VoiceCloneDraft::setImportToken(const QUuid &token)
{
    assign(m_importToken, token);
}
void VoiceCloneDraft::setSaveError(const std::optional<QString> &error)
{
    assign(m_saveError, error);
}
void VoiceCloneDraft::setSavedVoiceName(const std::optional<QString> &name)
{
    assign(m_savedVoiceName, name);
}

bool VoiceCloneDraft::hasDraft() const
{
    return m_sourceAudioURL || !m_voiceName.isEmpty() || !m_voiceDescription.isEmpty() ||
           !m_currentTag.isEmpty() || !m_transcript.isEmpty() || !m_voiceTags.isEmpty() ||
           !m_selectedQualities.isEmpty() || m_selectedGender != SpeechVoiceGender::unknown ||
           m_selectedAge || m_selectedUseCase;
}

bool VoiceCloneDraft::isSourceAudioValid() const
{
    // Both limits are inclusive: 3.0 and 210.0 seconds pass, 2.99 does not.
    return m_sourceAudioURL && std::isfinite(m_audioDuration) &&
           m_audioDuration >= kMinimumDuration && m_audioDuration <= kMaximumDuration;
}

// The first obstacle found wins, so a running save or import hides complaints about fields.
// makeSaveRequest relies on this check, which is why it yields nothing while either flag is set.
std::optional<QString> VoiceCloneDraft::validationMessage() const
{
    if (m_isSaving)
        return QStringLiteral("Saving voice sample\u2026");
    if (m_isImporting)
        return QStringLiteral("Wait for the audio check to finish, or cancel the import.");
    if (!isSourceAudioValid())
        return QStringLiteral("Add a valid source recording before saving.");
    if (isBlank(m_voiceName))
        return QStringLiteral("Enter a name for this voice.");
    if (isBlank(m_transcript))
        return QStringLiteral("Enter the exact words spoken in the source recording.");
    return std::nullopt;
}

void VoiceCloneDraft::addTag()
{
    // With "Warm" already a tag, an entry of " warm " is trimmed to "warm", matches regardless of
    // case and is not added.
    const QString tag = trimmedWhitespaceAndNewlines(m_currentTag);
    if (!tag.isEmpty() && !m_voiceTags.contains(tag, Qt::CaseInsensitive))
        setVoiceTags(m_voiceTags + QStringList{tag});
    setCurrentTag(QString());
}

std::optional<VoiceCloneDraft::SaveRequest> VoiceCloneDraft::makeSaveRequest()
{
    if (validationMessage() || !m_sourceAudioURL)
        return std::nullopt;
    // Runs only after the checks, so a refused request leaves the half-typed tag in its entry, and
    // before the copying below, so that the tag is part of the snapshot.
    addTag();
    SaveRequest request;
    request.sourceURL = *m_sourceAudioURL;
    request.name = trimmedWhitespaceAndNewlines(m_voiceName);
    request.transcript = trimmedWhitespaceAndNewlines(m_transcript);
    request.traits.description = m_voiceDescription;
    request.traits.gender = m_selectedGender;
    request.traits.age = m_selectedAge;
    request.traits.tags = m_voiceTags;
    request.traits.useCase = m_selectedUseCase;
    request.traits.qualities.assign(m_selectedQualities.begin(), m_selectedQualities.end());
    request.duration = m_audioDuration;
    return request;
}

// The new token replaces the previous one, so work still holding an older token can be told apart
// from the current import. It is set before the flag, so listeners told of the import already see
// its token.
QUuid VoiceCloneDraft::beginImport()
{
    const QUuid token = QUuid::createUuid();
    setImportToken(token);
    setImporting(true);
    setSaveError(std::nullopt);
    return token;
}

void VoiceCloneDraft::checkSourceAvailability()
{
    if (m_isSaving || !m_sourceAudioURL || QFileInfo::exists(*m_sourceAudioURL))
        return;
    // Unlike removeAudio, this keeps the transcript, because the user is expected to add the same
    // recording again.
    clearSource();
    setSaveError(QStringLiteral("The source audio is no longer available. Add it again; your "
                                "voice details and transcript have been kept."));
}

// Only forgets the recording; deleting the staged copy is up to the caller, who must do it first,
// while the path is still known.
void VoiceCloneDraft::clearSource()
{
    assign(m_sourceAudioURL, std::optional<QString>());
    assign(m_audioDuration, 0.0);
    setCurrentStep(Step::sourceAudio);
}

void VoiceCloneDraft::acceptAudio(const QString &url, double duration)
{
    // Both checks come before any write, so a throw leaves the earlier recording in place. NaN and
    // infinity count as too short. The file at url is not deleted on a throw.
    if (!std::isfinite(duration) || duration < kMinimumDuration)
        throw VoiceCloneValidationError(VoiceCloneValidationError::Case::tooShort);
    if (duration > kMaximumDuration)
        throw VoiceCloneValidationError(VoiceCloneValidationError::Case::tooLong);
    // Replacing the recording deletes the copy it supersedes; accepting the same path again must
    // not delete the file in use.
    if (m_sourceAudioURL != url)
        removeStagedAudio(m_sourceAudioURL);
    assign(m_sourceAudioURL, std::optional<QString>(url));
    assign(m_audioDuration, duration);
    // The staged copy keeps the user's file name, so "Anna.take2.wav" suggests "Anna.take2". A
    // name already typed is left alone.
    if (isBlank(m_voiceName))
        setVoiceName(QFileInfo(url).completeBaseName());
    setSaveError(std::nullopt);
    setSavedVoiceName(std::nullopt);
}

void VoiceCloneDraft::removeAudio()
{
    if (m_isSaving)
        return;
    removeStagedAudio(m_sourceAudioURL);
    clearSource();
    setTranscript(QString());
    setSaveError(std::nullopt);
}

void VoiceCloneDraft::reset()
{
    if (m_isSaving)
        return;
    // The fresh token disowns a running import before the fields are emptied, so its late result
    // no longer matches the draft. removeAudio also clears the transcript, the error and the step.
    setImportToken(QUuid::createUuid());
    setImporting(false);
    removeAudio();
    setVoiceName(QString());
    setVoiceDescription(QString());
    setCurrentTag(QString());
    setVoiceTags({});
    setSelectedGender(SpeechVoiceGender::unknown);
    setSelectedAge(std::nullopt);
    setSelectedUseCase(std::nullopt);
    setSelectedQualities({});
    setSavedVoiceName(std::nullopt);
}

QString VoiceCloneDraft::stagingDirectory()
{
    return stagingRoot() + QStringLiteral("/Quenla/QuenlaDroppedAudio");
}

QString VoiceCloneDraft::stageAudio(const QString &url)
{
    using Case = VoiceCloneValidationError::Case;
    QString path = url;
    // Only text that looks like an address is parsed as one, including "file:/a.wav", which lacks
    // "://". A plain path is used as it is, so a "%" or "#" in a file name keeps its meaning.
    if (url.contains(QStringLiteral("://")) || url.startsWith(QStringLiteral("file:"))) {
        const QUrl parsed(url);
        if (!parsed.isLocalFile())
            throw VoiceCloneValidationError(Case::notAFile);
        path = parsed.toLocalFile();
    }
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        throw VoiceCloneValidationError(Case::notAFile);
    const QByteArray sourceName = QFile::encodeName(path);
    struct stat status {};
    // stat follows links, so a link to a regular file is accepted, while a folder, pipe or device
    // is refused before it is opened.
    if (::stat(sourceName.constData(), &status) != 0)
        throw stagingError(QStringLiteral("The file couldn\u2019t be read"));
    if (!S_ISREG(status.st_mode))
        throw VoiceCloneValidationError(Case::notAFile);
    if (status.st_size > kMaximumStagedFileSize)
        throw VoiceCloneValidationError(Case::fileTooLarge);

    // A folder per copy lets two files with the same name coexist, and its UUID name is what the
    // removal functions recognise.
    const QString folder = preparedStagingDirectory() + u'/' +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray folderName = QFile::encodeName(folder);
    // Stays outside the try block: if this fails, no folder was created and there is nothing to
    // clean up.
    if (::mkdir(folderName.constData(), 0700) != 0)
        throw stagingError(QStringLiteral("The staging folder couldn\u2019t be created"));
    const QString copy = folder + u'/' + QFileInfo(path).fileName();
    try {
        const int input = ::open(sourceName.constData(), O_RDONLY | O_CLOEXEC);
        if (input < 0)
            throw stagingError(QStringLiteral("The file couldn\u2019t be opened"));
        const QByteArray copyName = QFile::encodeName(copy);
        // O_EXCL makes the open fail if anything already exists at the path, so the copy never
        // overwrites a file; mode 0600 keeps it readable by this user alone.
        const int output = ::open(copyName.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (output < 0) {
            ::close(input);
            throw stagingError(QStringLiteral("The copy couldn\u2019t be created"));
        }
        // The file may grow after the size check: the copy stops one byte past the limit.
        std::vector<char> buffer(1 << 16);
        qint64 total = 0;
        // Errors inside the loop are stored rather than thrown, so that both descriptors are
        // closed before the exception leaves.
        std::optional<QuenlaError> failure;
        while (!failure) {
            const ssize_t got = ::read(input, buffer.data(), buffer.size());
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                failure = stagingError(QStringLiteral("The file couldn\u2019t be read"));
                break;
            }
            total += got;
            // With full reads of 65,536 bytes, 512 of them reach exactly 33,554,432 and pass; a
            // single byte more in the next read is refused before it is written.
            if (total > kMaximumStagedFileSize) {
                failure = VoiceCloneValidationError(Case::fileTooLarge);
                break;
            }
            // write may take only part of the data: if 40,000 of 65,536 bytes go out, the next
            // round sends the other 25,536. A result of 0 counts as a failure, which prevents an
            // endless loop.
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(output, buffer.data() + written, size_t(got - written));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0) {
                    failure = stagingError(QStringLiteral("The copy couldn\u2019t be written"));
                    break;
                }
                written += put;
            }
        }
        ::close(input);
        // Closing can report a write error that surfaced late, so its result counts too, but an
        // earlier failure keeps precedence.
        if (::close(output) != 0 && !failure)
            failure = stagingError(QStringLiteral("The copy couldn\u2019t be written"));
        if (failure) {
            // Storing the validation error as a QuenlaError cut off its derived type. It is
            // recognised by its domain and built anew, so that callers can catch it as
            // VoiceCloneValidationError; fileTooLarge is the one case stored above.
            if (failure->domain() == QStringLiteral("VoiceCloneValidationError"))
                throw VoiceCloneValidationError(Case::fileTooLarge);
            throw *failure;
        }
    } catch (...) {
        // Removes the UUID folder with any partial copy, then passes the same exception on.
        QDir(folder).removeRecursively();
        throw;
    }
    return copy;
}

void VoiceCloneDraft::removeStagedAudio(const std::optional<QString> &url)
{
    if (!url || url->isEmpty())
        return;
    const QFileInfo file(*url);
    const QString folderPath = QFileInfo(file.absolutePath()).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, so the path is then built from its resolved
    // folder. That way the UUID folder of a copy that has vanished is still removed.
    const QString resolved =
        file.exists() ? file.canonicalFilePath() : folderPath + u'/' + file.fileName();
    if (resolved.isEmpty() || (!file.exists() && folderPath.isEmpty()))
        return;
    const QFileInfo parent(QFileInfo(resolved).absolutePath());
    const QString staging = QFileInfo(stagingDirectory()).canonicalFilePath();
    // The file must sit exactly two levels below the staging folder: "<staging>/<UUID>/a.wav"
    // passes, while "/home/u/Music/a.wav" leads to "/home/u" and is left alone. Both sides are
    // resolved, so links cannot make them differ.
    if (staging.isEmpty() || QFileInfo(parent.absolutePath()).canonicalFilePath() != staging)
        return;
    if (QUuid::fromString(parent.fileName()).isNull())
        return;
    QDir(parent.absoluteFilePath()).removeRecursively();
}

// Cannot tell a leftover from a copy still in use, so it has to run before the first import.
// Folders without a UUID name, loose files and links are kept.
void VoiceCloneDraft::removeLeftoverStagedAudio()
{
    const QString staging = stagingDirectory();
    const QFileInfo info(staging);
    if (info.isSymLink() || !info.isDir())
        return;
    const QDir folder(staging);
    for (const QFileInfo &entry :
         folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!QUuid::fromString(entry.fileName()).isNull())
            QDir(entry.absoluteFilePath()).removeRecursively();
    }
}

} // namespace quenla
