#pragma once

#include "foundation/CancellationToken.h"
#include "foundation/QuenlaError.h"
#include "foundation/TaskScope.h"
#include "voices/community/CommunityVoice.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;

// A voice whose sample cannot be had: no sample in the catalogue, or an identifier that names no
// address. Its description is "<name> doesn't have a sample available right now.".
class VoiceExplorerError : public QuenlaError {
public:
    static inline const QString kDomain = QStringLiteral("VoiceExplorerError");
    enum Code { audioUnavailable = 1 };

    static VoiceExplorerError audioUnavailableFor(const QString &name);

private:
    VoiceExplorerError(int code, QString description);
};

// The client of the community voice catalogue: pages of voices for a set of filters, the tag list,
// and the download and cache of voice samples. Lives on the GUI thread; the views read its state
// and follow the change signals (each is emitted only when its value changed; availableTags on
// every successful tag fetch).
//
// Every instance keeps its own list and paging state; all of them share one network session (with
// its disk cache) and, by default, one sample folder.
class VoiceExplorerService : public QObject {
    Q_OBJECT

public:
    static constexpr int kPageSize = 50;
    // Longest wait for further data of a request.
    static constexpr int kIdleTimeoutMilliseconds = 15'000;
    // A page or a tag list beyond this is a failed fetch, not an ever-growing buffer.
    static constexpr qint64 kMaximumListBodyBytes = 8 * 1024 * 1024;
    static constexpr qint64 kMaximumAvatarBytes = 2 * 1024 * 1024;
    // The same limit as every voice sample: 32 MiB.
    static constexpr qint64 kMaximumSampleBytes = 33'554'432;

    // The defaults key that holds the catalogue's base address (a policy file can force it).
    static inline const QString kCatalogueBaseURLKey =
        QStringLiteral("com.quenla.catalogueBaseURL");
    static inline const QString kFirstPageErrorMessage =
        QStringLiteral("Couldn't load voices. Check your connection and try again.");
    static inline const QString kLaterPageErrorMessage =
        QStringLiteral("Couldn't load more voices. Your loaded results are still available.");
    static inline const QString kTagsErrorMessage =
        QStringLiteral("Tag filters couldn't be loaded. Search and language filters still work.");

    // `session` null: the process-wide session (sharedSession()). `defaults` hold the
    // catalogue's address. Starts nothing; the first instance made in a run removes the partial
    // downloads a crash left in the sample folder.
    VoiceExplorerService(QString audioStorageDirectory, QNetworkAccessManager *session,
                         DefaultsStore &defaults, QObject *parent = nullptr);
    ~VoiceExplorerService() override;

    // The instance on the community voices folder that the picker, composer, preview player and
    // window share; made on first use.
    static VoiceExplorerService &shared();
    // One QNetworkAccessManager for every instance, with a 50 MB disk cache under
    // $XDG_CACHE_HOME/Quenla.
    static QNetworkAccessManager &sharedSession();

    const std::vector<CommunityVoice> &voices() const { return m_voices; }
    const std::vector<VoiceTag> &availableTags() const { return m_availableTags; }
    bool isLoading() const { return m_isLoading; }
    // Last page applied; 0 after a change of filters until a page of the new filters arrives.
    int currentPage() const { return m_currentPage; }
    bool hasMorePages() const { return m_hasMorePages; }
    qint64 totalVoiceCount() const { return m_totalVoiceCount; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The page of the last failed fetch, for a Retry of that page.
    std::optional<int> failedPage() const { return m_failedPage; }
    const std::optional<QString> &tagsErrorMessage() const { return m_tagsErrorMessage; }
    const QString &audioStorageDirectory() const { return m_audioStorageDirectory; }
    QNetworkAccessManager &session() const { return *resolvedSession(); }

    // The configured base address, or nothing when it is unset, unparsable, or plain http to a host
    // other than the loopback (nothing is then requested).
    std::optional<QUrl> catalogueBaseURL() const;

    // Fetches one page for the filters, superseding any running page fetch, and returns when that
    // fetch has ended. New filters always fetch page 1 and clear the list first. Cancelling
    // `caller` cancels the fetch (no error is shown). The outcome is the observable state.
    QCoro::Task<void> fetchVoices(int page, QString query, QStringList tags, QString language,
                                  QString sort, CancellationToken caller = {});
    // The page after currentPage() when the filters are the active ones, more pages exist and
    // nothing is loading; otherwise nothing.
    QCoro::Task<void> loadNextPage(QString query, QStringList tags, QString language, QString sort,
                                   CancellationToken caller = {});
    // The tag list into availableTags(); cancelling `caller` ends it without a message.
    QCoro::Task<void> fetchTags(CancellationToken caller = {});
    // Cancels the running page fetch and returns the paging state to its initial values (the tags
    // stay).
    void reset();

    // The local path of the voice's sample, downloading it only when no cached copy passes the
    // reference-audio check. Throws VoiceExplorerError, NetworkReplyError (transport, status other
    // than 200), ReferenceAudioValidationError (too large: "The selected voice sample is larger
    // than 32MB.", unreadable), CancellationError, or a file error.
    QCoro::Task<QString> downloadAudio(CommunityVoice voice, CancellationToken token = {});
    // Where the voice's sample is (or would be) cached; touches no file.
    QString cachedAudioURL(const CommunityVoice &voice) const;
    // The avatar's address; nothing when the voice has no avatar or no address can be formed.
    std::optional<QUrl> avatarURL(const CommunityVoice &voice) const;
    // The avatar picture's bytes (at most 2 MiB). Throws NetworkReplyError or CancellationError.
    QCoro::Task<QByteArray> fetchAvatar(CommunityVoice voice, CancellationToken token = {});

    // Adds the voices of `page` to `voices`, in order; a voice whose modelId came earlier is
    // dropped, so each keeps its first place and values. True when any was added.
    static bool appendNewVoices(std::vector<CommunityVoice> &voices,
                                std::vector<CommunityVoice> page);

    // `base` + "/voices/" + the escaped identifier + "/" + `resource`; nothing for "", "." and
    // "..".
    static std::optional<QUrl> resourceURL(const QUrl &base, const QString &modelID,
                                           const QString &resource);
    // The identifier itself when it is made of letters, marks, digits, "-" and "_", does not start
    // or end with "_" and fits 128 UTF-8 bytes; otherwise "voice-" + the SHA-256 hex of it.
    static QString sanitizedFilenameComponent(const QString &modelID);

signals:
    void voicesChanged();
    void availableTagsChanged();
    void isLoadingChanged();
    void currentPageChanged();
    void hasMorePagesChanged();
    void totalVoiceCountChanged();
    void errorMessageChanged();
    void failedPageChanged();
    void tagsErrorMessageChanged();

private:
    struct Filters {
        QString query;
        QStringList tags;
        QString language;
        QString sort;
        bool operator==(const Filters &) const = default;
    };
    static Filters normalized(const QString &query, const QStringList &tags,
                              const QString &language, const QString &sort);
    std::optional<QUrl> voiceListURL(int page, const Filters &filters) const;
    QCoro::Task<void> runPageFetch(int page, Filters filters, CancellationToken cancel);
    bool isCurrentFetch(const CancellationToken &fetch) const;
    void finishPageFetch(const CancellationToken &fetch);

    void setVoices(std::vector<CommunityVoice> voices);
    void setLoading(bool loading);
    void setCurrentPage(int page);
    void setHasMorePages(bool more);
    void setTotalVoiceCount(qint64 total);
    void setErrorMessage(std::optional<QString> message);
    void setFailedPage(std::optional<int> page);
    void setTagsErrorMessage(std::optional<QString> message);

    QString m_audioStorageDirectory;
    // The process-wide session is made on the first transfer, not with the service: the window
    // makes the service while it builds, and making a session held up its first frame.
    QNetworkAccessManager *resolvedSession() const;

    QPointer<QNetworkAccessManager> m_session;
    bool m_usesSharedSession = false;
    DefaultsStore &m_defaults;

    std::vector<CommunityVoice> m_voices;
    std::vector<VoiceTag> m_availableTags;
    bool m_isLoading = false;
    int m_currentPage = 1;
    bool m_hasMorePages = true;
    qint64 m_totalVoiceCount = 0;
    std::optional<QString> m_errorMessage;
    std::optional<int> m_failedPage;
    std::optional<QString> m_tagsErrorMessage;

    std::optional<Filters> m_activeFilters;

    enum class Task { pageFetch };
    // Last, so that the running fetch is cancelled while the rest of the service still stands.
    TaskScope m_tasks;
};

} // namespace quenla
