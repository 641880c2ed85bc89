/*
 * Runs SettingsService against real settings files and checks what it loads, what it saves and
 * what it leaves alone. The settings are one JSON string under one key of a DefaultsStore; the
 * service decodes it on construction and encodes it again on update or setSettings. Tests open a
 * new store over the same path to stand for a restart, and compare the file's bytes where nothing
 * may be written. A store has to outlive the service built on it, since saves go through that
 * store.
 */
#include "domain/SettingsService.h"

#include "foundation/DefaultsStore.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace quenla;

namespace {

const QString kKey = QStringLiteral("com.quenla.settings");

// Stores and byte comparisons both take the path from here, so they look at the same file.
QString userFile()
{
    return QDir(test::currentEnvironment().configHome())
        .filePath(QStringLiteral("Quenla/Quenla.conf"));
}

// Gives a new store over the same user file on each call, so what one store saved has to reach the
// next through the file.
std::unique_ptr<DefaultsStore> openDefaults()
{
    return std::make_unique<DefaultsStore>(userFile(), QString());
}

QJsonObject storedObject(const DefaultsStore &defaults)
{
    return parseJson(defaults.value(kKey).toString().toUtf8()).toObject();
}

TEST(SettingsService, nothingStoredGivesDefaultsAndWritesNothing)
{
    auto defaults = openDefaults();
    SettingsService service(*defaults);
    EXPECT_EQ(service.settings(), AppSettings::defaults());
    EXPECT_FALSE(service.errorMessage());
    // Loading must not save: the key appears only after the first change.
    EXPECT_FALSE(defaults->contains(kKey));
    EXPECT_EQ(service.settingsKey(), kKey);
}

TEST(SettingsService, changeIsWrittenAndReadBackAfterRestart)
{
    {
        // The inner scope destroys the service and its store before the next pair is opened, so
        // the values checked at the end come from the file and not from memory.
        auto defaults = openDefaults();
        SettingsService service(*defaults);
        QSignalSpy changed(&service, &SettingsService::settingsChanged);
        service.update([](AppSettings &settings) {
            settings.defaultExportFormat = AudioExportFormat::m4a;
            settings.modelPreferences[QStringLiteral("kokoro")].voiceSettings.pacing = 0.7f;
            settings.workspaceModelIDs[QStringLiteral("clone")] = QStringLiteral("qwen3-base");
            settings.defaultSaveLocation = QUrl::fromLocalFile(QStringLiteral("/home/a/Music/"));
        });
        // One update is one change, however many fields the callback touches.
        EXPECT_EQ(changed.count(), 1);
        const QJsonObject stored = storedObject(*defaults);
        EXPECT_EQ(stored.value(u"defaultExportFormat").toString(), u"m4a");
        EXPECT_EQ(stored.value(u"defaultSaveLocation").toString(), u"file:///home/a/Music/");
        // QJsonObject returns its keys sorted, so this list is alphabetical, and a newly stored
        // field has to be inserted in its place.
        EXPECT_EQ(stored.keys(),
                  (QStringList{"autoPlayOnGenerate", "automationEnabled", "defaultExportFormat",
                               "defaultModelID", "defaultSaveLocation", "keepModelLoaded",
                               "modelPreferences", "savedDesignedVoices", "workspaceModelIDs"}));
        // 0.7f widened to double is about 0.69999999, so the encoder has to write the short form
        // of the float. The text is checked because a parsed number would hide the difference.
        EXPECT_TRUE(defaults->value(kKey).toString().contains("\"pacing\":0.7,"));
    }
    auto defaults = openDefaults();
    SettingsService restarted(*defaults);
    EXPECT_FALSE(restarted.errorMessage());
    EXPECT_EQ(restarted.settings().defaultExportFormat, AudioExportFormat::m4a);
    EXPECT_EQ(
        restarted.settings().modelPreferences.at(QStringLiteral("kokoro")).voiceSettings.pacing,
        0.7f);
    EXPECT_EQ(restarted.settings().workspaceModelIDs.at(QStringLiteral("clone")), u"qwen3-base");
}

TEST(SettingsService, unreadableValueRestoresDefaultsAndStaysRecoverable)
{
    // Well-formed JSON that still does not decode. The model ID in it is readable by itself, yet
    // it is not salvaged: the result below is the plain defaults.
    const QString unreadable = QStringLiteral(
        R"({"defaultModelID":"qwen3-base","defaultExportFormat":"mp3","savedDesignedVoices":[]})");
    auto defaults = openDefaults();
    defaults->setValue(kKey, unreadable);

    SettingsService service(*defaults);
    EXPECT_EQ(service.settings(), AppSettings::defaults());
    ASSERT_TRUE(service.errorMessage());
    EXPECT_TRUE(service.errorMessage()->startsWith(
        QStringLiteral("Saved settings could not be read. Defaults were restored. ")));
    // The prefix has 58 characters, so a message longer than 60 also carries a reason.
    EXPECT_GT(service.errorMessage()->size(), 60);
    // Nothing replaces the stored value before the first change.
    EXPECT_EQ(defaults->value(kKey).toString(), unreadable);

    QSignalSpy messages(&service, &SettingsService::errorMessageChanged);
    // The first change is what overwrites the unreadable value, so the service has to copy it to
    // its own key, with the time, before saving. A successful save also clears the message, with a
    // single signal.
    service.update([](AppSettings &settings) { settings.automationEnabled = true; });
    EXPECT_FALSE(service.errorMessage());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(storedObject(*defaults).value(u"automationEnabled").toBool());
    EXPECT_EQ(defaults->value(QString::fromLatin1(SettingsService::kUnreadableKey)).toString(),
              unreadable);
    EXPECT_TRUE(defaults->contains(QString::fromLatin1(SettingsService::kUnreadableSavedAtKey)));
}

TEST(SettingsService, storedValuesOfEachForm)
{
    struct Case {
        const char *stored;
        std::function<void(const AppSettings &)> check;
    };
    const std::vector<Case> cases{
        {"{}",
         [](const AppSettings &s) {
             // An empty object is readable, but it does not give the same settings as an empty
             // store. The kokoro entry is still filled in, with default voice settings and neither
             // voice nor language chosen.
             const auto &kokoro = s.modelPreferences.at(QStringLiteral("kokoro"));
             EXPECT_EQ(s.modelPreferences.size(), 1u);
             EXPECT_FALSE(kokoro.selectedVoiceID);
             EXPECT_FALSE(kokoro.selectedLanguage);
             EXPECT_EQ(kokoro.voiceSettings, VoiceSettings::defaults());
             EXPECT_EQ(s.workspaceModelIDs.at(QStringLiteral("write")), u"kokoro");
             EXPECT_NE(s, AppSettings::defaults());
         }},
        {R"({"defaultModelID":"qwen3-base"})",
         [](const AppSettings &s) {
             // A model ID stored without workspace entries becomes the entry for "write", and no
             // other workspace is added.
             EXPECT_EQ(s.workspaceModelIDs, (std::map<QString, QString>{{"write", "qwen3-base"}}));
             EXPECT_EQ(s.modelPreferences, AppSettings::defaults().modelPreferences);
         }},
        {R"({"defaultModelID":null,"automationEnabled":true})",
         [](const AppSettings &s) {
             // The null takes the rest of the object with it: automationEnabled is stored as true
             // and still reads false. No error message is set for this.
             EXPECT_FALSE(s.automationEnabled);
             EXPECT_EQ(s.defaultModelID, u"kokoro");
         }},
        {R"({"defaultVoice":{"id":"default","name":"Default","description":"","gender":"neutral","style":"default"},"defaultSpeed":1.25,"voiceSettings":{"emotionEnergy":0.9,"voiceMatchStrength":0.2,"pacing":0.5,"fadeOutLength":0.3,"activePreset":"calm","fishSeed":7}})",
         [](const AppSettings &s) {
             // Top-level voice fields end up in the kokoro preferences. The voice "default"
             // becomes "af_bella", defaultSpeed 1.25 wins over the stored pacing of 0.5, and the
             // stored fishSeed of 7 comes out as 0.
             const auto &kokoro = s.modelPreferences.at(QStringLiteral("kokoro"));
             EXPECT_EQ(kokoro.selectedVoiceID, QStringLiteral("af_bella"));
             EXPECT_EQ(kokoro.voiceSettings.pacing, 1.25f);
             EXPECT_EQ(kokoro.voiceSettings.emotionEnergy, 0.9f);
             EXPECT_EQ(kokoro.voiceSettings.fadeOutLength, 0.3f);
             EXPECT_EQ(kokoro.voiceSettings.activePreset, VoiceStylePreset::calm);
             EXPECT_EQ(kokoro.voiceSettings.fishSeed, 0);
         }},
        {R"({"defaultVoice":{"id":"Default","name":"D","description":"","gender":"male","style":"narrator"},"autoPlayOnGenerate":false})",
         [](const AppSettings &s) {
             // Only the lower-case "default" is replaced, so this ID is kept. Without a
             // defaultSpeed the pacing is 1.
             EXPECT_EQ(s.modelPreferences.at(QStringLiteral("kokoro")).selectedVoiceID,
                       QStringLiteral("Default"));
             EXPECT_EQ(s.modelPreferences.at(QStringLiteral("kokoro")).voiceSettings.pacing, 1.0f);
             EXPECT_FALSE(s.autoPlayOnGenerate);
         }},
    };
    for (const Case &c : cases) {
        auto defaults = openDefaults();
        defaults->setValue(kKey, QString::fromUtf8(c.stored));
        SettingsService service(*defaults);
        EXPECT_FALSE(service.errorMessage()) << c.stored;
        c.check(service.settings());
        // Values are converted in memory only; the stored text stays as it was until something is
        // changed.
        EXPECT_EQ(defaults->value(kKey).toString(), QString::fromUtf8(c.stored));
    }
}

TEST(SettingsService, equalAssignmentWritesSilentlyAndFailedEncodeKeepsStoredData)
{
    auto defaults = openDefaults();
    SettingsService service(*defaults);
    QSignalSpy changed(&service, &SettingsService::settingsChanged);

    AppSettings broken = service.settings();
    // JSON has no notation for infinity, so encoding these settings fails before anything can be
    // stored.
    broken.modelPreferences[QStringLiteral("kokoro")].voiceSettings.pacing =
        std::numeric_limits<float>::infinity();
    service.setSettings(broken);
    // The change counts although it could not be saved: the signal is sent and the service keeps
    // the new value in memory, while the store stays untouched.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(service.errorMessage());
    EXPECT_TRUE(
        service.errorMessage()->startsWith(QStringLiteral("Settings could not be saved. ")));
    EXPECT_FALSE(defaults->contains(kKey));
    EXPECT_TRUE(std::isinf(
        service.settings().modelPreferences.at(QStringLiteral("kokoro")).voiceSettings.pacing));

    service.setSettings(AppSettings::defaults());
    EXPECT_EQ(changed.count(), 2);
    // Assigning equal settings sends no signal, so the count stays at 2.
    service.setSettings(AppSettings::defaults());
    EXPECT_EQ(changed.count(), 2);
    // The save of the defaults succeeded, which clears the message left by the failed one.
    EXPECT_FALSE(service.errorMessage());
    EXPECT_TRUE(defaults->contains(kKey));

    // Unlike setSettings, update sends the signal even if its callback changes nothing, so the
    // count goes from 2 to 3.
    service.update([](AppSettings &) {});
    EXPECT_EQ(changed.count(), 3);
}

} // namespace

// A settings file that cannot be written is reported, reads keep what the file holds, and once
// the file can be written again the same change is saved rather than taken as already stored.
TEST(SettingsService, failedWriteOfTheFileIsReportedAndTheNextSaveWritesIt)
{
    auto defaults = openDefaults();
    SettingsService service(*defaults);
    // This first save creates the file and gives the later checks a known value to compare with.
    service.update([](AppSettings &settings) { settings.autoPlayOnGenerate = false; });
    ASSERT_FALSE(service.errorMessage());
    const QString stored = defaults->value(kKey).toString();

    // A folder where the file belongs refuses the write even to a superuser.
    ASSERT_TRUE(QFile::remove(userFile()));
    // Creates a folder with the full name of the settings file. The file has to be removed first,
    // or its name would be taken.
    ASSERT_TRUE(QDir().mkpath(userFile()));
    QSignalSpy errors(&service, &SettingsService::errorMessageChanged);
    service.update([](AppSettings &settings) { settings.autoPlayOnGenerate = true; });
    ASSERT_TRUE(service.errorMessage());
    EXPECT_EQ(*service.errorMessage(),
              "Settings could not be saved. Quenla could not write " + userFile() + ".");
    EXPECT_EQ(errors.count(), 1);
    // The service holds the new value while the store still returns the old one, so memory and
    // store differ until a save succeeds.
    EXPECT_TRUE(service.settings().autoPlayOnGenerate);
    EXPECT_EQ(defaults->value(kKey).toString(), stored);
    // The store reports the refusal itself, and the refused key must not linger as if it had been
    // set.
    EXPECT_FALSE(defaults->setValue(QStringLiteral("other"), 1));
    EXPECT_FALSE(defaults->contains(QStringLiteral("other")));

    ASSERT_TRUE(QDir(userFile()).removeRecursively());
    // The settings assigned are the ones the service already holds. Skipping the write because
    // nothing differs would leave the earlier change unsaved.
    service.setSettings(service.settings());
    EXPECT_FALSE(service.errorMessage());
    // A new store reads the file itself, so a value that was only cached in the first store can't
    // pass.
    DefaultsStore reread(userFile(), QString());
    EXPECT_TRUE(
        decodeJsonData<AppSettings>(reread.value(kKey).toString().toUtf8()).autoPlayOnGenerate);
}

namespace {

// Returns empty bytes if the file can't be opened, so a file that disappeared differs from the
// filled one recorded earlier.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// While the organisation forces the settings value, the user's own is neither read over nor
// written: their file is byte for byte as it was after a start and a save, and once the policy
// is lifted their settings are back. A forced value that does not read gives the defaults with
// a message, and replaces nothing either.
TEST(SettingsService, aForcedValueNeverReplacesTheUsersOwn)
{
    // Differs from the defaults, so settings that were lost or replaced by defaults can't be
    // mistaken for these.
    const QString own = QStringLiteral(
        R"({"defaultModelID":"qwen3-base","automationEnabled":true,"autoPlayOnGenerate":false})");
    const QString policy =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("policy.conf"));
    // Policy lines as an administrator writes them; QSettings takes the unquoted ones apart.
    struct Case {
        const char *name;
        const char *line;
        // False only for the control case, in which the user's own value applies and saving works
        // as usual.
        bool forcesSettings;
        // The JSON of a forced value that reads; none for one that does not.
        std::optional<QString> reads;
    };
    // In an INI file a comma outside quotes splits the value into a list, so the first case does
    // not arrive as one string. The quoted lines escape their inner quotes and arrive as text; of
    // these, one is not JSON, one has a string where a boolean belongs, and one decodes.
    const Case cases[] = {
        {"a forced value written unquoted",
         R"(com.quenla.settings={"automationEnabled": "no","speed":[1]})", true, std::nullopt},
        {"a forced value that is no JSON", R"(com.quenla.settings="{not json")", true,
         std::nullopt},
        {"a forced value with a value of the wrong kind",
         R"(com.quenla.settings="{\"defaultModelID\":\"kokoro\",\"automationEnabled\":\"no\"}")",
         true, std::nullopt},
        {"a valid forced value",
         R"(com.quenla.settings="{\"defaultModelID\":\"kokoro\",\"defaultExportFormat\":\"m4a\"}")",
         true, QStringLiteral(R"({"defaultModelID":"kokoro","defaultExportFormat":"m4a"})")},
        {"a policy that forces something else", "DisableAutomaticUpdates=true", false,
         QStringLiteral("{}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(userFile());
        // The temporary store is gone at the end of this statement, so the bytes are recorded
        // after it has finished with the file.
        openDefaults()->setValue(kKey, own);
        const QByteArray before = fileBytes(userFile());
        {
            // Written as plain bytes, since QSettings would add its own quoting and the unquoted
            // case could not be produced. The scope closes the file before a store reads it.
            QFile written(policy);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
            written.write(QByteArray("[General]\n") + c.line + "\n");
        }

        {
            // The service and store are destroyed before the bytes are compared, so a write
            // delayed until then would be noticed too.
            DefaultsStore defaults(userFile(), policy);
            SettingsService service(defaults);
            if (!c.forcesSettings) {
                EXPECT_EQ(service.settings().defaultModelID, u"qwen3-base");
            } else if (c.reads) {
                // A forced value that reads goes through the same decoding as a stored one, and
                // fields it leaves out are filled in the same way.
                EXPECT_EQ(service.settings(), decodeJsonData<AppSettings>(c.reads->toUtf8()));
                EXPECT_FALSE(service.errorMessage());
            } else {
                EXPECT_EQ(service.settings(), AppSettings::defaults());
                ASSERT_TRUE(service.errorMessage());
                EXPECT_TRUE(service.errorMessage()->startsWith(
                    QStringLiteral("The settings set by your organization could not be read. ")));
            }
            // Made in each case, whether or not the forced value could be read, because both must
            // keep the save away from the user's file.
            service.update([](AppSettings &settings) { settings.keepModelLoaded = false; });
        }
        if (!c.forcesSettings) {
            // The control: without a forced value the save reaches the user's file.
            EXPECT_NE(fileBytes(userFile()), before);
            continue;
        }
        EXPECT_EQ(fileBytes(userFile()), before);

        // Lifted, the policy gives the user their own settings back.
        ASSERT_TRUE(QFile::remove(policy));
        // Built with the same policy path, which now has no file behind it, so the user's value is
        // read again.
        DefaultsStore defaults(userFile(), policy);
        SettingsService lifted(defaults);
        EXPECT_EQ(lifted.settings(), decodeJsonData<AppSettings>(own.toUtf8()));
        EXPECT_FALSE(lifted.errorMessage());
    }
}

// A policy installed while the program runs stops the saves from then on, and a value read from
// a policy is not written when the policy goes during the run.
TEST(SettingsService, aPolicyChangedDuringTheRunWritesNothingOverTheUsersOwn)
{
    const QString policy =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("policy.conf"));
    // When the policy is installed late, the service holds the user's settings but must stop
    // saving. When it is lifted, the service holds the policy's values, and saving would put those
    // in the user's file.
    for (const bool installedDuringTheRun : {true, false}) {
        SCOPED_TRACE(installedDuringTheRun ? "installed during the run" : "lifted during the run");
        QFile::remove(userFile());
        QFile::remove(policy);
        openDefaults()->setValue(kKey, QStringLiteral(R"({"defaultModelID":"qwen3-base"})"));
        const QByteArray before = fileBytes(userFile());
        // The QSettings object writes the file when it is destroyed at the end of the call, so the
        // policy is on disk once this returns.
        const auto writePolicy = [&] {
            QSettings written(policy, QSettings::IniFormat);
            written.setValue(kKey, QStringLiteral(R"({"defaultModelID":"kokoro"})"));
        };
        if (!installedDuringTheRun)
            writePolicy();
        // The store and service are built between the two policy steps. Only what exists here is
        // seen at start; what follows counts as a change during the run.
        DefaultsStore defaults(userFile(), policy);
        SettingsService service(defaults);
        if (installedDuringTheRun)
            writePolicy();
        else
            ASSERT_TRUE(QFile::remove(policy));
        service.update([](AppSettings &settings) { settings.automationEnabled = true; });
        // The same result is required in both directions: the update may change the settings in
        // memory but not a byte of the file.
        EXPECT_EQ(fileBytes(userFile()), before);
    }
}
