#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "foundation/CancellationToken.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

// The voice samples cloning models speak with: those the user imported (WAV files in the
// reference-voices folder, described by its "profiles.json") and the demo samples shipped in
// "VoiceSamples/voices.json", published as one list, demos first, then by name. The only way in
// for a new sample is importProfile(); nothing else reads or writes the reference-voices folder.
// Lives on the GUI thread.
class ReferenceVoiceProfileStore : public QObject {
    Q_OBJECT
public:
    // Measures a stored sample for the duration backfill; runs off the GUI thread. Nothing when
    // the file is missing or does not open as audio.
    using DurationReader = std::function<QCoro::Task<std::optional<double>>(QString path)>;

    struct Dependencies {
        // Holds "VoiceSamples"; the application's resources when empty.
        QString resourceFolder;
        // readDuration() when empty.
        DurationReader readDuration;
        // Audio files in the reference-voices folder that no entry names and that last changed
        // before this are left from an import killed before its save; the first reload removes
        // them. The store's creation when not set (it is made once, at start-up).
        QDateTime orphanedBefore;
    };

    // What importProfile() makes a sample from, in the order callers give it.
    struct ImportRequest {
        QString sourcePath;
        // May be empty: the recording's file name without its extension is used then.
        QString name;
        QString transcript;
        std::vector<SpeechLanguage> preferredLanguages;
        VoiceProfileTraits traits;
        // A caller that may give up (a picker closed while it imports): once cancelled, nothing
        // is added and the converted file is removed, up to the moment "profiles.json" is
        // written; the import then fails with the cancellation.
        std::optional<CancellationToken> cancellation = {};
    };

    // Domain and codes of the store's own refusals.
    static constexpr int kMissingTranscriptCode = -10;
    static constexpr int kConversionFailedCode = -11;
    // The longest recording importProfile() accepts, in seconds (3 minutes 30 seconds).
    static constexpr double kMaximumImportDuration = 210.0;
    // The sanitised name in a sample's file name is cut to this many UTF-8 bytes.
    static constexpr int kMaximumFileNameStemBytes = 100;

    // Starts with an empty list and reloads at once.
    explicit ReferenceVoiceProfileStore(QObject *parent = nullptr);
    explicit ReferenceVoiceProfileStore(Dependencies dependencies, QObject *parent = nullptr);
    ~ReferenceVoiceProfileStore() override;

    const std::vector<ReferenceVoiceProfile> &profiles() const { return m_profiles; }
    // The samples whose duration backfill was started in this run; only grows.
    const QSet<QUuid> &attemptedDurationBackfills() const { return m_attemptedDurationBackfills; }

    // Rebuilds the list from "profiles.json" and the demos. Never throws. Entries that cannot be
    // decoded are left out of the list and written back byte for byte by every save; a file that
    // is no JSON list at all is moved aside ("profiles.json.unreadable-<time>") and the list
    // starts anew. When the file cannot be read the failure is logged, the file is left as it is
    // and the list holds the demos alone, in the order of "voices.json".
    void reload();
    // Why saved voices are missing from the list, as one line naming the folder; nothing when
    // every entry was read.
    const std::optional<QString> &unreadableNotice() const { return m_unreadableNotice; }
    // The playable audio file of a sample, or nothing (missing, empty, a Git LFS pointer, or an
    // imported sample whose file name is not a plain name inside the reference-voices folder).
    std::optional<QString> audioURL(const ReferenceVoiceProfile &profile) const;
    // Replaces an imported sample's stored entry (found by id) and reloads; a sample of another
    // origin, or one not in the file, writes nothing. Throws the file's and the decoder's errors.
    void updateProfile(const ReferenceVoiceProfile &profile);
    // Removes an imported sample's entry and its audio file, then reloads; other origins are
    // ignored. Throws the file's and the decoder's errors.
    void deleteProfile(const ReferenceVoiceProfile &profile);
    // Checks the transcript (code -10) and the recording, converts it into the reference-voices
    // folder as "<UUID>_<sanitised name>.wav", appends the new sample to "profiles.json" and
    // reloads. A recording longer than 210 s, or one that cannot be converted, fails with code
    // -11 (the converter's error as detail). Every failure leaves "profiles.json" as it was and
    // removes the file the import wrote.
    QCoro::Task<ReferenceVoiceProfile> importProfile(ImportRequest request);

    QString profilesFilePath() const;
    QString resourceFolder() const { return m_resourceFolder; }

    // Letters, marks and digits of any script, "-" and "_" stay; every other character becomes
    // "_"; leading and trailing "_" go.
    static QString sanitizeFilename(const QString &text);
    // The same text gives the same identifier in every run (64-bit FNV-1a of the UTF-8 bytes).
    static QUuid stableUUID(const QString &text);
    // Opens and holds at least one byte that does not start a Git LFS pointer.
    static bool isPlayableAudioFile(const QString &path);
    // The decoded length of a file in seconds, measured on a worker thread; nothing when it does
    // not open as audio.
    static QCoro::Task<std::optional<double>> readDuration(QString path);

signals:
    void profilesChanged(const std::vector<ReferenceVoiceProfile> &profiles);
    // A duration backfill ran to its end (whether or not it changed anything).
    void durationBackfillFinished();
    void unreadableNoticeChanged();

private:
    std::vector<ReferenceVoiceProfile> bundledDemoProfiles() const;
    std::optional<QString> bundledAudioURL(const QString &relativePath) const;
    // The entries of "profiles.json": those that decode, and the text of the others as it stands.
    struct StoredProfiles {
        std::vector<ReferenceVoiceProfile> readable;
        std::vector<QByteArray> unreadable;
    };
    // An absent file is an empty list. Throws JsonDecodeError for a file that is no JSON list and
    // the file's error when it cannot be read.
    StoredProfiles readImportedProfiles() const;
    void saveImportedProfiles(const StoredProfiles &stored) const;
    // reload(), giving the entries when "profiles.json" exists and was read as a list.
    std::optional<StoredProfiles> reloadAndRead();
    void setUnreadableNotice(std::optional<QString> notice);
    void removeOrphanedAudioFiles(const StoredProfiles &stored, const QDateTime &before) const;
    std::optional<QString> importedFilePath(const QString &audioFilename) const;
    void publish(std::vector<ReferenceVoiceProfile> profiles);
    void scheduleLegacyDurationBackfill();
    QCoro::Task<void> backfillLegacyDurations(std::vector<std::pair<QUuid, QString>> targets);

    QString m_resourceFolder;
    DurationReader m_readDuration;
    std::vector<ReferenceVoiceProfile> m_profiles;
    QSet<QUuid> m_attemptedDurationBackfills;
    std::optional<QString> m_unreadableNotice;
    // Where an unreadable file was moved in this run; the notice names it until the run ends.
    QString m_keptAsidePath;
};

} // namespace quenla
