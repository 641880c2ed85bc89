/*
 * Browses a remote catalogue of voices: it loads the list page by page, fetches tags and avatars,
 * and keeps checked audio samples in a local folder. A page fetch normalizes its filters, claims
 * the one page slot, downloads and decodes the body, and publishes through setters that signal
 * only real changes. Whoever holds the slot owns the loading flag and the error state, so a fetch
 * that lost it ends without touching either. Sample downloads wait for a clearing of the folder
 * started once per run, write to a hidden partial file and rename it only after validation.
 * Coroutines that use members after a wait check first that the service still exists.
 */
#include "voices/community/VoiceExplorerService.h"

#include "domain/SpeechStorage.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundPool.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/LoopbackHost.h"
#include "foundation/NetworkReplyError.h"
#include "foundation/PrivateFolder.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Text.h"
#include "voices/ReferenceAudioValidator.h"
#include "foundation/BoundedTransfer.h"
#include "voices/community/CommunityVoicePage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

#ifndef QUENLA_CATALOGUE_BASE_URL
// Used only when the build defines no address of its own. In catalogueBaseURL() a stored setting
// comes before it.
#define QUENLA_CATALOGUE_BASE_URL ""
#endif

namespace quenla {

namespace {

constexpr qint64 kDiskCacheBytes = 50'000'000;
// Counted in UTF-8 bytes, not characters: an identifier of 50 three-byte characters is 150 bytes,
// so it is over the limit and gets a hashed file name.
constexpr qsizetype kMaximumComponentBytes = 128;

NetworkReplyError badServerResponse()
{
    return NetworkReplyError(QNetworkReply::ProtocolFailure,
                             QStringLiteral("The server returned a bad response."));
}

NetworkReplyError badURL()
{
    return NetworkReplyError(QNetworkReply::ProtocolUnknownError,
                             QStringLiteral("The catalogue address is not valid."));
}

NetworkReplyError responseTooLarge()
{
    return NetworkReplyError(QNetworkReply::UnknownContentError,
                             QStringLiteral("The server's response is too large."));
}

// The whole body of a GET that must answer 200 within `maximumBytes`; throws otherwise.
QCoro::Task<QByteArray> fetchBody(QNetworkAccessManager &session, QUrl url, qint64 maximumBytes,
                                  int idleTimeoutMs, CancellationToken cancel)
{
    // The sink appends to this by reference while the transfer runs. It lives in the coroutine's
    // frame, so it stays valid across the wait.
    QByteArray body;
    auto transfer = boundedGet(
        session, QNetworkRequest(url), maximumBytes, idleTimeoutMs,
        [&body](QByteArrayView chunk) {
            body.append(chunk);
            return true;
        },
        cancel);
    const BoundedTransferResult result = co_await transfer;
    // Cancellation comes before the checks of the result, so that a transfer stopped on request is
    // not reported as a bad answer of the server.
    cancel.throwIfCancelled();
    if (result.outcome == BoundedTransferResult::Outcome::tooLarge)
        throw responseTooLarge();
    // Only 200 will do: another success code, such as 204, throws just as 404 does.
    if (result.status != 200)
        throw badServerResponse();
    co_return body;
}

// Strips every slash at the end, so "/api//" becomes "/api" and "/" becomes empty. Callers can
// then append "/voices" without doubling the slash.
QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// One query item as a standard URL query builder writes it, except that "+" (which servers read as
// a space) and the other reserved characters are escaped too; "," stays plain so that the tag list
// reads "a,b".
QString queryItem(const QString &name, const QString &value)
{
    // For example the name "q" with the value "a+b, c" gives "q=a%2Bb,%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
           QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(",")));
}

// Makes the start of a body fit for a log line. The cut is by bytes, so the text may be shorter
// than 200 characters; bytes that are not UTF-8 give the word "binary" instead.
QString bodyPreview(const QByteArray &body)
{
    const QByteArray head = body.left(200);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoding takes place in this conversion to QString, so hasError() means something only
    // after it.
    const QString text = utf8.decode(head);
    return utf8.hasError() ? QStringLiteral("binary") : text;
}

bool isAllowedInComponent(char32_t codePoint)
{
    return codePoint == U'-' || codePoint == U'_' || isAlphanumeric(codePoint);
}

// Each sample folder's clearing of what a crash left, started once per folder and run; downloads
// into the folder wait for it.
QHash<QString, QFuture<void>> &folderSweeps()
{
    // One table for the whole process, shared by every service. It has no lock, so it must be used
    // from one thread; the sweeps run in the pool but do not touch it.
    static QHash<QString, QFuture<void>> sweeps;
    return sweeps;
}

QString folderKey(const QString &folder)
{
    // Makes different spellings of a path share one sweep: "samples/../samples/" and "samples"
    // give the same key. Symbolic links are not resolved.
    return QDir::cleanPath(QDir(folder).absolutePath());
}

// Removes the file it holds when it goes out of scope, unless released.
class PartialFile {
public:
    explicit PartialFile(QString path)
        : m_path(std::move(path))
    {
    }
    // Also runs when an exception leaves the coroutine that holds the object, which is how a
    // failed download cleans up after itself.
    ~PartialFile()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    // With two holders of one path, the first to go would remove the file under the other.
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;
    const QString &path() const { return m_path; }
    // Forgets the path without touching the file. Call it once the file has been renamed, or when
    // it turns out not to be ours to remove.
    void release() { m_path.clear(); }

private:
    QString m_path;
};

} // namespace

VoiceExplorerError::VoiceExplorerError(int code, QString description)
    : QuenlaError(kDomain, code, std::move(description))
{
}

VoiceExplorerError VoiceExplorerError::audioUnavailableFor(const QString &name)
{
    return VoiceExplorerError(audioUnavailable,
                              name + QStringLiteral(" doesn't have a sample available right now."));
}

VoiceExplorerService::VoiceExplorerService(QString audioStorageDirectory,
                                           QNetworkAccessManager *session, DefaultsStore &defaults,
                                           QObject *parent)
    : QObject(parent)
    , m_audioStorageDirectory(std::move(audioStorageDirectory))
    , m_session(session)
    , m_usesSharedSession(!session)
    , m_defaults(defaults)
{
    // Before any download of this run can have started: what is left now was left by a crash.
    // Off the GUI thread, since the window makes the service while it builds and the folder's
    // reading can wait on the disk.
    const QString key = folderKey(m_audioStorageDirectory);
    // A second service on the same folder must not sweep again: downloads of the first may be
    // under way, and their partial files would be taken for leftovers.
    if (!folderSweeps().contains(key)) {
        // The task copies the folder name and does not use the service, so the service may be
        // destroyed while the sweep is still running.
        folderSweeps().insert(
            key, QtConcurrent::run(&backgroundPool(), [folder = m_audioStorageDirectory] {
                const int removed = sweepHiddenTemporaryFiles(folder, std::chrono::seconds(0));
                if (removed > 0)
                    qCInfo(lcVoiceExplorer) << "Removed" << removed << "partial sample downloads";
            }));
    }
}

VoiceExplorerService::~VoiceExplorerService() = default;

VoiceExplorerService &VoiceExplorerService::shared()
{
    // The application object owns the service and deletes it. The pointer then reads as null, and
    // a later call makes a new service instead of returning a dangling one.
    static QPointer<VoiceExplorerService> instance;
    if (!instance) {
        instance =
            new VoiceExplorerService(SpeechStorage::communityVoicesDirectory(), nullptr,
                                     DefaultsStore::standard(), QCoreApplication::instance());
    }
    return *instance;
}

// The choice was fixed at construction: a session that was passed in is not swapped for the shared
// one, even when its pointer has become null. fetchAvatar() and downloadAudio() refuse to start in
// that case.
QNetworkAccessManager *VoiceExplorerService::resolvedSession() const
{
    return m_usesSharedSession ? &sharedSession() : m_session.data();
}

QNetworkAccessManager &VoiceExplorerService::sharedSession()
{
    static QPointer<QNetworkAccessManager> session;
    if (!session) {
        session = new QNetworkAccessManager(QCoreApplication::instance());
        auto *cache = new QNetworkDiskCache(session);
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        cache->setCacheDirectory(QDir(base).filePath(QStringLiteral("Quenla")));
        cache->setMaximumCacheSize(kDiskCacheBytes);
        // The session takes ownership of the cache here, so both go together when the application
        // deletes the session.
        session->setCache(cache);
    }
    return *session;
}

// Gives the address every request is built on, or nothing when none is usable. A stored setting
// that is blank still wins over the built-in address, and so switches the catalogue off. Query and
// fragment are dropped, and a path of "/api/" becomes "/api".
std::optional<QUrl> VoiceExplorerService::catalogueBaseURL() const
{
    const QString configured = m_defaults.string(kCatalogueBaseURLKey)
                                   .value_or(QString::fromUtf8(QUENLA_CATALOGUE_BASE_URL))
                                   .trimmed();
    if (configured.isEmpty())
        return std::nullopt;
    // Strict mode makes a malformed address invalid instead of repairing it into one the user did
    // not write.
    QUrl url(configured, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Plain http is accepted for a loopback host alone, where the traffic stays on the machine;
    // any other host needs https.
    if (scheme != u"https" && !(scheme == u"http" && isLoopbackHost(url.host())))
        return std::nullopt;
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(withoutTrailingSlashes(url.path(QUrl::FullyEncoded)), QUrl::StrictMode);
    return url;
}

// Brings filters to one form, so that equal requests compare equal: the tags "b", "a", "b" become
// "a", "b", and white space around the query is dropped. fetchVoices() and loadNextPage() rely on
// this to tell whether a request continues the active list.
VoiceExplorerService::Filters VoiceExplorerService::normalized(const QString &query,
                                                               const QStringList &tags,
                                                               const QString &language,
                                                               const QString &sort)
{
    QStringList uniqueTags = tags;
    // QString's operator< compares UTF-16 units; the standard order is by code point.
    std::sort(uniqueTags.begin(), uniqueTags.end(),
              [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    uniqueTags.erase(std::unique(uniqueTags.begin(), uniqueTags.end()), uniqueTags.end());
    return Filters{trimmedWhitespaceAndNewlines(query), uniqueTags, language, sort};
}

std::optional<QUrl> VoiceExplorerService::voiceListURL(int page, const Filters &filters) const
{
    std::optional<QUrl> url = catalogueBaseURL();
    if (!url)
        return std::nullopt;
    // The path is read fully encoded and written back in strict mode, so that escapes already in
    // the base address are neither decoded nor escaped twice.
    url->setPath(url->path(QUrl::FullyEncoded) + QStringLiteral("/voices"), QUrl::StrictMode);
    QStringList items{queryItem(QStringLiteral("page"), QString::number(page)),
                      queryItem(QStringLiteral("limit"), QString::number(kPageSize)),
                      queryItem(QStringLiteral("sort"), filters.sort)};
    // Empty filters are left out rather than sent as empty items. With the tags "a" and "b" alone,
    // the query ends in "&tags=a,b".
    if (!filters.query.isEmpty())
        items.append(queryItem(QStringLiteral("q"), filters.query));
    if (!filters.tags.isEmpty())
        items.append(queryItem(QStringLiteral("tags"), filters.tags.join(u',')));
    if (!filters.language.isEmpty())
        items.append(queryItem(QStringLiteral("language"), filters.language));
    url->setQuery(items.join(u'&'), QUrl::StrictMode);
    if (!url->isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<void> VoiceExplorerService::fetchVoices(int page, QString query, QStringList tags,
                                                    QString language, QString sort,
                                                    CancellationToken caller)
{
    // Must come before the slot is claimed: a request that is already cancelled should not
    // displace a running fetch or clear its list.
    if (caller.isCancelled())
        co_return;
    const Filters filters = normalized(query, tags, language, sort);
    const bool continuesActive = m_activeFilters && *m_activeFilters == filters;
    // A later page makes sense only within the same list. Asking for page 3 with changed filters
    // fetches page 1, and so does asking for page 0.
    const int pageToFetch = continuesActive ? std::max(page, 1) : 1;

    // The caller awaits this fetch, so the service holds only its slot: a newer fetch or reset()
    // cancels it, and its result is published only while it is still the slot's.
    const CancellationToken cancel = m_tasks.claim(Task::pageFetch);
    m_activeFilters = filters;
    if (!continuesActive) {
        setVoices({});
        // Page 0 means that nothing of this list is loaded yet; loadNextPage() does nothing until
        // the first page has set it to 1.
        setCurrentPage(0);
        setTotalVoiceCount(0);
        setHasMorePages(false);
    }
    setLoading(true);
    setErrorMessage(std::nullopt);
    setFailedPage(std::nullopt);

    // The transfer listens to the slot's token, not to the caller's, so the caller's cancellation
    // is passed on for as long as this fetch runs.
    const int callerHook = caller.onCancel([cancel] { cancel.cancel(); });
    auto fetch = runPageFetch(pageToFetch, filters, cancel);
    co_await fetch;
    // Nothing after the wait uses the service, which may be gone by now; the caller's token
    // belongs to this coroutine's own frame.
    caller.removeCallback(callerHook);
}

QCoro::Task<void> VoiceExplorerService::runPageFetch(int page, Filters filters,
                                                     CancellationToken cancel)
{
    // The caller may outlive the service while it awaits this.
    QPointer<VoiceExplorerService> self(this);
    try {
        cancel.throwIfCancelled();
        const std::optional<QUrl> url = voiceListURL(page, filters);
        if (!url)
            throw badURL();
        auto transfer = fetchBody(*resolvedSession(), *url, kMaximumListBodyBytes,
                                  kIdleTimeoutMilliseconds, cancel);
        const QByteArray body = co_await transfer;
        if (!self)
            co_return;
        CommunityVoiceResponse response;
        try {
            response = readCommunityVoicePage(body);
        } catch (const JsonDecodeError &error) {
            qCCritical(lcVoiceExplorer).noquote()
                << QStringLiteral("Decode failed: %1 — response preview: %2")
                       .arg(error.detail(), bodyPreview(body));
            // Rethrown so that the handler below sets the error state, as for any other failure;
            // only the preview of the body has to be logged here, where the body is at hand.
            throw;
        }
        cancel.throwIfCancelled();
        if (!isCurrentFetch(cancel)) {
            finishPageFetch(cancel);
            co_return;
        }
        // Another page than the one asked for would be appended in the wrong place and recorded
        // under the wrong number, so it counts as a failure.
        if (response.page != page)
            throw badServerResponse();

        // Taken before the voices are moved away below. It counts what the server sent, duplicates
        // included, so a page holding only known voices still lets paging go on.
        const qsizetype pageSize = static_cast<qsizetype>(response.voices.size());
        const bool pageBroughtVoices = pageSize > 0;
        if (page > 1) {
            // The loaded pages stay as they are: a page costs its own voices, not the list's.
            if (appendNewVoices(m_voices, std::move(response.voices)))
                emit voicesChanged();
        } else {
            std::vector<CommunityVoice> first;
            // Starts from an empty list, so this only removes duplicates within the first page.
            appendNewVoices(first, std::move(response.voices));
            setVoices(std::move(first));
        }
        setCurrentPage(page);
        setTotalVoiceCount(response.total);
        // Page 2 of 3 leaves more to load, page 3 of 3 does not. An empty page ends the list
        // whatever the total says; otherwise scrolling could go on asking for pages that bring
        // nothing.
        setHasMorePages(page < response.totalPages && pageBroughtVoices);
        setErrorMessage(std::nullopt);
        qCInfo(lcVoiceExplorer).noquote() << QStringLiteral("Fetched %1 voices (page %2/%3)")
                                                 .arg(pageSize)
                                                 .arg(page)
                                                 .arg(response.totalPages);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (dynamic_cast<const CancellationError *>(&error)) {
            qCDebug(lcVoiceExplorer) << "Fetch cancelled (superseded by new request)";
        } else if (!cancel.isCancelled() && isCurrentFetch(cancel) && !isCancellation(error)) {
            qCCritical(lcVoiceExplorer).noquote()
                << QStringLiteral("Failed to fetch voices: %1").arg(userFacingDescription(error));
            setFailedPage(page);
            setErrorMessage(page < 2 ? kFirstPageErrorMessage : kLaterPageErrorMessage);
        }
    }
    if (self)
        finishPageFetch(cancel);
}

// Appends the voices whose identifier is not there yet, the first copy winning, and tells whether
// any were added. With a and b loaded, a page of b, c, c adds only c. The order of both lists is
// kept.
bool VoiceExplorerService::appendNewVoices(std::vector<CommunityVoice> &voices,
                                           std::vector<CommunityVoice> page)
{
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(voices.size() + page.size()));
    for (const CommunityVoice &voice : voices)
        seen.insert(voice.modelId);
    const std::size_t before = voices.size();
    for (CommunityVoice &voice : page) {
        if (seen.contains(voice.modelId))
            continue;
        // Recorded as each voice is added, so that a repeat within the same page is caught too.
        seen.insert(voice.modelId);
        voices.push_back(std::move(voice));
    }
    return voices.size() > before;
}

bool VoiceExplorerService::isCurrentFetch(const CancellationToken &fetch) const
{
    return m_tasks.token(Task::pageFetch) == fetch;
}

void VoiceExplorerService::finishPageFetch(const CancellationToken &fetch)
{
    // A replaced fetch may end after its successor has started; lowering the flag then would show
    // the list as idle while the newer fetch is still running.
    if (!isCurrentFetch(fetch))
        return;
    m_tasks.release(Task::pageFetch, fetch);
    setLoading(false);
}

QCoro::Task<void> VoiceExplorerService::loadNextPage(QString query, QStringList tags,
                                                     QString language, QString sort,
                                                     CancellationToken caller)
{
    const Filters filters = normalized(query, tags, language, sort);
    // Makes the call harmless when it is repeated, as on every scroll to the end: nothing happens
    // while a fetch runs, before the first page is in, after the last one, or when the filters no
    // longer match the list shown.
    if (!m_hasMorePages || m_isLoading || m_currentPage < 1 || !m_activeFilters ||
        !(*m_activeFilters == filters))
        co_return;
    // The filters are passed on as given; fetchVoices() normalizes them again to the same result
    // and so sees the active list continued.
    auto fetch = fetchVoices(m_currentPage + 1, std::move(query), std::move(tags),
                             std::move(language), std::move(sort), std::move(caller));
    co_await fetch;
}

// Works outside the page slot, so reset() and new page fetches do not stop it; only the caller's
// token does. Without a usable catalogue address it ends quietly, with no error message.
QCoro::Task<void> VoiceExplorerService::fetchTags(CancellationToken caller)
{
    QPointer<VoiceExplorerService> self(this);
    setTagsErrorMessage(std::nullopt);
    std::optional<QUrl> url = catalogueBaseURL();
    if (!url)
        co_return;
    url->setPath(url->path(QUrl::FullyEncoded) + QStringLiteral("/voices/tags"), QUrl::StrictMode);
    try {
        auto transfer = fetchBody(*resolvedSession(), *url, kMaximumListBodyBytes,
                                  kIdleTimeoutMilliseconds, caller);
        const QByteArray body = co_await transfer;
        if (!self)
            co_return;
        // Decoded in full before the member is assigned, so a bad answer leaves the earlier tags
        // in place.
        VoiceTagsResponse response = decodeJsonData<VoiceTagsResponse>(body);
        m_availableTags = std::move(response.tags);
        emit availableTagsChanged();
        qCInfo(lcVoiceExplorer).noquote()
            << QStringLiteral("Fetched %1 tags").arg(m_availableTags.size());
    } catch (const std::exception &error) {
        if (!self || isCancellation(error))
            co_return;
        setTagsErrorMessage(kTagsErrorMessage);
        qCCritical(lcVoiceExplorer).noquote()
            << QStringLiteral("Failed to fetch tags: %1").arg(userFacingDescription(error));
    }
}

void VoiceExplorerService::reset()
{
    m_tasks.cancel(Task::pageFetch);
    // With no active filters, loadNextPage() does nothing although more pages are announced below;
    // the next fetchVoices() starts a new list at page 1.
    m_activeFilters.reset();
    setVoices({});
    setCurrentPage(1);
    setHasMorePages(true);
    setErrorMessage(std::nullopt);
    setFailedPage(std::nullopt);
    setTotalVoiceCount(0);
    // Lowered here at once, without waiting for the cancelled fetch to wind down.
    setLoading(false);
}

std::optional<QUrl> VoiceExplorerService::resourceURL(const QUrl &base, const QString &modelID,
                                                      const QString &resource)
{
    // Percent-encoding leaves dots as they are, so "." and ".." would act as steps in the path and
    // lead to another resource. An empty identifier would leave an empty segment.
    if (modelID.isEmpty() || modelID == QLatin1String(".") || modelID == QLatin1String("..") ||
        !base.isValid())
        return std::nullopt;
    // Every byte but ASCII letters, digits and "-._~" is escaped, so the identifier stays one path
    // segment whatever it holds ("a/b" is "a%2Fb").
    QUrl url = base;
    // With the base path "/api", the identifier "a/b" and the resource "audio", this gives
    // "/api/voices/a%2Fb/audio". Strict mode keeps the "%2F" as written.
    url.setPath(withoutTrailingSlashes(base.path(QUrl::FullyEncoded)) + QStringLiteral("/voices/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(modelID)) + u'/' +
                    QString::fromLatin1(QUrl::toPercentEncoding(resource)),
                QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Turns an identifier into a file name that depends on nothing else, so the same voice finds its
// sample again. An identifier that is already a fitting name is used as it is; any other becomes
// "voice-" and the 64 hex digits of its SHA-256.
QString VoiceExplorerService::sanitizedFilenameComponent(const QString &modelID)
{
    QString cleaned;
    cleaned.reserve(modelID.size());
    // Goes by code points, so that a character stored as a surrogate pair is judged once and as a
    // whole.
    for (const uint codePoint : modelID.toUcs4()) {
        const char32_t scalar = codePoint;
        if (isAllowedInComponent(scalar))
            cleaned.append(QString::fromUcs4(&scalar, 1));
        else
            cleaned.append(u'_');
    }
    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    while (begin < end && cleaned.at(begin) == u'_')
        ++begin;
    while (end > begin && cleaned.at(end - 1) == u'_')
        --end;
    cleaned = cleaned.mid(begin, end - begin);
    // The cleaned text serves only for this comparison. "a b" cleans to "a_b", which differs, so
    // it is hashed; returning the cleaned text would give it the same file as the voice named
    // "a_b".
    if (!cleaned.isEmpty() && cleaned == modelID &&
        cleaned.toUtf8().size() <= kMaximumComponentBytes)
        return cleaned;
    const QByteArray digest =
        QCryptographicHash::hash(modelID.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("voice-") + QString::fromLatin1(digest);
}

// Gives a path in the sample folder, whether or not the file exists.
QString VoiceExplorerService::cachedAudioURL(const CommunityVoice &voice) const
{
    return QDir(m_audioStorageDirectory)
        .filePath(sanitizedFilenameComponent(voice.modelId) + QStringLiteral(".mp3"));
}

std::optional<QUrl> VoiceExplorerService::avatarURL(const CommunityVoice &voice) const
{
    if (!voice.hasAvatar())
        return std::nullopt;
    const std::optional<QUrl> base = catalogueBaseURL();
    if (!base)
        return std::nullopt;
    return resourceURL(*base, voice.modelId, QStringLiteral("avatar"));
}

QCoro::Task<QByteArray> VoiceExplorerService::fetchAvatar(CommunityVoice voice,
                                                          CancellationToken token)
{
    token.throwIfCancelled();
    const std::optional<QUrl> url = avatarURL(voice);
    // Held weakly, and null when a session that was passed in has gone; that is reported like a
    // missing address.
    QPointer<QNetworkAccessManager> session = resolvedSession();
    if (!url || !session)
        throw badURL();
    auto transfer = fetchBody(*session, *url, kMaximumAvatarBytes, kIdleTimeoutMilliseconds, token);
    const QByteArray body = co_await transfer;
    co_return body;
}

QCoro::Task<QString> VoiceExplorerService::downloadAudio(CommunityVoice voice,
                                                         CancellationToken token)
{
    // Everything the download needs is copied first: the client may go away while it waits.
    const QString folder = m_audioStorageDirectory;
    const QString destination = cachedAudioURL(voice);
    const std::optional<QUrl> base = catalogueBaseURL();
    QPointer<QNetworkAccessManager> session = resolvedSession();
    const QFuture<void> sweep = folderSweeps().value(folderKey(folder));

    token.throwIfCancelled();
    if (!makePrivateFolder(folder))
        throw AtomicFileError(folder, QStringLiteral("The folder could not be created."));

    // The local copy is tried before hasAudio() and the address are looked at, so a sample already
    // on disk can be used without the catalogue.
    if (QFileInfo::exists(destination)) {
        bool cachedCopyPasses = false;
        try {
            auto check = ReferenceAudioValidator::inspect(destination, kMaximumSampleBytes);
            co_await check;
            cachedCopyPasses = true;
        } catch (const QuenlaError &) {
            // A cached copy that fails the check is downloaded again and replaced.
        }
        // Checked whichever way the inspection ended, so that a cancellation during it does not
        // lead on to a download.
        token.throwIfCancelled();
        if (cachedCopyPasses)
            co_return destination;
    }
    token.throwIfCancelled();
    if (!voice.hasAudio())
        throw VoiceExplorerError::audioUnavailableFor(voice.name);
    const std::optional<QUrl> url =
        base ? resourceURL(*base, voice.modelId, QStringLiteral("audio")) : std::nullopt;
    if (!url)
        throw VoiceExplorerError::audioUnavailableFor(voice.name);
    if (!session)
        throw badURL();

    // What a crash left in the folder is gone before this run writes there: the sweep would take
    // this download's partial file for one.
    if (!sweep.isFinished()) {
        co_await sweep;
        token.throwIfCancelled();
    }
    // The partial file sits hidden beside its destination, so that the last step is one rename on
    // one file system; it is made exclusively and for the user alone, and removed on any failure.
    PartialFile partial(hiddenTemporarySibling(destination));
    QFile file(partial.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        // A file that could not be created exclusively may belong to someone else, so it must not
        // be removed.
        partial.release();
        throw AtomicFileError(destination, reason);
    }
    QNetworkRequest request(*url);
    // Samples go straight to the sample folder; keeping a second copy in the HTTP cache would only
    // push the pages and avatars out of it.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    auto transfer = boundedGet(
        *session, request, kMaximumSampleBytes, kIdleTimeoutMilliseconds,
        [&file](QByteArrayView chunk) {
            // A short write, as on a full disk, returns false and ends the transfer with the
            // outcome sinkFailed.
            return file.write(chunk.data(), chunk.size()) == chunk.size();
        },
        token);
    const BoundedTransferResult result = co_await transfer;
    // The flush and its error text come before close(), which may clear the error. A write that
    // fails only at the flush is reported below like one that failed during the transfer.
    const bool flushed = file.flush();
    const QString writeError = file.errorString();
    file.close();
    token.throwIfCancelled();
    if (result.outcome == BoundedTransferResult::Outcome::tooLarge)
        throw ReferenceAudioValidationError(ReferenceAudioValidationError::Case::tooLarge,
                                            kMaximumSampleBytes);
    if (result.outcome == BoundedTransferResult::Outcome::sinkFailed || !flushed)
        throw AtomicFileError(destination, writeError);
    // Checked before the inspection, so that an error page is reported as a bad response and not
    // as a faulty sample.
    if (result.status != 200)
        throw badServerResponse();

    // Inspected while still under its hidden name, so a file that fails does not reach the name
    // downloadAudio() looks for next time.
    auto check = ReferenceAudioValidator::inspect(partial.path(), kMaximumSampleBytes);
    co_await check;
    token.throwIfCancelled();
    replaceFileAtomically(partial.path(), destination);
    // The partial name no longer exists after the rename. If the rename throws, this line is not
    // reached and the destructor removes the file.
    partial.release();
    qCInfo(lcVoiceExplorer).noquote()
        << QStringLiteral("Downloaded audio for %1 to local storage").arg(voice.modelId);
    co_return destination;
}

void VoiceExplorerService::setVoices(std::vector<CommunityVoice> voices)
{
    // Compares whole lists, which suits replacing them; runPageFetch() appends later pages
    // directly and sends the signal itself.
    if (voices == m_voices)
        return;
    m_voices = std::move(voices);
    emit voicesChanged();
}

void VoiceExplorerService::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    // Stored before the signal, here as in the other setters, so that a connected slot reads the
    // new value.
    m_isLoading = loading;
    emit isLoadingChanged();
}

void VoiceExplorerService::setCurrentPage(int page)
{
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    emit currentPageChanged();
}

void VoiceExplorerService::setHasMorePages(bool more)
{
    if (more == m_hasMorePages)
        return;
    m_hasMorePages = more;
    emit hasMorePagesChanged();
}

void VoiceExplorerService::setTotalVoiceCount(qint64 total)
{
    if (total == m_totalVoiceCount)
        return;
    m_totalVoiceCount = total;
    emit totalVoiceCountChanged();
}

void VoiceExplorerService::setErrorMessage(std::optional<QString> message)
{
    // No message and an empty message are different values; nullopt is the one that means no
    // error.
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

// Set together with the error message, naming the page that failed; a new fetch and reset() clear
// both.
void VoiceExplorerService::setFailedPage(std::optional<int> page)
{
    if (page == m_failedPage)
        return;
    m_failedPage = page;
    emit failedPageChanged();
}

// Kept apart from the page error, so that a failed tag request does not mark the voice list as
// failed.
void VoiceExplorerService::setTagsErrorMessage(std::optional<QString> message)
{
    if (message == m_tagsErrorMessage)
        return;
    m_tagsErrorMessage = std::move(message);
    emit tagsErrorMessageChanged();
}

} // namespace quenla
