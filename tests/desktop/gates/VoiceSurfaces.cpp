// The voice sheets and menus of the table: what a user opens once there are voices of their own.
//
// They share one profile, seeded before the program starts with what an earlier session left: a
// recording of the voice-design model (its history menu offers "Save as voice clone") and a
// design saved by an older version (My Voices lists it with its Details). The recording a clone is
// made from is a tone made at test time. The clone the walk saves changes My Voices for every
// surface after it, so the surfaces that need none come first.
#include "gates/Gate.h"

#include "audio/HistoryService.h"
#include "domain/AppSettings.h"
#include "domain/SettingsService.h"
#include "engine/EngineTestSupport.h"
#include "support/CatalogueStandIn.h"
#include "support/TestEnvironment.h"
#include "voices/community/VoiceExplorerService.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cmath>
#include <memory>

namespace quenla::test::gates {

namespace {

const QString kDesignedText = QStringLiteral("Hello there, this is the voice I designed.");
const QString kOlderDesign = QStringLiteral("Lighthouse keeper");
const QString kCloneName = QStringLiteral("Morning reader");

QString cloneRecording(TestDesktop &desktop)
{
    return desktop.profileFolder(QStringLiteral("home")) + QStringLiteral("/my-reading.wav");
}

// The community catalogue a user online reaches, served on the loopback by the tests' stand-in.
// The stand-in keeps its request log in the test's own temporary folder, which goes when the test
// ends; it would fail every request after that. Each gate (a test of its own) starts one anew.
CatalogueStandIn &catalogue()
{
    static std::unique_ptr<CatalogueStandIn> standIn;
    static QString forTest;
    if (!standIn || forTest != currentEnvironment().root()) {
        standIn.reset();
        standIn = std::make_unique<CatalogueStandIn>();
        forTest = currentEnvironment().root();
    }
    return *standIn;
}

// What an earlier session left in the profile: a recording of the voice-design model without its
// prompt (the sidebar lists it), a design an older version kept in the settings, and the user's
// reading to clone.
void seedVoices(TestDesktop &desktop)
{
    HistoryService history(std::nullopt, std::nullopt,
                           desktop.profileFolder(QStringLiteral("data")) +
                               QStringLiteral("/Quenla/History"));
    SpeechGenerationRequest request;
    request.text = kDesignedText;
    request.modelID = QStringLiteral("qwen3-voice-design");
    request.language = SpeechLanguage::englishUS;
    SpeechGenerationResult result;
    result.sampleRate = 24000;
    result.modelID = request.modelID;
    result.modelName = QStringLiteral("Qwen3 Voice Design");
    for (int i = 0; i < 24000 * 3; ++i)
        result.samples.push_back(0.3f * float(std::sin(2 * M_PI * 220 * i / 24000.0)));
    EXPECT_TRUE(awaitTask(history.addRecord(request, result, 1.0)));

    AppSettings settings = AppSettings::defaults();
    SavedDesignedVoice older;
    older.id = QUuid::createUuid();
    older.name = kOlderDesign;
    older.modelID = request.modelID;
    older.prompt = QStringLiteral("A weathered, calm voice of an old lighthouse keeper.");
    older.language = SpeechLanguage::englishUS;
    older.createdAt = QDateTime::currentDateTimeUtc();
    settings.savedDesignedVoices = {older};
    QSettings defaults(desktop.profileFolder(QStringLiteral("config/Quenla/Quenla.conf")),
                       QSettings::IniFormat);
    defaults.setValue(
        QLatin1String(SettingsService::kSettingsKey),
        QString::fromUtf8(
            QJsonDocument(toJson(settings).toObject()).toJson(QJsonDocument::Compact)));

    defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue().baseURL());

    EXPECT_EQ(QProcess::execute(QStringLiteral("sox"),
                                {"-n", "-r", "24000", "-c", "1", cloneRecording(desktop), "synth",
                                 "6", "sine", "330"}),
              0);
}

Surface voiceSurface(const QString &name, std::function<bool(TestDesktop &)> open,
                     bool ownWindow = true)
{
    return Surface{.name = name,
                   .freshProfile = false,
                   .open = std::move(open),
                   .close = [](TestDesktop &desktop) { desktop.key(QStringLiteral("Escape")); },
                   .ownWindow = ownWindow,
                   .seedProfile = seedVoices};
}

// The first showing object whose role and name are one of `wanted`'s.
AccessibleObject awaitAnyOf(TestDesktop &desktop,
                            const std::vector<std::pair<QString, QString>> &wanted,
                            int timeoutMs = 10000)
{
    return desktop.awaitObject(
        [&](const AccessibleObject &object) {
            return std::any_of(wanted.begin(), wanted.end(), [&](const auto &pair) {
                return object.role == pair.first && object.name == pair.second &&
                       !object.extents.isEmpty();
            });
        },
        timeoutMs);
}

// Tabs (at most 40 times) to the control named `name`; the object reached, invalid when none.
AccessibleObject tabTo(TestDesktop &desktop, const QString &name)
{
    AccessibleObject at = desktop.focused();
    for (int step = 0; step < 40 && at.isValid() && at.name != name; ++step)
        at = desktop.tab(at);
    return at.name == name ? at : AccessibleObject();
}

// Clone voice on its details step, with the user's reading imported through the file chooser
// when the draft has none yet.
bool openCloneDetails(TestDesktop &desktop)
{
    if (!pressSidebar(desktop, QStringLiteral("Clone voice")))
        return false;
    const QString button = QStringLiteral("push button");
    AccessibleObject at = awaitAnyOf(desktop, {{button, QStringLiteral("Import Audio")},
                                               {button, QStringLiteral("Continue")},
                                               {button, QStringLiteral("Back to audio")}});
    if (at.name == u"Import Audio") {
        desktop.click(at.extents.center());
        const AccessibleObject field =
            desktop.awaitObject(QStringLiteral("text"), QStringLiteral("File name:"));
        if (!field.isValid() || !desktop.awaitFocusOn(field))
            return false;
        desktop.type(cloneRecording(desktop));
        desktop.key(QStringLiteral("Return"));
        at = desktop.awaitObject(button, QStringLiteral("Continue"), 30000);
    }
    if (at.name == u"Continue")
        desktop.click(at.extents.center());
    else if (at.name != u"Back to audio")
        return false;
    return awaitName(desktop, QStringLiteral("text"), QStringLiteral("Voice name, required"));
}

// A clone saved in this run of the program: named, its transcript typed, saved from the details
// step, as a user saves one.
bool ensureSavedClone(TestDesktop &desktop)
{
    const QString saved = QStringLiteral("\u2713 \u201c") + kCloneName;
    if (!pressSidebar(desktop, QStringLiteral("Clone voice")))
        return false;
    const AccessibleObject savedLine = desktop.awaitObject(
        [&](const AccessibleObject &object) {
            return object.role == u"label" && object.name.startsWith(saved);
        },
        2000);
    if (savedLine.isValid())
        return true;
    // The name field holds the file's name; the rest of the form is reached by Tab, as a
    // keyboard user fills it in.
    if (!openCloneDetails(desktop))
        return false;
    // An earlier walk may have left the form scrolled down, the name field out of sight.
    desktop.wheel(desktop.windowGeometry().center(), 20);
    const AccessibleObject name =
        desktop.awaitObject(QStringLiteral("text"), QStringLiteral("Voice name, required"));
    desktop.click(name.extents.center());
    if (!desktop.awaitFocusOn(name))
        return false;
    desktop.key(QStringLiteral("Ctrl+A"));
    desktop.type(kCloneName);
    if (tabTo(desktop, QStringLiteral("Exact spoken transcript, required")).name.isEmpty())
        return false;
    desktop.type(QStringLiteral("A calm reading for the morning."));
    if (tabTo(desktop, QStringLiteral("Save voice sample")).name.isEmpty())
        return false;
    desktop.key(QStringLiteral("space"));
    return desktop
        .awaitObject(
            [&](const AccessibleObject &object) {
                return object.role == u"label" && object.name.startsWith(saved);
            },
            30000)
        .isValid();
}

bool openMyVoices(TestDesktop &desktop)
{
    return pressSidebar(desktop, QStringLiteral("My voices")) &&
           awaitName(desktop, QStringLiteral("text"), QStringLiteral("Search saved voices"));
}

// The menu of the clone's row in My Voices, from the row's actions button.
bool openCloneMenu(TestDesktop &desktop)
{
    return ensureSavedClone(desktop) && openMyVoices(desktop) &&
           pressForWindow(desktop, QStringLiteral("push button"),
                          QStringLiteral("Actions for ") + kCloneName);
}

} // namespace

std::vector<Surface> voiceSurfaces()
{
    std::vector<Surface> all;
    // Explore over a catalogue that answers: the grid of its voices' cards.
    all.push_back(voiceSurface(
        QStringLiteral("Explore voices \u25b8 catalogue"),
        [](TestDesktop &desktop) {
            return pressSidebar(desktop, QStringLiteral("Explore voices")) &&
                   desktop
                       .awaitObject(
                           [](const AccessibleObject &object) {
                               return object.role == u"label" &&
                                      object.name.endsWith(QLatin1String(" voices")) &&
                                      object.name.contains(QLatin1String(" of "));
                           },
                           20000)
                       .isValid();
        },
        false));
    all.back().close = [](TestDesktop &) {};
    // The history's menu of the designed voice's recording, then its "Save as voice clone".
    all.push_back(
        voiceSurface(QStringLiteral("Save as voice clone sheet"), [](TestDesktop &desktop) {
            // The sidebar's history may have been folded away by an earlier walk.
            AccessibleObject row = awaitAnyOf(
                desktop,
                {{QStringLiteral("list item"), kDesignedText},
                 {QStringLiteral("push button"), QStringLiteral("Expand recent history")}});
            if (row.role == u"push button") {
                desktop.click(row.extents.center());
                row = desktop.awaitObject(QStringLiteral("list item"), kDesignedText);
            }
            if (!row.isValid())
                return false;
            const int windows = int(desktop.programWindows().size());
            desktop.click(row.extents.center(), 3);
            if (!desktop.awaitWindow([&](const QList<QRect> &all) { return all.size() > windows; }))
                return false;
            return press(desktop, QStringLiteral("menu item"),
                         QStringLiteral("Save as voice clone")) &&
                   awaitName(desktop, QStringLiteral("dialog"),
                             QStringLiteral("Save to My Voices"));
        }));
    all.push_back(voiceSurface(
        QStringLiteral("My voices \u25b8 designed voice details"), [](TestDesktop &desktop) {
            return openMyVoices(desktop) && pressForWindow(desktop, QStringLiteral("push button"),
                                                           QStringLiteral("Details"));
        }));
    // The sort button's menu (the library shows once it holds a voice: the older design).
    all.push_back(
        voiceSurface(QStringLiteral("My voices \u25b8 sort menu"), [](TestDesktop &desktop) {
            if (!openMyVoices(desktop))
                return false;
            const AccessibleObject sort = desktop.awaitObject([](const AccessibleObject &object) {
                return object.role.contains(QLatin1String("button")) &&
                       object.name == u"Recently added" && !object.extents.isEmpty();
            });
            if (!sort.isValid())
                return false;
            const int windows = int(desktop.programWindows().size());
            desktop.click(sort.extents.center());
            return desktop.awaitWindow(
                [&](const QList<QRect> &all) { return all.size() > windows; });
        }));
    all.push_back(
        voiceSurface(QStringLiteral("Clone voice \u25b8 voice details"), openCloneDetails, false));
    all.back().close = [](TestDesktop &) {};
    all.push_back(voiceSurface(QStringLiteral("My voices \u25b8 voice menu"), openCloneMenu));
    all.push_back(voiceSurface(
        QStringLiteral("My voices \u25b8 voice sample editor"), [](TestDesktop &desktop) {
            return openCloneMenu(desktop) &&
                   press(desktop, QStringLiteral("menu item"), QStringLiteral("Edit")) &&
                   awaitName(desktop, QStringLiteral("dialog"),
                             QStringLiteral("Edit Voice Sample"));
        }));
    // The clone's Delete asks first; Escape is the prompt's Cancel, so the clone stays.
    all.push_back(
        voiceSurface(QStringLiteral("My voices \u25b8 delete prompt"), [](TestDesktop &desktop) {
            return openCloneMenu(desktop) &&
                   press(desktop, QStringLiteral("menu item"), QStringLiteral("Delete")) &&
                   awaitName(desktop, QStringLiteral("dialog"),
                             QStringLiteral("Delete ") + kCloneName + QStringLiteral("?"));
        }));
    return all;
}

} // namespace quenla::test::gates
