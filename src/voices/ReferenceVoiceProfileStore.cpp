/*
 * Merges the demos listed in the resource folder with the imported samples listed in
 * "profiles.json" and publishes them as one sorted list. An import, edit, deletion or duration
 * repair reads the file afresh, changes the entries, writes the whole list back and reloads.
 * Entries that cannot be parsed travel along as raw bytes, so a save keeps them. The coroutines
 * hold the store through a QPointer, since it may be destroyed while they are suspended, and test
 * it before using members again.
 */
#include "voices/ReferenceVoiceProfileStore.h"

#include "domain/SpeechStorage.h"
#include "domain/Voice.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"
#include "voices/ReferenceAudioConverter.h"
#include "voices/ReferenceAudioValidator.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimeZone>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quenla {

namespace {

// Domain of the errors raised here. Code 1 is a list file that cannot be opened and 2 an audio
// file that cannot be removed; the import failures use named constants.
const QString kDomain = QStringLiteral("ReferenceVoiceProfileStore");

// The sentence shows only the file's name; the full path goes into the error's detail.
QuenlaError fileError(const QString &path, const QString &reason)
{
    return QuenlaError(kDomain, 1,
                       QStringLiteral("The file \u201c%1\u201d couldn\u2019t be read: %2")
                           .arg(QFileInfo(path).fileName(), reason),
                       path);
}

// A stored audio file name is taken only when it is a plain name inside the folder: a tampered
// "profiles.json" must not make the store read or delete anything outside it.
bool isPlainFileName(const QString &name)
{
    // The null character is refused because system calls take C strings and would end the name
    // there, reaching a different file than the one checked.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(u'/') && !name.contains(QChar(0));
}

// Cuts UTF-8 text to at most `maximumBytes` without splitting a character.
QString cutToUtf8Bytes(const QString &text, int maximumBytes)
{
    if (text.toUtf8().size() <= maximumBytes)
        return text;
    QString result;
    qsizetype bytes = 0;
    // Whole graphemes are taken, so an accent stays with its letter. With a limit of 3, "aéé" (1 +
    // 2 + 2 bytes) becomes "aé"; stopping at the first one that does not fit keeps the result a
    // true beginning of the text.
    for (const QString &grapheme : graphemes(text)) {
        const qsizetype size = grapheme.toUtf8().size();
        if (bytes + size > maximumBytes)
            break;
        bytes += size;
        result += grapheme;
    }
    return result;
}

QString folderForDisplay()
{
    return QDir::toNativeSeparators(SpeechStorage::referenceProfilesDirectory());
}

// Demos come before samples of other origins, and names decide only within one origin.
bool sortsBefore(const QCollator &collator, const ReferenceVoiceProfile &a,
                 const ReferenceVoiceProfile &b)
{
    const bool aDemo = a.origin == ReferenceVoiceProfile::Origin::bundledDemo;
    const bool bDemo = b.origin == ReferenceVoiceProfile::Origin::bundledDemo;
    if (a.origin != b.origin)
        return aDemo && !bDemo;
    return collator.compare(a.name, b.name) < 0;
}

} // namespace

ReferenceVoiceProfileStore::ReferenceVoiceProfileStore(QObject *parent)
    : ReferenceVoiceProfileStore(Dependencies{}, parent)
{
}

// An empty folder or reader in `dependencies` is replaced by the real one, so callers can override
// just what they need.
ReferenceVoiceProfileStore::ReferenceVoiceProfileStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_resourceFolder(dependencies.resourceFolder.isEmpty()
                           ? AppPaths::resourceDirectory()
                           : std::move(dependencies.resourceFolder))
    , m_readDuration(dependencies.readDuration ? std::move(dependencies.readDuration)
                                               : DurationReader(&readDuration))
{
    // The cut-off is fixed before the list is read. An audio file written from this moment on is
    // not older than it and survives the clean-up, even if its entry is not saved yet.
    const QDateTime orphanedBefore = dependencies.orphanedBefore.isValid()
                                         ? dependencies.orphanedBefore
                                         : QDateTime::currentDateTimeUtc();
    // Without a list that was really read, no file name is known to be in use and every recording
    // would look orphaned, so the clean-up is skipped.
    if (const std::optional<StoredProfiles> stored = reloadAndRead())
        removeOrphanedAudioFiles(*stored, orphanedBefore);
}

ReferenceVoiceProfileStore::~ReferenceVoiceProfileStore() = default;

QString ReferenceVoiceProfileStore::profilesFilePath() const
{
    return QDir(SpeechStorage::referenceProfilesDirectory())
        .filePath(QStringLiteral("profiles.json"));
}

// Playback, deletion and duration measuring all get their path here, so the name check covers them
// together. The file need not exist.
std::optional<QString>
ReferenceVoiceProfileStore::importedFilePath(const QString &audioFilename) const
{
    if (!isPlainFileName(audioFilename))
        return std::nullopt;
    return QDir(SpeechStorage::referenceProfilesDirectory()).filePath(audioFilename);
}

bool ReferenceVoiceProfileStore::isPlayableAudioFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // A checkout without Git LFS leaves a small text pointer where the audio belongs. The first
    // 128 bytes are enough to spot one; whether the rest decodes is not tested here.
    const QByteArray leading = file.read(128);
    return !leading.isEmpty() && !isGitLFSPointer(leading);
}

// Turns text into an id that is the same on every run, so a demo keeps its identity without being
// stored. Changing the constants, the order of the steps or the text passed in gives the demos new
// ids.
QUuid ReferenceVoiceProfileStore::stableUUID(const QString &text)
{
    quint64 hash = 0x14650FB0739D0383ull;
    for (const char byte : text.toUtf8()) {
        // The cast through quint8 matters where char is signed: byte 0xC3 would otherwise widen to
        // 0xFFFFFFFFFFFFFFC3 and change the upper bits. The multiplication wraps at 64 bits, which
        // is well defined for unsigned values.
        hash ^= quint64(quint8(byte));
        hash *= 0x100000001B3ull;
    }
    auto hex = [hash](int shift, quint64 mask, int digits) {
        return QStringLiteral("%1").arg((hash >> shift) & mask, digits, 16, QChar(u'0')).toUpper();
    };
    // The 64 bits are written out twice to fill 128. A hash of 0x0123456789ABCDEF gives
    // 01234567-89AB-CDEF-0123-456789ABCDEF. Zero padding keeps the groups at full width, which
    // parsing the text needs.
    const QString text36 = hex(32, 0xFFFFFFFFull, 8) + u'-' + hex(16, 0xFFFFull, 4) + u'-' +
                           hex(0, 0xFFFFull, 4) + u'-' + hex(48, 0xFFFFull, 4) + u'-' +
                           hex(0, 0xFFFFFFFFFFFFull, 12);
    return QUuid::fromString(text36);
}

// Keeps letters, marks, digits, "-" and "_", and turns the rest into "_", so neither a slash nor a
// dot is left. " My voice! " becomes "_My_voice__" and, once trimmed, "My_voice".
QString ReferenceVoiceProfileStore::sanitizeFilename(const QString &text)
{
    QString result;
    // Walks whole code points, so a letter outside the 16-bit range is judged once and not as two
    // surrogate halves.
    for (const char32_t scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        // The ranges rely on the order of Qt's Category enum, where the marks run straight into
        // the numbers and the letters stand together.
        const bool keep = scalar == U'-' || scalar == U'_' ||
                          (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                          (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (keep)
            result.append(QString::fromUcs4(&scalar, 1));
        else
            result.append(u'_');
    }
    // Only the ends are trimmed. Text made of nothing but replaced characters comes out empty, so
    // callers must cope with an empty result.
    qsizetype start = 0;
    qsizetype end = result.size();
    while (start < end && result.at(start) == u'_')
        ++start;
    while (end > start && result.at(end - 1) == u'_')
        --end;
    return result.mid(start, end - start);
}

std::optional<QString>
ReferenceVoiceProfileStore::bundledAudioURL(const QString &relativePath) const
{
    if (m_resourceFolder.isEmpty())
        return std::nullopt;
    const QString path = QDir(m_resourceFolder).filePath(relativePath);
    if (isPlayableAudioFile(path))
        return path;
    qCWarning(lcReferenceProfiles).noquote()
        << "Skipping bundled demo audio because the file is missing or invalid:" << relativePath;
    return std::nullopt;
}

// A missing or malformed list gives no demos and no error. One entry that is not an object rejects
// the whole list, while an object lacking a string id, name or file is skipped alone.
std::vector<ReferenceVoiceProfile> ReferenceVoiceProfileStore::bundledDemoProfiles() const
{
    std::vector<ReferenceVoiceProfile> demos;
    QFile file(QDir(m_resourceFolder).filePath(QStringLiteral("VoiceSamples/voices.json")));
    if (m_resourceFolder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return demos;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return demos;
    const QJsonValue voices = document.object().value(QStringLiteral("voices"));
    if (!voices.isArray())
        return demos;
    const QJsonArray entries = voices.toArray();
    if (!std::all_of(entries.begin(), entries.end(),
                     [](const QJsonValue &entry) { return entry.isObject(); }))
        return demos;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QJsonValue id = entry.value(QStringLiteral("id"));
        const QJsonValue name = entry.value(QStringLiteral("name"));
        const QJsonValue fileName = entry.value(QStringLiteral("file"));
        if (!id.isString() || !name.isString() || !fileName.isString())
            continue;
        const QString relative = QStringLiteral("VoiceSamples/") + fileName.toString();
        // A demo whose audio cannot be played is left out here, so it never shows up in the list.
        if (!bundledAudioURL(relative))
            continue;
        ReferenceVoiceProfile profile;
        // The id depends on both the entry's id and its file name, so pointing an entry at another
        // file makes it a new profile.
        profile.id = stableUUID(QStringLiteral("voice-sample:") + id.toString() + u':' +
                                fileName.toString());
        profile.name = name.toString();
        // Stored relative to the resource folder; audioURL joins the two again when the file is
        // needed.
        profile.audioFilename = relative;
        // A fixed date, so that two reads of the same entry give the same profile.
        profile.createdAt = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
        profile.origin = ReferenceVoiceProfile::Origin::bundledDemo;
        const QJsonValue description = entry.value(QStringLiteral("description"));
        profile.notes = description.isString() ? description.toString() : QString();
        profile.preferredLanguages = {SpeechLanguage::englishUS};
        demos.push_back(std::move(profile));
    }
    return demos;
}

// Failures come in two kinds. Text that is no list throws JsonDecodeError, which reloadAndRead
// answers by moving the file aside; a file that cannot be opened throws the store's own error and
// stays in place. Callers that change the list let both pass, so nothing is written over a list
// they could not read.
ReferenceVoiceProfileStore::StoredProfiles ReferenceVoiceProfileStore::readImportedProfiles() const
{
    const QString path = profilesFilePath();
    QFile file(path);
    // No file counts as an empty list, so the first import needs no preparation.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(path, file.errorString());
    const QByteArray data = file.readAll();
    // Entry by entry, so that one entry this version cannot read (damaged, or written by a
    // newer one) never costs the user the others.
    const std::optional<std::vector<QByteArray>> elements =
        splitJsonArrayElements(data, MalformedUtf8::keptInElements);
    if (!elements) {
        // The parser's own words for malformed text, ours for a value that is no list.
        parseJson(data);
        throw JsonDecodeError(JsonDecodeError::TypeMismatch,
                              QStringLiteral("the list of voice samples is not a JSON list"));
    }
    StoredProfiles stored;
    for (const QByteArray &element : *elements) {
        try {
            stored.readable.push_back(fromJson<ReferenceVoiceProfile>(parseJson(element)));
        } catch (const std::exception &) {
            // The exact bytes are kept, not a partly parsed value, so the next save can put the
            // entry back.
            stored.unreadable.push_back(element);
        }
    }
    return stored;
}

// Replaces the whole file, so `stored` must come from readImportedProfiles: an entry absent from
// either of its lists is gone after the save.
void ReferenceVoiceProfileStore::saveImportedProfiles(const StoredProfiles &stored) const
{
    QJsonArray encoded;
    for (const ReferenceVoiceProfile &profile : stored.readable)
        encoded.append(toJson(profile));
    writeFileAtomically(profilesFilePath(), joinJsonArray(encoded, stored.unreadable));
}

// Repeated reloads with the same outcome emit no signal.
void ReferenceVoiceProfileStore::setUnreadableNotice(std::optional<QString> notice)
{
    if (notice == m_unreadableNotice)
        return;
    m_unreadableNotice = std::move(notice);
    emit unreadableNoticeChanged();
}

void ReferenceVoiceProfileStore::reload()
{
    reloadAndRead();
}

// Returns the stored entries only when the file existed and was a list. A missing file, one moved
// aside and one that could not be read all give nothing, though the published profiles and the
// notice are brought up to date in each case.
std::optional<ReferenceVoiceProfileStore::StoredProfiles>
ReferenceVoiceProfileStore::reloadAndRead()
{
    StoredProfiles stored;
    bool readAsList = false;
    try {
        SpeechStorage::ensureDirectories();
        const QString path = profilesFilePath();
        try {
            // Existence is noted separately because readImportedProfiles gives the same empty
            // result for a missing file and for an empty list.
            readAsList = QFileInfo::exists(path);
            stored = readImportedProfiles();
        } catch (const JsonDecodeError &error) {
            // No list at all: moved aside whole, so that the next save starts a new list
            // without writing over anything of it.
            readAsList = false;
            const QString kept = keepUnreadableFileAside(path);
            // The original is removed only once a copy has a name. If either step fails, the
            // rethrow reaches the outer handler, which reports the error and shows the demos
            // alone.
            if (kept.isEmpty() || !QFile::remove(path))
                throw;
            qCWarning(lcReferenceProfiles).noquote()
                << "Failed to reload profiles:" << userFacingDescription(error)
                << "- the file was kept as" << kept;
            // Held in a member because later reloads no longer meet the damaged file, yet must
            // still tell the user where it went.
            m_keptAsidePath = kept;
        }
    } catch (const std::exception &error) {
        qCWarning(lcReferenceProfiles).noquote()
            << "Failed to reload profiles:" << userFacingDescription(error);
        setUnreadableNotice(QStringLiteral("Voice samples in %1 could not be read: %2")
                                .arg(folderForDisplay(), userFacingDescription(error)));
        // The demos alone, in the order of "voices.json"; the unreadable file stays untouched.
        std::vector<ReferenceVoiceProfile> demos = bundledDemoProfiles();
        // Set directly and not through publish, which would sort the demos by name.
        if (demos != m_profiles) {
            m_profiles = std::move(demos);
            emit profilesChanged(m_profiles);
        }
        return std::nullopt;
    }
    const qsizetype unreadable = qsizetype(stored.unreadable.size());
    // The file kept aside is reported first: the list read after it may be sound, and the counts
    // below would then clear the notice.
    if (!m_keptAsidePath.isEmpty())
        setUnreadableNotice(
            QStringLiteral("The list of voice samples in %1 could not be read; it was kept as %2.")
                .arg(folderForDisplay(), QFileInfo(m_keptAsidePath).fileName()));
    else if (unreadable == 1)
        setUnreadableNotice(
            QStringLiteral("1 voice sample in %1 could not be read; it is kept unchanged.")
                .arg(folderForDisplay()));
    else if (unreadable > 1)
        setUnreadableNotice(
            QStringLiteral("%1 voice samples in %2 could not be read; they are kept unchanged.")
                .arg(unreadable)
                .arg(folderForDisplay()));
    else
        setUnreadableNotice(std::nullopt);
    // Copied, because `stored` is returned with the imported entries only and must not take in the
    // demos.
    std::vector<ReferenceVoiceProfile> all = stored.readable;
    for (ReferenceVoiceProfile &demo : bundledDemoProfiles())
        all.push_back(std::move(demo));
    publish(std::move(all));
    // Must follow publish, since it looks for entries without a duration in `m_profiles`.
    scheduleLegacyDurationBackfill();
    if (!readAsList)
        return std::nullopt;
    return stored;
}

// Deletes recordings that no entry names, such as those left when a deletion or an import ended
// halfway. The set of names has to be complete before the first removal, so any doubt about an
// entry ends the method early.
void ReferenceVoiceProfileStore::removeOrphanedAudioFiles(const StoredProfiles &stored,
                                                          const QDateTime &before) const
{
    QSet<QString> named;
    for (const ReferenceVoiceProfile &profile : stored.readable)
        named.insert(profile.audioFilename);
    // An entry that cannot be read may still name a file: its name is taken from its text, and
    // when no name can be told for sure nothing is removed.
    for (const QByteArray &text : stored.unreadable) {
        QJsonValue audioFilename;
        try {
            audioFilename = parseJson(text).toObject().value(QStringLiteral("audioFilename"));
        } catch (const JsonDecodeError &) {
            return;
        }
        // Also catches an entry that is valid JSON but no object: toObject() then gives an empty
        // object and the value is undefined.
        if (!audioFilename.isString())
            return;
        named.insert(audioFilename.toString());
    }
    const QString folder = SpeechStorage::referenceProfilesDirectory();
    // Looks only for the ".wav" ending that importProfile gives its files, so other files in the
    // folder, "profiles.json" among them, are never candidates.
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        // A file goes only if it is a regular one, owned by this user and last changed before the
        // cut-off. The time test spares a recording whose import is still under way and has no
        // entry yet.
        if (!isPlainFileName(name) || named.contains(name) || file.isSymLink() || !file.isFile() ||
            file.ownerId() != ::getuid() ||
            file.fileTime(QFileDevice::FileModificationTime) >= before)
            continue;
        if (QFile::remove(file.filePath()))
            qCInfo(lcReferenceProfiles).noquote()
                << "Removed a voice sample file that no saved voice names:" << name;
    }
}

void ReferenceVoiceProfileStore::publish(std::vector<ReferenceVoiceProfile> profiles)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps samples whose names compare equal, such as "Anna" and "anna", in the
    // order they were read, so they do not swap places between reloads.
    std::stable_sort(profiles.begin(), profiles.end(),
                     [&](const ReferenceVoiceProfile &a, const ReferenceVoiceProfile &b) {
                         return sortsBefore(collator, a, b);
                     });
    // Compared after sorting, so a reload that finds nothing new does not disturb listeners.
    if (profiles == m_profiles)
        return;
    m_profiles = std::move(profiles);
    emit profilesChanged(m_profiles);
}

// What `audioFilename` means depends on the origin: a path below the resource folder for demos, a
// plain name in the samples folder for imports, an absolute path for temporary samples. The result
// is empty when the file is not playable at the time of the call.
std::optional<QString>
ReferenceVoiceProfileStore::audioURL(const ReferenceVoiceProfile &profile) const
{
    std::optional<QString> path;
    switch (profile.origin) {
    case ReferenceVoiceProfile::Origin::bundledDemo:
        if (!m_resourceFolder.isEmpty())
            path = QDir(m_resourceFolder).filePath(profile.audioFilename);
        break;
    case ReferenceVoiceProfile::Origin::imported:
        path = importedFilePath(profile.audioFilename);
        break;
    case ReferenceVoiceProfile::Origin::temporary:
        // A relative path would be looked up in the process's working directory, so it is refused.
        if (QFileInfo(profile.audioFilename).isAbsolute())
            path = profile.audioFilename;
        break;
    }
    if (!path || !isPlayableAudioFile(*path))
        return std::nullopt;
    return path;
}

void ReferenceVoiceProfileStore::updateProfile(const ReferenceVoiceProfile &profile)
{
    if (profile.origin != ReferenceVoiceProfile::Origin::imported)
        return;
    // Starts from the file and not from `m_profiles`, which also holds the demos and knows nothing
    // of the unreadable entries.
    StoredProfiles stored = readImportedProfiles();
    auto entry = std::find_if(stored.readable.begin(), stored.readable.end(),
                              [&](const ReferenceVoiceProfile &p) { return p.id == profile.id; });
    // The sample may have been deleted since the caller got it; saving is skipped so that an edit
    // does not bring it back.
    if (entry == stored.readable.end())
        return;
    *entry = profile;
    saveImportedProfiles(stored);
    reload();
}

void ReferenceVoiceProfileStore::deleteProfile(const ReferenceVoiceProfile &profile)
{
    if (profile.origin != ReferenceVoiceProfile::Origin::imported)
        return;
    StoredProfiles stored = readImportedProfiles();
    std::erase_if(stored.readable,
                  [&](const ReferenceVoiceProfile &p) { return p.id == profile.id; });
    // The list is saved before the audio goes. If the save throws, the sample is still whole; if
    // the removal fails, what remains is a file without an entry, not an entry without its file.
    saveImportedProfiles(stored);
    if (const std::optional<QString> audio = importedFilePath(profile.audioFilename)) {
        QFile file(*audio);
        // exists() follows links and is false for a dangling one, hence the second test. Removing
        // a link takes away the link, not its target. A file already gone is no error.
        if (QFileInfo(*audio).exists() || QFileInfo(*audio).isSymLink()) {
            if (!file.remove())
                throw QuenlaError(kDomain, 2,
                                  QStringLiteral("The voice sample\u2019s audio file couldn\u2019t "
                                                 "be removed: %1")
                                      .arg(file.errorString()),
                                  *audio);
        }
    }
    reload();
}

// Inspects the source, converts it into the samples folder and only then adds the entry. Until the
// entry is saved, each failure or cancellation after the conversion starts removes the new file.
// `request` is taken by value so that it lives in the coroutine's frame across the suspensions.
QCoro::Task<ReferenceVoiceProfile> ReferenceVoiceProfileStore::importProfile(ImportRequest request)
{
    SpeechStorage::ensureDirectories();
    // Checked before the recording is decoded, so a missing transcript is reported without a wait.
    if (isBlank(request.transcript))
        throw QuenlaError(kDomain, kMissingTranscriptCode,
                          QStringLiteral("Enter the exact words spoken in the voice sample "
                                         "before saving it."));
    QPointer<ReferenceVoiceProfileStore> self(this);
    auto inspecting = ReferenceAudioValidator::inspect(request.sourcePath,
                                                       ReferenceAudioValidator::kMaximumFileSize);
    const ReferenceAudioInspection inspection = co_await std::move(inspecting);
    const QString conversionFailed = QStringLiteral(
        "Quenla couldn't convert this recording. Try a clean WAV, MP3, M4A, or FLAC file "
        "containing 3 seconds to 3 minutes 30 seconds of speech.");
    // A longer recording can never be a usable sample; refusing it here, before anything is
    // written, also keeps a tiny file that decodes to hours from filling the disk.
    if (inspection.durationSeconds > kMaximumImportDuration)
        throw QuenlaError(
            kDomain, kConversionFailedCode, conversionFailed,
            QStringLiteral("the recording lasts %1 s").arg(inspection.durationSeconds, 0, 'f', 1));
    // Asked after each of the two waits. Once the second check has passed, a cancellation no
    // longer stops the import.
    auto givenUp = [&request] {
        return request.cancellation && request.cancellation->isCancelled();
    };
    // `self` turns null if the store was destroyed during the wait. The code up to the next wait
    // uses no members, but there would be nothing left to import into.
    if (!self || givenUp())
        throw CancellationError();

    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name =
        request.name.isEmpty() ? QFileInfo(request.sourcePath).completeBaseName() : request.name;
    // The stem is cut so that the file name stays far below the file system's 255 bytes; the
    // sample's name itself stays whole.
    const QString stem = cutToUtf8Bytes(sanitizeFilename(profile.name), kMaximumFileNameStemBytes);
    // The id in front keeps two samples of the same name in separate files. It also covers an
    // empty stem, which gives the id followed by "_.wav".
    profile.audioFilename =
        profile.id.toString(QUuid::WithoutBraces).toUpper() + u'_' + stem + QStringLiteral(".wav");
    profile.transcript = request.transcript;
    profile.createdAt = QDateTime::currentDateTimeUtc();
    profile.origin = ReferenceVoiceProfile::Origin::imported;
    profile.preferredLanguages = request.preferredLanguages;
    profile.traits = request.traits;
    profile.durationSeconds = inspection.durationSeconds;

    const QString destination =
        QDir(SpeechStorage::referenceProfilesDirectory()).filePath(profile.audioFilename);
    try {
        auto converting =
            ReferenceAudioConverter::convertToCanonicalWAV(request.sourcePath, destination);
        co_await std::move(converting);
    } catch (const std::exception &error) {
        // A failed conversion may have written part of the file, which no entry would ever name.
        QFile::remove(destination);
        throw QuenlaError(kDomain, kConversionFailedCode, conversionFailed,
                          userFacingDescription(error));
    }
    // Must come before readImportedProfiles and the other member calls below, because the store
    // may have gone during the conversion.
    if (!self || givenUp()) {
        QFile::remove(destination);
        throw CancellationError();
    }
    // Read, append and save with no suspension in between, so that no other change of the file
    // made meanwhile is lost.
    try {
        StoredProfiles stored = readImportedProfiles();
        stored.readable.push_back(profile);
        saveImportedProfiles(stored);
    } catch (...) {
        // Without its entry the converted file is of no use; the save error itself goes on to the
        // caller unchanged.
        QFile::remove(destination);
        throw;
    }
    reload();
    co_return profile;
}

// The reader used unless the constructor was given another. The work runs in the background, and a
// file that fails the check gives no value in place of an error.
QCoro::Task<std::optional<double>> ReferenceVoiceProfileStore::readDuration(QString path)
{
    auto work = [path = std::move(path)]() -> std::optional<double> {
        try {
            // The size limit is lifted because this measures samples already in the list and does
            // not decide on admitting them.
            return ReferenceAudioValidator::inspectNow(path, std::numeric_limits<qint64>::max())
                .durationSeconds;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    auto measuring = runInBackground(std::move(work));
    co_return co_await std::move(measuring);
}

// Finds imported samples saved without a duration and queues one measuring run for them. Called on
// each successful reload, it usually finds nothing and returns.
void ReferenceVoiceProfileStore::scheduleLegacyDurationBackfill()
{
    std::vector<std::pair<QUuid, QString>> targets;
    for (const ReferenceVoiceProfile &profile : m_profiles) {
        if (profile.origin != ReferenceVoiceProfile::Origin::imported || profile.durationSeconds ||
            m_attemptedDurationBackfills.contains(profile.id))
            continue;
        // Marked before the measuring, whatever its outcome, so a file that cannot be measured is
        // not decoded again on every reload of this store.
        m_attemptedDurationBackfills.insert(profile.id);
        targets.emplace_back(profile.id, profile.audioFilename);
    }
    if (targets.empty())
        return;
    QPointer<ReferenceVoiceProfileStore> self(this);
    // Queued so that the work starts from the event loop, after the constructor or the change that
    // caused the reload has returned. That also leaves the creator time to connect to the signals.
    QMetaObject::invokeMethod(
        this,
        [self, targets = std::move(targets)]() mutable {
            if (self)
                self->backfillLegacyDurations(std::move(targets));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void>
ReferenceVoiceProfileStore::backfillLegacyDurations(std::vector<std::pair<QUuid, QString>> targets)
{
    QPointer<ReferenceVoiceProfileStore> self(this);
    // A copy in the coroutine's frame, so the reader outlives the store if that is destroyed
    // during a call.
    DurationReader reader = m_readDuration;
    // Measure every file first, off the GUI thread...
    std::map<QUuid, double> measured;
    for (const auto &[id, audioFilename] : targets) {
        const std::optional<QString> path = importedFilePath(audioFilename);
        if (!path)
            continue;
        // Stays empty when the reader throws, so one bad file is passed over and the loop goes on
        // to the next.
        std::optional<double> duration;
        try {
            auto measuring = reader(*path);
            duration = co_await std::move(measuring);
        } catch (const std::exception &) {
        }
        // Tested after each wait, because the next round calls a member function. A destroyed
        // store ends the run without a signal.
        if (!self)
            co_return;
        // Zero, negative, infinite and NaN lengths are dropped, leaving the entry without a
        // duration.
        if (duration && *duration > 0 && std::isfinite(*duration))
            measured.emplace(id, *duration);
    }
    // ...then read the file as it is now and patch it by id with no suspension before the save:
    // an import, edit or delete that finished during the measuring stays as it is.
    try {
        StoredProfiles stored = readImportedProfiles();
        bool changed = false;
        for (ReferenceVoiceProfile &profile : stored.readable) {
            // An entry deleted meanwhile is simply not met here, and one that gained a duration
            // keeps it.
            const auto found = measured.find(profile.id);
            if (found == measured.end() || profile.durationSeconds)
                continue;
            profile.durationSeconds = found->second;
            changed = true;
        }
        // No write and no reload when nothing was filled in. The reload passes through the
        // scheduling again, but the ids measured here are already marked as attempted.
        if (changed) {
            saveImportedProfiles(stored);
            reload();
        }
    } catch (const std::exception &error) {
        qCWarning(lcReferenceProfiles).noquote()
            << "Couldn't restore legacy voice sample durations:" << userFacingDescription(error);
    }
    // Emitted even when nothing changed or the save failed, so it means the run is over, not that
    // durations were added. With no targets there is no run and no signal.
    emit durationBackfillFinished();
}

} // namespace quenla
