#include "audio/HistoryService.h"

#include "audio/AudioErrors.h"
#include "audio/AudioExportService.h"
#include "audio/HistoryIndexReader.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundPool.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Uuid.h"
#include "reporting/AppInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QPointer>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include <qcoro/qcorofuture.h>

namespace quenla {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *quenla = dynamic_cast<const QuenlaError *>(&error)) {
        if (!quenla->detail().isEmpty() && quenla->detail() != quenla->description())
            return QStringLiteral("%1 (%2)").arg(quenla->description(), quenla->detail());
        return quenla->description();
    }
    return QString::fromUtf8(error.what());
}

void persistRecordFiles(const std::vector<float> &samples, int sampleRate,
                        const GenerationSidecarURLs &urls, const QByteArray &textData,
                        const QByteArray &metadataData)
{
    const QString folder = QFileInfo(urls.audio).absolutePath();
    if (!makePrivateFolder(folder))
        throw AudioFileError(folder, QStringLiteral("The folder could not be created."));
    try {
        AudioExportService::writeWAV(samples, sampleRate, urls.audio);
        writeFileAtomically(urls.text, textData);
        writeFileAtomically(urls.metadata, metadataData);
    } catch (...) {
        QFile::remove(urls.audio);
        QFile::remove(urls.text);
        QFile::remove(urls.metadata);
        throw;
    }
}

bool newerFirst(const GenerationRecord &a, const GenerationRecord &b)
{
    return a.createdAt > b.createdAt;
}

// The list newest first with `record` in it, as a stable sort of the list with the record at its
// end would give. A list already in that order (every list once a recording was added) takes it
// in one pass instead of being sorted again: the history grows by one with every generation.
std::vector<GenerationRecord> withRecordAdded(const std::vector<GenerationRecord> &records,
                                              const GenerationRecord &record)
{
    std::vector<GenerationRecord> updated;
    updated.reserve(records.size() + 1);
    if (!std::is_sorted(records.begin(), records.end(), newerFirst)) {
        updated = records;
        updated.push_back(record);
        std::stable_sort(updated.begin(), updated.end(), newerFirst);
        return updated;
    }
    const auto at = std::upper_bound(records.begin(), records.end(), record, newerFirst);
    updated.insert(updated.end(), records.begin(), at);
    updated.push_back(record);
    updated.insert(updated.end(), at, records.end());
    return updated;
}

} // namespace

HistoryService::HistoryService(std::optional<int> maxRecords, std::optional<qint64> maxStorageBytes,
                               std::optional<QString> historyDirectory, QObject *parent)
    : QObject(parent)
    , m_maxRecords(maxRecords ? std::optional<int>(std::max(0, *maxRecords)) : std::nullopt)
    , m_maxStorageBytes(maxStorageBytes)
    , m_historyDirectoryOverride(std::move(historyDirectory))
{
    finishLoadingNow();
}

HistoryService::HistoryService(DeferredLoad, std::optional<QString> historyDirectory,
                               QObject *parent)
    : QObject(parent)
    , m_historyDirectoryOverride(std::move(historyDirectory))
{
}

HistoryService::~HistoryService() = default;

QString HistoryService::historyDirectory() const
{
    if (m_historyDirectoryOverride)
        return *m_historyDirectoryOverride;
    return QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("History"));
}

QString HistoryService::audioURL(const GenerationRecord &record) const
{
    return QDir(historyDirectory()).filePath(record.audioFilename);
}

QString HistoryService::makeAudioFilename(const QDateTime &createdAt, const QUuid &id)
{
    const QString stamp = createdAt.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return QStringLiteral("quenla_%1_%2.wav").arg(stamp, uuidText(id).left(8).toLower());
}

QCoro::Task<std::optional<GenerationRecord>>
HistoryService::addRecord(SpeechGenerationRequest request, SpeechGenerationResult result,
                          double generationTimeSeconds)
{
    auto samples = std::make_shared<const std::vector<float>>(std::move(result.samples));
    auto adding =
        addRecord(std::move(request), std::move(result), std::move(samples), generationTimeSeconds);
    co_return co_await adding;
}

QCoro::Task<std::optional<GenerationRecord>>
HistoryService::addRecord(SpeechGenerationRequest request, SpeechGenerationResult result,
                          std::shared_ptr<const std::vector<float>> samples,
                          double generationTimeSeconds)
{
    setLastPersistenceError(std::nullopt);
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.audioFilename = makeAudioFilename(record.createdAt, record.id);
    record.text = request.text;
    record.modelID = result.modelID;
    record.modelName = result.modelName;
    record.voiceLabel = result.voiceLabel;
    record.referenceProfileID = result.referenceProfileID;
    record.voiceID = request.voiceID.value_or(QStringLiteral("reference-profile"));
    record.request = request;
    record.durationSeconds = double(samples->size()) / double(result.sampleRate);
    record.generationTimeSeconds = generationTimeSeconds;
    record.sampleRate = result.sampleRate;
    record.omittedSentences = result.omittedSentences;

    const GenerationSidecarURLs urls(historyDirectory(), record.audioFilename);
    QByteArray metadataData;
    try {
        const GenerationSidecarMetadata metadata(record, QFileInfo(urls.text).fileName());
        metadataData = serializeJson(toJson(metadata), JsonFormat::Pretty);
    } catch (const std::exception &error) {
        reportPersistenceError(QStringLiteral("Generation files could not be saved to history"),
                               describe(error));
        co_return std::nullopt;
    }
    const QByteArray textData = record.text.toUtf8();

    QPointer<HistoryService> self(this);
    m_pendingAddIds.insert(record.id);
    const int rate = result.sampleRate;
    // Named before the co_await: GCC 12 destroys a capturing temporary there twice.
    auto persist = [samples, rate, urls, textData, metadataData] {
        persistRecordFiles(*samples, rate, urls, textData, metadataData);
    };
    std::optional<QString> failure;
    try {
        co_await runInBackground(std::move(persist));
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    // Let go of the audio now: the caller resumes before this frame (which holds the
    // parameters) is destroyed, and may well load the recording's file meanwhile.
    samples.reset();
    if (!self)
        co_return std::nullopt;
    if (failure) {
        m_pendingAddIds.remove(record.id);
        reportPersistenceError(QStringLiteral("Generation files could not be saved to history"),
                               *failure);
        co_return std::nullopt;
    }
    // The index written below must hold the whole history, so a recording made while the folder
    // is still being read waits for it (and stays pending, so the launch pass does not list its
    // files a second time).
    if (m_loadState != LoadState::loaded) {
        load();
        auto reading = qCoro(m_loading).waitForFinished();
        co_await reading;
        if (!self)
            co_return std::nullopt;
        finishLoadingNow();
    }
    m_pendingAddIds.remove(record.id);

    setRecords(withRecordAdded(records(), record));
    if (!saveHistory()) {
        std::vector<GenerationRecord> reverted = records();
        std::erase_if(reverted, [&](const GenerationRecord &r) { return r.id == record.id; });
        setRecords(std::move(reverted));
        removeFiles(record);
        co_return std::nullopt;
    }
    enforceStorageLimits();
    qCInfo(lcHistory) << "Added generation to history:" << uuidText(record.id);
    co_return record;
}

bool HistoryService::saveHistory()
{
    const QString folder = historyDirectory();
    const QString indexPath = QDir(folder).filePath(QStringLiteral("history.json"));
    try {
        if (!makePrivateFolder(folder))
            throw AudioFileError(folder, QStringLiteral("The folder could not be created."));
        if (m_indexNeedsKeepingAside && QFileInfo::exists(indexPath)) {
            if (keepUnreadableFileAside(indexPath).isEmpty())
                throw AudioFileError(
                    indexPath, QStringLiteral("The unreadable index could not be kept aside."));
        }
        const EncodedArray index = m_indexWriter.encode(records(), m_unreadableEntries);
        writeFileAtomically(indexPath, index.pieces());
        m_indexNeedsKeepingAside = false;
    } catch (const std::exception &error) {
        reportPersistenceError(QStringLiteral("History changes could not be saved"),
                               describe(error));
        return false;
    }
    setLastPersistenceError(std::nullopt);
    return true;
}

namespace {

// The names in `folder`, read straight from the directory: no per-entry lookups, which a folder
// of tens of thousands of files would make slow.
QSet<QString> folderEntryNames(const QString &folder)
{
    QSet<QString> names;
    DIR *directory = opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return names;
    while (const dirent *entry = readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.insert(name);
    }
    closedir(directory);
    return names;
}

} // namespace

// What reading the History folder found. Made on the pool when the load is deferred, so it holds
// no reference to the store; the store adopts it on the GUI thread.
struct HistoryFolderRead {
    std::vector<GenerationRecord> records;
    // Index entries that could not be read, as they stood.
    std::vector<QByteArray> unreadableEntries;
    // The index exists but could not be read at all.
    bool indexUnreadable = false;
    // Each: the message and the reason, reported in this order once adopted.
    std::vector<std::pair<QString, QString>> problems;
};

namespace {

void writeRecordSidecars(const QString &folder, const GenerationRecord &record)
{
    const GenerationSidecarURLs urls(folder, record.audioFilename);
    writeFileAtomically(urls.text, record.text.toUtf8());
    const GenerationSidecarMetadata metadata(record, QFileInfo(urls.text).fileName());
    writeFileAtomically(urls.metadata, serializeJson(toJson(metadata), JsonFormat::Pretty));
}

// Rewrites the text and metadata files a listed recording lacks. `presentNames`: the entries of
// the folder as listed at load.
void backfillMissingSidecars(const QString &folder, const QSet<QString> &presentNames,
                             HistoryFolderRead &read)
{
    // One name is made per recording and its ending changed in place: a long history would
    // otherwise cost three new strings per recording.
    QString name;
    for (const GenerationRecord &record : read.records) {
        const qsizetype dot = record.audioFilename.lastIndexOf(QLatin1Char('.'));
        const qsizetype base = dot > 0 ? dot : record.audioFilename.size();
        name.truncate(0);
        name.append(QStringView(record.audioFilename).left(base));
        name.append(QLatin1StringView(".txt"));
        const bool hasText = presentNames.contains(name);
        name.truncate(base);
        name.append(QLatin1StringView(".json"));
        if (hasText && presentNames.contains(name))
            continue;
        try {
            writeRecordSidecars(folder, record);
        } catch (const std::exception &error) {
            read.problems.emplace_back(
                QStringLiteral("Some history metadata could not be repaired"), describe(error));
        }
    }
}

// Safe on any thread: touches nothing but `folder`.
HistoryFolderRead readHistoryFolder(const QString &folder)
{
    HistoryFolderRead read;
    const QString indexPath = QDir(folder).filePath(QStringLiteral("history.json"));
    if (!QFileInfo::exists(indexPath))
        return read;
    // The folder is listed while the index is read and parsed.
    QFuture<QSet<QString>> listing =
        QtConcurrent::run(&backgroundPool(), [folder] { return folderEntryNames(folder); });
    std::vector<HistoryIndexEntry> entries;
    try {
        QFile file(indexPath);
        if (!file.open(QIODevice::ReadOnly))
            throw AudioFileError(indexPath, file.errorString(), AudioFileError::Read);
        entries = readHistoryIndex(file.readAll());
    } catch (const std::exception &error) {
        listing.waitForFinished();
        read.indexUnreadable = true;
        read.problems.emplace_back(QStringLiteral("History could not be loaded"), describe(error));
        return read;
    }

    // Every decoded name is a plain file name in the folder, so one listing of the folder answers
    // for all of them (a long history would otherwise cost several file lookups per recording).
    const QSet<QString> names = listing.result();
    read.records.reserve(entries.size());
    QStringList problems;
    for (HistoryIndexEntry &entry : entries) {
        if (entry.record) {
            if (names.contains(entry.record->audioFilename))
                read.records.push_back(std::move(*entry.record));
            continue;
        }
        read.unreadableEntries.push_back(std::move(entry.text));
        problems.append(describe(*entry.problem));
    }
    if (!problems.isEmpty()) {
        read.problems.emplace_back(
            QStringLiteral("History could not be loaded"),
            (problems.size() == 1
                 ? QStringLiteral("1 entry could not be read and was kept unchanged: ")
                 : QStringLiteral("%1 entries could not be read and were kept unchanged: ")
                       .arg(problems.size())) +
                problems.first());
    }
    backfillMissingSidecars(folder, names, read);
    return read;
}

} // namespace

void HistoryService::load()
{
    if (m_loadState != LoadState::notStarted)
        return;
    m_loadState = LoadState::loading;
    const QString folder = historyDirectory();
    m_loading = QtConcurrent::run(&backgroundPool(), [folder] {
        return std::make_shared<HistoryFolderRead>(readHistoryFolder(folder));
    });
    m_tasks.start(Slot::loading,
                  [this](CancellationToken token) { return awaitLoading(m_loading, token); });
}

QCoro::Task<void> HistoryService::awaitLoading(QFuture<std::shared_ptr<HistoryFolderRead>> loading,
                                               CancellationToken token)
{
    auto reading = qCoro(loading).waitForFinished();
    const std::shared_ptr<HistoryFolderRead> read = co_await reading;
    // A deletion may have needed the list first and adopted this read already.
    if (!token.isCancelled() && m_loadState == LoadState::loading)
        adoptFolderRead(std::move(*read));
}

void HistoryService::finishLoadingNow()
{
    if (m_loadState == LoadState::loaded)
        return;
    if (m_loadState == LoadState::notStarted) {
        m_loadState = LoadState::loading;
        adoptFolderRead(readHistoryFolder(historyDirectory()));
        return;
    }
    // Qt runs a read that the pool has not started yet on this thread instead of waiting.
    adoptFolderRead(std::move(*m_loading.result()));
}

void HistoryService::adoptFolderRead(HistoryFolderRead read)
{
    m_loadState = LoadState::loaded;
    m_loading = {};
    m_unreadableEntries = std::move(read.unreadableEntries);
    m_indexNeedsKeepingAside = read.indexUnreadable;
    // The failures first, so that whoever redraws on the new list also sees why it is short.
    for (const auto &[message, reason] : read.problems)
        reportPersistenceError(message, reason);
    // Nothing joins the list before the folder is read: an added recording waits for it.
    setRecords(std::move(read.records));
    startLaunchRecovery();
}

void HistoryService::enforceStorageLimits()
{
    if (m_maxRecords) {
        while (records().size() > size_t(*m_maxRecords)) {
            if (!deleteRecords({records().back().id}))
                return;
        }
    }
    if (m_maxStorageBytes) {
        qint64 total = 0;
        for (const GenerationRecord &record : records()) {
            const QFileInfo info(audioURL(record));
            if (info.exists())
                total += info.size();
        }
        while (total > *m_maxStorageBytes && !records().empty()) {
            const GenerationRecord oldest = records().back();
            const QFileInfo info(audioURL(oldest));
            if (info.exists())
                total -= info.size();
            if (!deleteRecords({oldest.id}))
                return;
        }
    }
}

bool HistoryService::deleteRecords(const QSet<QUuid> &ids)
{
    finishLoadingNow();
    std::vector<GenerationRecord> removed;
    std::vector<GenerationRecord> kept;
    for (const GenerationRecord &record : records())
        (ids.contains(record.id) ? removed : kept).push_back(record);
    if (removed.empty())
        return true;
    std::vector<GenerationRecord> remembered = records();
    setRecords(std::move(kept));
    if (!saveHistory()) {
        setRecords(std::move(remembered));
        return false;
    }
    for (const GenerationRecord &record : removed)
        removeFiles(record);
    return true;
}

bool HistoryService::clearSpeechHistory()
{
    finishLoadingNow();
    QSet<QUuid> ids;
    for (const GenerationRecord &record : records()) {
        if (record.isGeneralSpeech())
            ids.insert(record.id);
    }
    return deleteRecords(ids);
}

void HistoryService::removeFiles(const GenerationRecord &record)
{
    if (!isPlainHistoryFilename(record.audioFilename))
        return;
    const GenerationSidecarURLs urls(historyDirectory(), record.audioFilename);
    for (const QString &path : {urls.audio, urls.text, urls.metadata}) {
        QFile file(path);
        if (file.exists() && !file.remove())
            reportPersistenceError(QStringLiteral("A history file could not be removed"),
                                   file.errorString());
    }
}

QCoro::Task<std::vector<float>> HistoryService::loadAudioAsync(const GenerationRecord &record) const
{
    const QString path = audioURL(record);
    auto load = [path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AudioFileError(path, file.errorString(), AudioFileError::Read);
        const qint64 size = file.size();
        if (size > 0) {
            if (uchar *mapped = file.map(0, size)) {
                auto samples = extractSamplesFromWAV(
                    QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size));
                file.unmap(mapped);
                return samples;
            }
        }
        return extractSamplesFromWAV(file.readAll());
    };
    co_return co_await runInBackground(std::move(load));
}

std::vector<float> HistoryService::extractSamplesFromWAV(const QByteArray &data)
{
    if (data.size() <= 44)
        throw AudioDecodeError(QStringLiteral("the file holds no samples"));
    const qsizetype count = (data.size() - 44) / 2;
    std::vector<float> samples(static_cast<size_t>(count));
    const char *bytes = data.constData() + 44;
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] = float(qFromLittleEndian<int16_t>(bytes + 2 * i)) / 32767.0f;
    return samples;
}

void HistoryService::reportPersistenceError(const QString &message, const QString &reason)
{
    const QString text = message + QStringLiteral(". ") + reason;
    qCCritical(lcHistory).noquote() << text;
    setLastPersistenceError(text);
}

void HistoryService::setLastPersistenceError(std::optional<QString> text)
{
    if (text != m_lastPersistenceError) {
        m_lastPersistenceError = std::move(text);
        emit lastPersistenceErrorChanged();
    }
}

void HistoryService::setRecords(std::vector<GenerationRecord> records)
{
    m_records = std::make_shared<const std::vector<GenerationRecord>>(std::move(records));
    emit recordsChanged();
}

namespace {

// Whether `path` is a whole WAV in the system's own layout at `sampleRate`: the sizes in its
// header agree with the file's length, which a file cut short never has.
bool isCompleteHistoryWAV(const QString &path, int sampleRate)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray header = file.read(44);
    if (size < 44 || header.size() != 44)
        return false;
    const char *bytes = header.constData();
    auto tagAt = [&](int offset, const char *tag) {
        return std::memcmp(bytes + offset, tag, 4) == 0;
    };
    if (!tagAt(0, "RIFF") || !tagAt(8, "WAVE") || !tagAt(12, "fmt ") || !tagAt(36, "data"))
        return false;
    return qFromLittleEndian<quint32>(bytes + 4) == quint64(size - 8) &&
           qFromLittleEndian<quint32>(bytes + 40) == quint64(size - 44) &&
           qFromLittleEndian<quint32>(bytes + 24) == quint32(sampleRate);
}

struct LaunchScan {
    QString folder;
    // What the index lists, handed over as it stands: the sets of a long history are built on
    // the pool, not on the window's thread.
    std::shared_ptr<const std::vector<GenerationRecord>> listed;
    QSet<QUuid> knownIds;
    QSet<QString> knownNames;
    std::vector<QByteArray> unreadableEntries;
    bool recover = true;
};

GenerationRecord recordFromSidecar(const GenerationSidecarMetadata &metadata)
{
    GenerationRecord record;
    record.id = metadata.id;
    record.text = metadata.text;
    record.modelID = metadata.modelID;
    record.modelName = metadata.modelName;
    record.voiceID = metadata.voiceID;
    record.voiceLabel = metadata.voiceLabel;
    record.referenceProfileID = metadata.referenceProfileID;
    record.request = metadata.request;
    record.createdAt = metadata.createdAt;
    record.durationSeconds = metadata.durationSeconds;
    record.generationTimeSeconds = metadata.generationTimeSeconds;
    record.sampleRate = metadata.sampleRate;
    record.audioFilename = metadata.audioFilename;
    record.omittedSentences = metadata.omittedSentences;
    return record;
}

// The mode repair of the folder's files, one look at each of them, is done once for each folder
// and version of the program: what the studio writes is private from the start, so only files an
// earlier version or another program left need it. The marker names the folder by its device and
// inode, so that a folder copied or moved into its place is repaired again.
void makeHistoryFilesPrivateOnce(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return;
    const QByteArray stamp = QByteArray::number(quint64(info.st_dev)) + ' ' +
                             QByteArray::number(quint64(info.st_ino)) + ' ' +
                             AppInfo::buildVersion().toUtf8();
    const QString marker = QDir(folder).filePath(QStringLiteral(".files-private"));
    QFile file(marker);
    if (file.open(QIODevice::ReadOnly) && file.read(256) == stamp)
        return;
    file.close();
    makeFilesPrivate(folder);
    try {
        writeFileAtomically(marker, stamp);
    } catch (const std::exception &) {
        // The repair runs again at the next launch.
    }
}

// Runs on the pool: the stale temporary files go, the folder and its files are made private,
// and every complete recording whose id the index lacks is read back from its sidecar.
std::vector<GenerationRecord> scanHistoryFolder(LaunchScan scan)
{
    std::vector<GenerationRecord> recovered;
    if (!QFileInfo(scan.folder).isDir())
        return recovered;
    sweepHiddenTemporaryFiles(scan.folder);
    makePrivateFolder(scan.folder);
    makeHistoryFilesPrivateOnce(scan.folder);
    if (!scan.recover)
        return recovered;
    scan.knownIds.reserve(qsizetype(scan.listed->size()));
    scan.knownNames.reserve(qsizetype(scan.listed->size()));
    for (const GenerationRecord &record : *scan.listed) {
        scan.knownIds.insert(record.id);
        scan.knownNames.insert(record.audioFilename);
    }

    // An entry the index holds but cannot read still owns its id.
    for (const QByteArray &entry : scan.unreadableEntries) {
        try {
            const QJsonValue id = parseJson(entry).toObject().value(QStringLiteral("id"));
            if (auto uuid = parseUuid(id.toString()))
                scan.knownIds.insert(*uuid);
        } catch (const std::exception &) {
        }
    }
    const QSet<QString> names = folderEntryNames(scan.folder);
    const QDir folder(scan.folder);
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".json")) || name.startsWith(QLatin1Char('.')) ||
            name == QLatin1String("history.json"))
            continue;
        const QString audioName = name.chopped(5) + QStringLiteral(".wav");
        if (!names.contains(audioName) || scan.knownNames.contains(audioName))
            continue;
        GenerationSidecarMetadata metadata;
        try {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            metadata = fromJson<GenerationSidecarMetadata>(parseJson(file.readAll()));
        } catch (const std::exception &) {
            continue;
        }
        if (metadata.audioFilename != audioName || scan.knownIds.contains(metadata.id) ||
            !isCompleteHistoryWAV(folder.filePath(audioName), metadata.sampleRate))
            continue;
        GenerationRecord record = recordFromSidecar(metadata);
        const GenerationSidecarURLs urls(scan.folder, record.audioFilename);
        if (!QFileInfo::exists(urls.text)) {
            try {
                writeFileAtomically(urls.text, record.text.toUtf8());
            } catch (const std::exception &) {
                // The recording is still listed; the next load repairs its text file.
            }
        }
        scan.knownIds.insert(record.id);
        recovered.push_back(std::move(record));
    }
    return recovered;
}

} // namespace

void HistoryService::startLaunchRecovery()
{
    LaunchScan scan;
    scan.folder = historyDirectory();
    scan.listed = m_records;
    scan.unreadableEntries = m_unreadableEntries;
    // An index that could not be read at all lists nothing; rebuilding it from the sidecars would
    // hide that failure, so only the sweep runs then.
    scan.recover = !m_indexNeedsKeepingAside;
    QCoro::Task<std::vector<GenerationRecord>> scanning = runInBackground(
        [scan = std::move(scan)]() mutable { return scanHistoryFolder(std::move(scan)); });
    m_tasks.start(Slot::recovery, [&](CancellationToken token) {
        return awaitLaunchRecovery(std::move(scanning), token);
    });
}

QCoro::Task<void>
HistoryService::awaitLaunchRecovery(QCoro::Task<std::vector<GenerationRecord>> scanning,
                                    CancellationToken token)
{
    std::vector<GenerationRecord> recovered;
    try {
        recovered = co_await std::move(scanning);
    } catch (const std::exception &error) {
        // The sweep is a repair at launch: a folder that cannot be read leaves the list as loaded.
        qCWarning(lcHistory) << "History folder scan failed:" << error.what();
        co_return;
    }
    if (!token.isCancelled())
        finishLaunchRecovery(std::move(recovered));
}

void HistoryService::finishLaunchRecovery(std::vector<GenerationRecord> recovered)
{
    // The list may have changed while the folder was read: what is listed now, being added now
    // or gone from the folder meanwhile is left out. Most launches find nothing to recover, and
    // a long list is then not looked through.
    if (!recovered.empty()) {
        QSet<QUuid> ids = m_pendingAddIds;
        QSet<QString> names;
        for (const GenerationRecord &record : records()) {
            ids.insert(record.id);
            names.insert(record.audioFilename);
        }
        std::erase_if(recovered, [&](const GenerationRecord &record) {
            return ids.contains(record.id) || names.contains(record.audioFilename) ||
                   !QFileInfo::exists(audioURL(record));
        });
    }
    if (!recovered.empty()) {
        std::vector<GenerationRecord> remembered = records();
        std::vector<GenerationRecord> updated = records();
        updated.insert(updated.end(), recovered.begin(), recovered.end());
        std::stable_sort(updated.begin(), updated.end(), newerFirst);
        setRecords(std::move(updated));
        if (saveHistory())
            qCInfo(lcHistory) << "Listed" << recovered.size()
                              << "complete recordings that the index lacked";
        else
            setRecords(std::move(remembered));
    }
    m_launchRecoveryFinished = true;
    emit launchRecoveryDone();
}

} // namespace quenla
