/*
 * Gives window model tests a scripted engine together with short ways to set up what they need:
 * model feature sets, saved model preferences and reference voice profiles. Preferences go through
 * the settings service that the builder supplies, while profiles are put straight into the fake
 * engine.
 */
#pragma once

#include "FakeSpeechEngine.h"

#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "support/WindowModelBuilder.h"

#include <QDir>

#include <memory>

namespace quenla::test {

// A scripted engine on the window model's parts (the settings store on the test's own files).
struct EngineAndSettings : WindowModelBuilder {
    FakeSpeechEngine engine;

    static SpeechModelFeatures cloning()
    {
        SpeechModelFeatures f;
        f.supportsReferenceCloning = true;
        f.supportsLanguageSelection = true;
        return f;
    }
    static SpeechModelFeatures designing()
    {
        SpeechModelFeatures f;
        f.supportsVoiceDesign = true;
        return f;
    }
    // A model without an entry gives default preferences, so the result does not show whether
    // anything was saved.
    SpeechModelPreferences stored(const QString &id) const
    {
        auto found = settings.settings().modelPreferences.find(id);
        return found == settings.settings().modelPreferences.end() ? SpeechModelPreferences()
                                                                   : found->second;
    }
    // Replaces the model's whole entry; to change one field, start from stored(id).
    void store(const QString &id, const SpeechModelPreferences &preferences)
    {
        settings.update([&](AppSettings &s) { s.modelPreferences[id] = preferences; });
    }
    // With readable false the profile is still listed, but its id stays out of the engine's
    // readable set. The file name comes from the name, so "Anna" gives "Anna.wav", and two
    // profiles of one name differ by id.
    ReferenceVoiceProfile
    addProfile(const char *name, bool readable = true,
               ReferenceVoiceProfile::Origin origin = ReferenceVoiceProfile::Origin::imported)
    {
        ReferenceVoiceProfile profile;
        profile.id = QUuid::createUuid();
        profile.name = QString::fromUtf8(name);
        profile.transcript = QStringLiteral("Words spoken in the sample.");
        profile.audioFilename = profile.name + QStringLiteral(".wav");
        profile.origin = origin;
        profile.durationSeconds = 8;
        profile.createdAt = QDateTime::currentDateTimeUtc();
        engine.m_profiles.push_back(profile);
        if (readable)
            engine.m_readableProfiles.insert(profile.id);
        return profile;
    }
};

} // namespace quenla::test
