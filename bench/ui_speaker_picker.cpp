// The speaker voice picker beside plain peers, pair by pair in one run, over 1,000 preset and 500
// cloned voices:
//   --pairs keystroke N   one more typed character in the search field of the open picker (the
//                         filter, the list model and the paint of the visible rows), beside a
//                         QSortFilterProxyModel substring filter over a QStringListModel of the
//                         same names, painted in a list of the same size;
//   --pairs open N        a new picker made, given its start tab and painted once, beside the
//                         composer's voice picker sheet made and painted on the same voices.
// Prints the medians and their ratio. Runs in a private folder of its own.

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/speakers/SpeakerVoicePickerPopover.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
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
    SpeechEngineManager engine;
    Voices voices;
    QWidget anchor;

    explicit Setting(const QTemporaryDir &folder)
        : defaults(QDir(folder.path()).filePath(QStringLiteral("Quenla.conf")), QString())
        , preview({}, &toasts)
    {
        anchor.resize(240, 400);
        anchor.show();
    }
    SpeakerVoicePickerPopover *open()
    {
        Speaker speaker;
        speaker.id = QUuid::createUuid();
        speaker.name = QStringLiteral("Narrator");
        speaker.colorHex = QStringLiteral("3B82F6");
        auto *popover = new SpeakerVoicePickerPopover(
            {.speaker = speaker,
             .currentModel = std::nullopt,
             .presetVoices = voices.presets,
             .clonedVoices = voices.clones},
            {.engine = engine, .defaults = defaults, .preview = preview}, {}, &anchor,
            QRect(0, 0, 240, 36));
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
        auto *sheet = new VoicePickerSheet(&setting.anchor, &setting.preview, &setting.toasts,
                                           nullptr, &setting.defaults);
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the user's: the stores and caches live in a folder of the run's own.
    QTemporaryDir home;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    QApplication app(argc, argv);
    if (argc != 4 || std::strcmp(argv[1], "--pairs") != 0 ||
        (std::strcmp(argv[2], "keystroke") != 0 && std::strcmp(argv[2], "open") != 0)) {
        std::fprintf(stderr, "usage: %s --pairs keystroke|open N\n", argv[0]);
        return 2;
    }
    const int pairs = std::max(1, std::atoi(argv[3]));
    return std::strcmp(argv[2], "keystroke") == 0 ? keystrokePairs(pairs) : openPairs(pairs);
}
