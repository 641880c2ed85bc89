/*
 * Sets up what a speaker voice picker works with, and lets a test control the slow or failing
 * parts. The fixture's constructor first puts recordings and a profile list on disk, then makes
 * the engine manager, whose profile store reads them, and lets the event loop run until the voices
 * are published. After that a test asks for picker inputs and hands them to a picker. Imports are
 * held back or made to fail through ImportGate, and previews go to an output without sound whose
 * openings are counted.
 */
#pragma once

#include "audio/PlaybackEngine.h"
#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/AppPaths.h"
#include "foundation/DefaultsStore.h"
#include "foundation/QuenlaError.h"
#include "foundation/Uuid.h"
#include "support/ManualToastClock.h"
#include "support/TestEnvironment.h"
#include "voices/community/VoiceExplorerService.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/ToastManager.h"
#include "workspace/speakers/SpeakerVoicePickerModel.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <memory>

// Stands in the global namespace because QString does, where GoogleTest finds it by
// argument-dependent lookup. Failures then show readable text in quotes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quenla::test {

// An import that runs until the test lets it end: it waits for `opened`, then gives the profile.
class ImportGate : public QObject {
    Q_OBJECT

public:
    // The coroutine reads the gate and the result from the lambda object, so both the returned
    // operation and the gate must live until the task ends. A signal sent before the operation has
    // started to wait is lost, and the cancellation token is ignored, so cancelling does not end
    // the wait.
    SpeakerVoiceAssignment::Operation operation(ReferenceVoiceProfile result)
    {
        return [this, result](CancellationToken) -> QCoro::Task<ReferenceVoiceProfile> {
            co_await qCoro(this, &ImportGate::opened);
            co_return result;
        };
    }
    static SpeakerVoiceAssignment::Operation failing(QString description)
    {
        return [description](CancellationToken) -> QCoro::Task<ReferenceVoiceProfile> {
            throw QuenlaError(QStringLiteral("Test"), 1, description);
            // Not reached, but it makes the lambda a coroutine. Without it the exception would
            // leave the call itself, instead of being kept in the task and thrown to whoever
            // awaits it.
            co_return ReferenceVoiceProfile{};
        };
    }

signals:
    void opened();
};

// An output that plays nothing; it says it plays until it is stopped.
class SilentPreviewEngine : public PlaybackEngine {
public:
    explicit SilentPreviewEngine(double seconds)
        : m_seconds(seconds)
    {
    }
    double duration() const override { return m_seconds; }
    // The position stays at zero and seeking has no effect, so playback does not reach its end by
    // itself.
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    bool isPlaying() const override { return m_playing; }
    void play() override { m_playing = true; }
    void pause() override { m_playing = false; }
    void stop() override { m_playing = false; }
    void setRate(float) override {}
    void setVolume(float) override {}

private:
    double m_seconds;
    bool m_playing = false;
};

inline SpeechVoiceOption pickerPreset(const QString &id, const QString &name,
                                      const QString &description = {},
                                      std::optional<QString> sample = {})
{
    SpeechVoiceOption option;
    option.id = id;
    option.name = name;
    option.description = description;
    option.previewSampleFilename = std::move(sample);
    return option;
}

// Blocks until sox has ended, so the file is there for the next step; sox must be on the PATH. The
// folder is made first. One second of mono sound at 24000 Hz is 24000 samples.
inline void writeTone(const QString &path, double seconds = 1)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "24000", "-c", "1", path, "synth",
                                              QString::number(seconds), "sine", "300"});
}

// What a voice picker stands on, all real: the defaults on the test's config folder, the preview
// player on a silent output (whose opening can be made to fail), the reference-voice store over a
// resources folder of the shipped demo voices plus a preset's sample, with two imported voices of
// which one has lost its recording, and the engine manager on a catalogue of Kokoro, a model with
// presets only, one that only clones and one that does neither.
struct PickerFixture {
    static inline const QString presetsModel = QStringLiteral("presets-only");
    static inline const QString cloningModel = QStringLiteral("cloning-only");
    static inline const QString neitherModel = QStringLiteral("neither");
    static inline const QUuid novaID =
        QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    static inline const QUuid lostID =
        QUuid(QStringLiteral("{7A1B2C3D-0000-4000-8000-00000000ABCD}"));

    // Declared first because the catalogue client and the engine manager are built on it. In the
    // same way the clock comes before the toasts, and the toasts before the preview service.
    DefaultsStore defaults{
        QDir(currentEnvironment().configHome()).filePath(QStringLiteral("Quenla/Quenla.conf")),
        QString()};
    ManualToastClock clock;
    ToastManager toasts{clock};
    int enginesOpened = 0;
    bool failOpen = false;
    VoicePreviewService preview{
        [this](std::vector<float> samples, int rate) -> std::unique_ptr<PlaybackEngine> {
            // Counted before the failure check, so a refused opening counts as well.
            ++enginesOpened;
            if (failOpen)
                throw QuenlaError(QStringLiteral("Audio"), 1,
                                  QStringLiteral("The output refused the format."));
            // The cast comes before the division, so fractions of a second survive: 36000 samples
            // at 24000 Hz give 1.5 and not 1.
            return std::make_unique<SilentPreviewEngine>(double(samples.size()) / rate);
        },
        toasts};
    // The process's one catalogue client, which the pickers borrow.
    VoiceExplorerService catalogueClient{SpeechStorage::communityVoicesDirectory(), nullptr,
                                         defaults};
    QString resources = currentEnvironment().tempDir() + QStringLiteral("/Resources");
    std::unique_ptr<SpeechEngineManager> engine;
    // The letters "bell" occur in Bella's name and in Heart's description but nowhere in Adam's
    // entry, which has no description. Bella alone names a sample file, the one the constructor
    // writes.
    std::vector<SpeechVoiceOption> presets{
        pickerPreset(QStringLiteral("af_bella"), QStringLiteral("Bella"),
                     QStringLiteral("Soft and warm"), QStringLiteral("bella.wav")),
        pickerPreset(QStringLiteral("af_heart"), QStringLiteral("Heart"),
                     QStringLiteral("Rings like a bell")),
        pickerPreset(QStringLiteral("am_adam"), QStringLiteral("Adam"), QString())};

    PickerFixture()
    {
        const QString shipped = AppPaths::resourceDirectory() + QStringLiteral("/VoiceSamples");
        const QString samples = resources + QStringLiteral("/VoiceSamples");
        QDir().mkpath(samples);
        for (const QString &name : QDir(shipped).entryList(QDir::Files))
            QFile::copy(shipped + u'/' + name, samples + u'/' + name);
        writeTone(samples + QStringLiteral("/bella.wav"));

        const QString folder = SpeechStorage::referenceProfilesDirectory();
        QDir().mkpath(folder);
        writeTone(folder + QStringLiteral("/nova.wav"));
        QJsonArray stored;
        stored.append(toJson(imported(novaID, QStringLiteral("Nova"), QStringLiteral("nova.wav"),
                                      QStringLiteral("Bright and breezy"))));
        // No lost.wav is written, which makes this the voice that has lost its recording.
        stored.append(toJson(
            imported(lostID, QStringLiteral("Lost Tape"), QStringLiteral("lost.wav"), QString())));
        QFile file(folder + QStringLiteral("/profiles.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(stored).toJson());
        file.close();

        SpeechEngineManager::Dependencies deps;
        // Hides the member of the same name, which is a list of voices and not a catalogue entry.
        SpeechModelDescriptor presets = SpeechModelDescriptor::kokoro();
        presets.id = presetsModel;
        presets.features.supportsPresetVoices = true;
        presets.features.supportsReferenceCloning = false;
        SpeechModelDescriptor cloning = SpeechModelDescriptor::kokoro();
        cloning.id = cloningModel;
        cloning.features.supportsPresetVoices = false;
        cloning.features.supportsReferenceCloning = true;
        SpeechModelDescriptor neither = SpeechModelDescriptor::kokoro();
        neither.id = neitherModel;
        neither.features.supportsPresetVoices = false;
        neither.features.supportsReferenceCloning = false;
        deps.catalog = {SpeechModelDescriptor::kokoro(), presets, cloning, neither};
        // A local copy lets the factory below capture the path by value, so it does not depend on
        // the fixture whenever the engine manager calls it.
        const QString folderForStore = resources;
        deps.makeProfileStore = [folderForStore] {
            ReferenceVoiceProfileStore::Dependencies store;
            store.resourceFolder = folderForStore;
            return std::make_unique<ReferenceVoiceProfileStore>(std::move(store));
        };
        engine = std::make_unique<SpeechEngineManager>(defaults, std::move(deps));
        // The manager publishes the store's voices one trip through the event loop later.
        settleEvents();
    }

    static ReferenceVoiceProfile imported(const QUuid &id, const QString &name, const QString &file,
                                          const QString &description)
    {
        ReferenceVoiceProfile profile;
        profile.id = id;
        profile.name = name;
        profile.transcript = QStringLiteral("Hello there.");
        profile.audioFilename = file;
        profile.origin = ReferenceVoiceProfile::Origin::imported;
        profile.traits.description = description;
        profile.createdAt = QDateTime::currentDateTimeUtc();
        return profile;
    }

    std::optional<SpeechModelDescriptor> model(const QString &id) const
    {
        return engine->descriptor(id);
    }
    // Gives a reference, not a copy, so copy the profile before the voices are reloaded. An
    // unknown id throws, which ends the test there.
    const ReferenceVoiceProfile &profile(const QUuid &id) const
    {
        for (const ReferenceVoiceProfile &p : engine->referenceProfiles()) {
            if (p.id == id)
                return p;
        }
        throw std::runtime_error("no such profile");
    }
    // Speaker "Narrator" on the model (none when empty) with the three presets and every
    // reference voice.
    SpeakerVoicePickerModel::Inputs inputs(const QString &modelID = QString(),
                                           Speaker speaker = {}) const
    {
        // A null id means that the caller did not choose a speaker. Id, name and colour are then
        // overwritten, while other fields such as the voice are kept. A speaker with an id passes
        // through unchanged.
        if (speaker.id.isNull()) {
            speaker.id = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
            speaker.name = QStringLiteral("Narrator");
            speaker.colorHex = QStringLiteral("3B82F6");
        }
        SpeakerVoicePickerModel::Inputs in;
        in.speaker = std::move(speaker);
        if (!modelID.isEmpty())
            in.currentModel = model(modelID);
        // The same three presets are given whatever the model is, so they need not match what its
        // catalogue entry offers.
        in.presetVoices = presets;
        in.clonedVoices = engine->referenceProfiles();
        return in;
    }
    void store(const char *key, const QString &value)
    {
        defaults.setValue(QString::fromLatin1(key), value);
    }
    QString stored(const char *key) const
    {
        return defaults.value(QString::fromLatin1(key)).toString();
    }
    // Runs the event loop until loading has ended, not until playback has stopped. Returns false
    // if loading still goes on after 20 seconds, so the caller should check the result.
    bool waitPreviewIdle()
    {
        return QTest::qWaitFor([this] { return !preview.isLoading(); }, 20000);
    }
};

} // namespace quenla::test
