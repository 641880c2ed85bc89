// The speaker voice picker beside plain peers, pair by pair in one run, over 1,000 preset and 500
// cloned voices:
//   --pairs keystroke N   one more typed character in the search field of the open picker (the
//                         filter, the list model and the paint of the visible rows), beside a
//                         QSortFilterProxyModel substring filter over a QStringListModel of the
//                         same names, painted in a list of the same size;
//   --pairs open N        a new picker made, given its start tab and painted once, beside the
//                         composer's voice picker sheet made and painted on the same voices;
//   --pairs import N URL  a community voice imported from the catalogue at URL (download, check,
//                         conversion, save, reload, up to the speaker's new voice), beside
//                         `curl -s -o x.mp3 … && ffmpeg … -c:a pcm_f32le y.wav` on the same sample;
//   --pairs append N URL  pages 2 to 20 of the Explore tab, each from the moment its answer is
//                         in to the visible rows repainted, beside the same page's answer read by
//                         QJsonDocument and its 50 names appended to a QStringListModel shown in
//                         a QListView of the same size, laid out and painted (N rounds).
// Prints the medians and their ratio. Runs in a private folder of its own.

#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/speakers/SpeakerVoicePickerPopover.h"
#include "ui/speakers/VoicePickerListModel.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace quenla;

namespace {

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Voices {
    std::vector<SpeechVoiceOption> presets;
    std::vector<ReferenceVoiceProfile> clones;
    QStringList names;

    Voices()
    {
        const QStringList words{"Amber", "Basil", "Cedar",  "Dune", "Ember",
                                "Fern",  "Grove", "Harbor", "Iris", "Juniper"};
        for (int i = 0; i < 1000; ++i) {
            SpeechVoiceOption option;
            option.id = QStringLiteral("preset_%1").arg(i);
            option.name = words[i % words.size()] + QStringLiteral(" %1").arg(i);
            option.description = QStringLiteral("A calm voice, number %1").arg(i);
            presets.push_back(option);
            names << option.name;
        }
        for (int i = 0; i < 500; ++i) {
            ReferenceVoiceProfile profile;
            profile.id = QUuid::createUuid();
            profile.name = words[(i + 3) % words.size()] + QStringLiteral(" clone %1").arg(i);
            profile.audioFilename = QStringLiteral("clone-%1.wav").arg(i);
            profile.origin = ReferenceVoiceProfile::Origin::imported;
            clones.push_back(profile);
            names << profile.name;
        }
    }
};

struct Setting {
    DefaultsStore defaults;
    ToastManager toasts;
    VoicePreviewService preview;
    // The sheet's Explore tab browses on this client.
    VoiceExplorerService sheetCatalogue;
    // The popover's, in the community voices folder as the program's one client: the picker
    // borrows it and leaves it empty when it closes.
    VoiceExplorerService pickerCatalogue;
    SpeechEngineManager engine{DefaultsStore::standard()};
    Voices voices;
    QWidget anchor;

    explicit Setting(const QTemporaryDir &folder, const QString &catalogue = {})
        : defaults(QDir(folder.path()).filePath(QStringLiteral("Quenla.conf")), QString())
        , preview({}, toasts)
        , sheetCatalogue(QDir(folder.path()).filePath(QStringLiteral("voices")), nullptr, defaults)
        , pickerCatalogue(SpeechStorage::communityVoicesDirectory(), nullptr, defaults)
    {
        if (!catalogue.isEmpty())
            defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue);
        anchor.resize(240, 400);
        anchor.show();
    }
    SpeakerVoicePickerPopover *open(SpeakerVoicePickerModel::Callbacks callbacks = {})
    {
        Speaker speaker;
        speaker.id = QUuid::createUuid();
        speaker.name = QStringLiteral("Narrator");
        speaker.colorHex = QStringLiteral("3B82F6");
        auto *popover =
            new SpeakerVoicePickerPopover({.speaker = speaker,
                                           .currentModel = std::nullopt,
                                           .presetVoices = voices.presets,
                                           .clonedVoices = voices.clones},
                                          {.engine = engine,
                                           .defaults = defaults,
                                           .preview = preview,
                                           .catalogue = pickerCatalogue},
                                          std::move(callbacks), &anchor, QRect(0, 0, 240, 36));
        popover->present();
        popover->repaint();
        return popover;
    }
};

int keystrokePairs(int pairs)
{
    QTemporaryDir folder;
    Setting setting(folder);
    QStringListModel names(setting.voices.names);
    QSortFilterProxyModel filter;
    filter.setSourceModel(&names);
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView peer;
    peer.setModel(&filter);
    peer.resize(SpeakerVoicePickerPopover::kWidth, SpeakerVoicePickerPopover::kListMaximumHeight);
    peer.show();
    QApplication::processEvents();
    // Opened last: a window shown after it would close it, as a click outside does.
    SpeakerVoicePickerPopover *popover = setting.open();
    QApplication::processEvents();
    // Alternating one and two characters: every pair adds or removes one keystroke.
    const QStringList typed{QStringLiteral("e"), QStringLiteral("er")};
    std::vector<double> ours, theirs;
    for (int i = 0; i < pairs; ++i) {
        const QString text = typed[i % 2];
        QElapsedTimer timer;
        timer.start();
        popover->searchField()->setText(text);
        popover->list()->viewport()->repaint();
        ours.push_back(elapsedMs(timer));
        timer.restart();
        filter.setFilterFixedString(text);
        peer.viewport()->repaint();
        theirs.push_back(elapsedMs(timer));
    }
    std::printf("keystroke: picker %.3f ms, proxy filter %.3f ms, ratio %.2f\n", median(ours),
                median(theirs), median(ours) / median(theirs));
    popover->close();
    return 0;
}

int openPairs(int pairs)
{
    QTemporaryDir folder;
    Setting setting(folder);
    VoicePickerSheet::Contents contents;
    contents.currentModel = SpeechModelDescriptor::kokoro();
    contents.currentModel.features.supportsReferenceCloning = true;
    contents.availableVoices = setting.voices.presets;
    contents.availableProfiles = setting.voices.clones;
    contents.defaults = &setting.defaults;
    contents.systemMemoryGB = 32;
    std::vector<double> ours, theirs;
    for (int i = 0; i < pairs; ++i) {
        QElapsedTimer timer;
        timer.start();
        SpeakerVoicePickerPopover *popover = setting.open();
        ours.push_back(elapsedMs(timer));
        popover->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        timer.restart();
        auto *sheet = new VoicePickerSheet(setting.preview, setting.toasts, setting.sheetCatalogue,
                                           setting.defaults, &setting.anchor);
        sheet->setContents(contents);
        sheet->show();
        sheet->repaint();
        theirs.push_back(elapsedMs(timer));
        delete sheet;
    }
    std::printf("open: picker %.3f ms, voice picker sheet %.3f ms, ratio %.2f\n", median(ours),
                median(theirs), median(ours) / median(theirs));
    return 0;
}

// An application that notes when each turn of the event loop starts to deliver an event.
class TurnTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    static const QElapsedTimer &currentTurn() { return s_turn; }
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ == 0)
            s_turn.start();
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        return handled;
    }

private:
    static inline QElapsedTimer s_turn;
    int m_depth = 0;
};

// Spins the event loop until `done` holds; false after a minute.
template <class Done> bool waitUntil(Done done)
{
    QElapsedTimer patience;
    patience.start();
    while (!done()) {
        if (patience.elapsed() > 60000)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int importPairs(int pairs, const QString &catalogue)
{
    QTemporaryDir folder;
    Setting setting(folder, catalogue);
    CommunityVoice voice;
    voice.modelId = QStringLiteral("voice_1-a");
    voice.name = QStringLiteral("Nova");
    voice.description = QStringLiteral("A bright narrator");
    voice.audioFile = QStringLiteral("nova.mp3");
    voice.transcript = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    const QString url = catalogue + QStringLiteral("/voices/voice_1-a/audio");
    const QString peerMP3 = QDir(folder.path()).filePath(QStringLiteral("x.mp3"));
    const QString peerWAV = QDir(folder.path()).filePath(QStringLiteral("y.wav"));
    const QString peerCommand =
        QStringLiteral("curl -s -o '%1' '%2' && ffmpeg -v error -y -i '%1' -ac 1 -ar 24000 "
                       "-c:a pcm_f32le '%3'")
            .arg(peerMP3, url, peerWAV);
    std::vector<double> ours, theirs;
    for (int i = 0; i < pairs; ++i) {
        bool assigned = false;
        SpeakerVoicePickerPopover *popover =
            setting.open({.onAssignPreset = {},
                          .onAssignCloned = [&](const ReferenceVoiceProfile &) { assigned = true; },
                          .onDismiss = {}});
        // Each run downloads: the cached copy of the previous one would be reused.
        QFile::remove(popover->model().explorerService().cachedAudioURL(voice));
        QElapsedTimer timer;
        timer.start();
        popover->model().importAndAssign(voice);
        if (!waitUntil([&] {
                return assigned || popover->model().assignmentStatus().error.has_value();
            }) ||
            !assigned) {
            std::fprintf(stderr, "import failed: %s\n",
                         qPrintable(popover->model().assignmentStatus().error.value_or(
                             QStringLiteral("no answer"))));
            return 1;
        }
        ours.push_back(elapsedMs(timer));
        popover->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QFile::remove(peerMP3);
        QFile::remove(peerWAV);
        timer.restart();
        QProcess peer;
        peer.start(QStringLiteral("sh"), {QStringLiteral("-c"), peerCommand});
        if (!peer.waitForFinished(60000) || peer.exitCode() != 0) {
            std::fprintf(stderr, "peer failed: %s\n", peer.readAllStandardError().constData());
            return 1;
        }
        theirs.push_back(elapsedMs(timer));
    }
    std::printf("import: picker %.1f ms, curl + ffmpeg %.1f ms, ratio %.2f (goal: at most 1.50)\n",
                median(ours), median(theirs), median(ours) / median(theirs));
    return 0;
}

// The page's answer as the picker's client asked for it, fetched untimed for the peer.
QByteArray fetchPage(QNetworkAccessManager &network, const QString &catalogue, int page)
{
    QNetworkReply *reply = network.get(
        QNetworkRequest(QUrl(catalogue + QStringLiteral("/voices?page=%1&limit=%2&sort=popular")
                                             .arg(page)
                                             .arg(VoiceExplorerService::kPageSize))));
    waitUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

int appendPairs(int rounds, const QString &catalogue)
{
    QTemporaryDir folder;
    Setting setting(folder, catalogue);
    QNetworkAccessManager network;
    QStringListModel names;
    QListView peer;
    peer.setModel(&names);
    peer.resize(SpeakerVoicePickerPopover::kWidth, SpeakerVoicePickerPopover::kListMaximumHeight);
    peer.show();
    QApplication::processEvents();
    std::vector<double> ours, theirs, rowsReady;
    // Both sides start from the page's answer and end with the list showing its rows: the
    // picker's clock runs from the start of the event loop's turn that brings the answer (its
    // decoding, the merge into the list, the picker's rows) until the rows are painted; the
    // peer's from the same bytes through QJsonDocument, the names into the model, the list's own
    // layout (which it would otherwise run on its next turn, painting no rows until then) and
    // the paint.
    for (int round = 0; round < rounds; ++round) {
        SpeakerVoicePickerPopover *popover = setting.open();
        SpeakerVoicePickerModel &model = popover->model();
        VoiceExplorerService &explorer = model.explorerService();
        model.selectTab(SpeakerVoicePickerModel::Tab::explore);
        if (!waitUntil([&] {
                return explorer.voices().size() == std::size_t(VoiceExplorerService::kPageSize) &&
                       !explorer.isLoading() && !model.isSearching();
            }))
            return 1;
        QStringList firstPage;
        for (const CommunityVoice &voice : explorer.voices())
            firstPage << voice.name;
        names.setStringList(firstPage);
        for (int page = 2; page <= 20; ++page) {
            // As a user who pressed "Load More" at the end of the list sees it.
            popover->list()->scrollToBottom();
            peer.scrollToBottom();
            const std::size_t before = explorer.voices().size();
            // The page's last change (its loading ending) comes in the same turn as its rows;
            // the paint follows at once.
            bool painted = false;
            const QMetaObject::Connection ended =
                QObject::connect(&explorer, &VoiceExplorerService::isLoadingChanged, [&] {
                    if (explorer.isLoading() || explorer.voices().size() <= before)
                        return;
                    rowsReady.push_back(elapsedMs(TurnTimedApplication::currentTurn()));
                    popover->list()->viewport()->repaint();
                    ours.push_back(elapsedMs(TurnTimedApplication::currentTurn()));
                    painted = true;
                });
            model.loadMoreExplore();
            const bool came = waitUntil([&] { return painted; });
            QObject::disconnect(ended);
            if (!came) {
                std::fprintf(stderr, "page %d never came\n", page);
                return 1;
            }

            const QByteArray body = fetchPage(network, catalogue, page);
            QElapsedTimer timer;
            timer.start();
            QStringList added;
            const QJsonArray voices = QJsonDocument::fromJson(body)[u"voices"].toArray();
            for (const QJsonValue &voice : voices)
                added << voice[u"name"].toString();
            const int first = names.rowCount();
            names.insertRows(first, int(added.size()));
            for (int i = 0; i < added.size(); ++i)
                names.setData(names.index(first + i), added[i]);
            peer.doItemsLayout();
            peer.viewport()->repaint();
            theirs.push_back(elapsedMs(timer));
            // Both lists must hold the same names, or the pair measured different work.
            for (qsizetype i = 0; i < added.size(); ++i) {
                if (before + std::size_t(i) >= explorer.voices().size() ||
                    explorer.voices()[before + std::size_t(i)].name != added[i]) {
                    std::fprintf(stderr, "page %d: the peer's names differ\n", page);
                    return 1;
                }
            }
        }
        popover->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf(
        "append: picker %.3f ms (%.3f ms of it until the rows are in), string list %.3f ms, "
        "ratio %.2f (goal: at most 3 ms and 3.00)\n",
        median(ours), median(rowsReady), median(theirs), median(ours) / median(theirs));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the user's: the stores and caches live in a folder of the run's own.
    QTemporaryDir home;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    TurnTimedApplication app(argc, argv);
    const auto is = [&](const char *mode) { return argc >= 3 && std::strcmp(argv[2], mode) == 0; };
    const bool local = argc == 4 && (is("keystroke") || is("open"));
    const bool remote = argc == 5 && (is("import") || is("append"));
    if (argc == 1) {
        // bench/run.sh starts every program bare; the pairs are run by peers/ui_speaker_picker.sh.
        std::printf("usage: %s --pairs keystroke|open N, or --pairs import|append N URL "
                    "(timed by bench/peers/ui_speaker_picker.sh)\n",
                    argv[0]);
        return 0;
    }
    if ((!local && !remote) || std::strcmp(argv[1], "--pairs") != 0) {
        std::fprintf(stderr, "usage: %s --pairs keystroke|open N, or --pairs import|append N URL\n",
                     argv[0]);
        return 2;
    }
    const int pairs = std::max(1, std::atoi(argv[3]));
    if (is("import"))
        return importPairs(pairs, QString::fromUtf8(argv[4]));
    if (is("append"))
        return appendPairs(pairs, QString::fromUtf8(argv[4]));
    return is("keystroke") ? keystrokePairs(pairs) : openPairs(pairs);
}
