#pragma once

#include "domain/ReferenceVoiceProfile.h"

#include <QObject>

#include <optional>
#include <vector>

namespace quenla {

// The reference voices: the profiles the user imported ("ReferenceVoices/profiles.json") and the
// demo profiles made from the shipped voice samples, demos first, then by name.
class ReferenceVoiceProfileStore : public QObject {
    Q_OBJECT
public:
    // `resourceFolder` holds "VoiceSamples"; the application's resources when empty.
    explicit ReferenceVoiceProfileStore(QString resourceFolder = {}, QObject *parent = nullptr);

    const std::vector<ReferenceVoiceProfile> &profiles() const { return m_profiles; }

    // Reads the imported profiles again and publishes them with the demos. When the file cannot be
    // read or decoded, only the demos are published and the file is left as it is.
    void reload();
    // The playable recording of a profile, or none.
    std::optional<QString> audioURL(const ReferenceVoiceProfile &profile) const;

    QString profilesFilePath() const;
    // The demo profiles of the shipped samples, with ids that are the same in every run.
    std::vector<ReferenceVoiceProfile> demoProfiles() const;

    static bool isPlayableFile(const QString &path);

signals:
    void profilesChanged(const std::vector<ReferenceVoiceProfile> &profiles);

private:
    void publish(std::vector<ReferenceVoiceProfile> profiles);
    void measureMissingDurations(std::vector<ReferenceVoiceProfile> imported);

    QString m_resourceFolder;
    std::vector<ReferenceVoiceProfile> m_profiles;
};

} // namespace quenla
