#include "voices/ReferenceVoiceProfileStore.h"

#include "domain/SpeechStorage.h"
#include "domain/Voice.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/Logging.h"
#include "voices/ReferenceAudioValidator.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace quenla {

namespace {

const QUuid kDemoNamespace = QUuid::fromString(u"6E3C4B1A-93A5-4F7B-9C1F-2D6A0F4B8E51");

} // namespace

ReferenceVoiceProfileStore::ReferenceVoiceProfileStore(QString resourceFolder, QObject *parent)
    : QObject(parent)
    , m_resourceFolder(resourceFolder.isEmpty() ? AppPaths::resourceDirectory()
                                                : std::move(resourceFolder))
{
    reload();
}

QString ReferenceVoiceProfileStore::profilesFilePath() const
{
    return QDir(SpeechStorage::referenceProfilesDirectory())
        .filePath(QStringLiteral("profiles.json"));
}

bool ReferenceVoiceProfileStore::isPlayableFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray leading = file.read(128);
    return !leading.isEmpty() && !isGitLFSPointer(leading);
}

std::vector<ReferenceVoiceProfile> ReferenceVoiceProfileStore::demoProfiles() const
{
    std::vector<ReferenceVoiceProfile> demos;
    for (const Voice &voice : Voice::readBuiltInVoices(m_resourceFolder)) {
        if (!voice.sampleFile)
            continue;
        const QString relative = QStringLiteral("VoiceSamples/") + *voice.sampleFile;
        if (!isPlayableFile(QDir(m_resourceFolder).filePath(relative))) {
            qCWarning(lcReferenceProfiles).noquote()
                << "Skipping bundled demo audio because the file is missing or invalid:"
                << relative;
            continue;
        }
        ReferenceVoiceProfile profile;
        profile.id = QUuid::createUuidV5(kDemoNamespace, voice.id + u'|' + *voice.sampleFile);
        profile.name = voice.name;
        profile.audioFilename = relative;
        profile.origin = ReferenceVoiceProfile::Origin::bundledDemo;
        profile.profileDescription = voice.description;
        profile.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        profile.gender = voice.gender == Voice::Gender::female    ? SpeechVoiceGender::female
                         : voice.gender == Voice::Gender::male    ? SpeechVoiceGender::male
                         : voice.gender == Voice::Gender::neutral ? SpeechVoiceGender::neutral
                                                                  : SpeechVoiceGender::unknown;
        demos.push_back(std::move(profile));
    }
    return demos;
}

void ReferenceVoiceProfileStore::reload()
{
    std::vector<ReferenceVoiceProfile> imported;
    try {
        SpeechStorage::ensureDirectories();
        QFile file(profilesFilePath());
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw QuenlaError(QStringLiteral("ReferenceVoiceProfileStore"), 1,
                                  file.errorString());
            imported = decodeJsonData<std::vector<ReferenceVoiceProfile>>(file.readAll());
        }
    } catch (const std::exception &error) {
        qCWarning(lcReferenceProfiles).noquote()
            << "Failed to reload profiles:" << userFacingDescription(error);
        publish(demoProfiles());
        return;
    }
    std::vector<ReferenceVoiceProfile> all = imported;
    for (ReferenceVoiceProfile &demo : demoProfiles())
        all.push_back(std::move(demo));
    publish(std::move(all));
    measureMissingDurations(std::move(imported));
}

void ReferenceVoiceProfileStore::publish(std::vector<ReferenceVoiceProfile> profiles)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(profiles.begin(), profiles.end(),
                     [&](const ReferenceVoiceProfile &a, const ReferenceVoiceProfile &b) {
                         const bool aDemo = a.origin == ReferenceVoiceProfile::Origin::bundledDemo;
                         const bool bDemo = b.origin == ReferenceVoiceProfile::Origin::bundledDemo;
                         if (aDemo != bDemo)
                             return aDemo;
                         return collator.compare(a.name, b.name) < 0;
                     });
    if (profiles == m_profiles)
        return;
    m_profiles = std::move(profiles);
    emit profilesChanged(m_profiles);
}

void ReferenceVoiceProfileStore::measureMissingDurations(
    std::vector<ReferenceVoiceProfile> imported)
{
    bool changed = false;
    for (ReferenceVoiceProfile &profile : imported) {
        if (profile.durationSeconds)
            continue;
        const std::optional<QString> audio = audioURL(profile);
        if (!audio)
            continue;
        try {
            profile.durationSeconds =
                ReferenceAudioValidator::inspectNow(*audio, std::numeric_limits<qint64>::max())
                    .durationSeconds;
            changed = true;
        } catch (const std::exception &error) {
            qCWarning(lcReferenceProfiles).noquote()
                << "Could not measure a voice sample:" << userFacingDescription(error);
        }
    }
    if (!changed)
        return;
    try {
        writeFileAtomically(profilesFilePath(), encodeJsonData(imported, JsonFormat::Pretty));
    } catch (const std::exception &error) {
        qCWarning(lcReferenceProfiles).noquote()
            << "Could not save measured voice samples:" << userFacingDescription(error);
        return;
    }
    std::vector<ReferenceVoiceProfile> all = imported;
    for (ReferenceVoiceProfile &demo : demoProfiles())
        all.push_back(std::move(demo));
    publish(std::move(all));
}

std::optional<QString>
ReferenceVoiceProfileStore::audioURL(const ReferenceVoiceProfile &profile) const
{
    QString path;
    switch (profile.origin) {
    case ReferenceVoiceProfile::Origin::bundledDemo:
        path = QDir(m_resourceFolder).filePath(profile.audioFilename);
        break;
    case ReferenceVoiceProfile::Origin::imported:
        // Imported recordings are plain file names inside the reference-voices folder; anything
        // that climbs out of it is not followed.
        if (profile.audioFilename.isEmpty() || profile.audioFilename.contains(u'/') ||
            profile.audioFilename == QStringLiteral("..") ||
            profile.audioFilename == QStringLiteral("."))
            return std::nullopt;
        path = QDir(SpeechStorage::referenceProfilesDirectory()).filePath(profile.audioFilename);
        break;
    case ReferenceVoiceProfile::Origin::temporary:
        path = profile.audioFilename;
        break;
    }
    if (!isPlayableFile(path))
        return std::nullopt;
    return path;
}

} // namespace quenla
