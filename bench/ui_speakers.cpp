// The speakers panel beside plain peers, pair by pair in one run:
//   --pairs refresh N   a rename in a cast of 200, through the panel model to the repainted rows,
//                       beside a bare QListView over a QStringListModel of the same names;
//   --pairs add N       a speaker added in a project of 20 scripts of 2,000 segments through the
//                       panel model, beside the same write through ProjectScriptBinding alone.
// Prints the medians and their ratio.

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "projects/Project.h"
#include "ui/speakers/SpeakersPanel.h"
#include "workspace/projects/ProjectScriptBinding.h"
#include "workspace/speakers/SpeakersPanelModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace quenla;

namespace {

// Reads nanoseconds and divides, so steps shorter than a millisecond keep their fraction:
// 1,250,000 ns gives 1.25.
double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes its own copy, so the sort leaves the caller's samples in the order they were taken. The
// list must hold at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // An even count gives the upper of the two middle values: with 4 samples, index 2, the third
    // smallest.
    return values[values.size() / 2];
}

Speaker speakerNamed(const QString &name)
{
    Speaker speaker;
    speaker.id = QUuid::createUuid();
    speaker.name = name;
    speaker.colorHex = QStringLiteral("3B82F6");
    return speaker;
}

// Each script gets a copy of the same cast, ids included, so the speaker tags in its body match
// its own list. With segments to write, castSize must be at least 1, because the speaker is picked
// modulo the cast.
Project projectOf(int scripts, int segments, int castSize)
{
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Bench");
    project.modelID = SpeechModelDescriptor::kokoro().id;
    for (int i = 0; i < castSize; ++i)
        project.speakers.push_back(speakerNamed(QStringLiteral("Speaker %1").arg(i + 1)));
    for (int s = 0; s < scripts; ++s) {
        Script script;
        script.id = QUuid::createUuid();
        script.name = QStringLiteral("Script %1").arg(s + 1);
        script.modelID = project.modelID;
        script.speakers = project.speakers;
        QString body;
        for (int n = 0; n < segments; ++n) {
            // Lines go round the cast in turn: with 4 speakers, segment 5 falls to index 1. With
            // 200 speakers and 10 segments, only the first ten get a line.
            const Speaker &speaker = project.speakers[size_t(n) % project.speakers.size()];
            body += QStringLiteral("<<speaker:") +
                    speaker.id.toString(QUuid::WithoutBraces).toUpper() +
                    QStringLiteral(">>Line %1 of the dialogue goes here.\n").arg(n);
        }
        script.bodyMarkup = body;
        project.scripts.push_back(std::move(script));
    }
    return project;
}

int refreshPairs(int pairs)
{
    SpeechEngineManager engine{DefaultsStore::standard()};
    Project project = projectOf(1, 10, 200);
    ProjectScriptBinding binding(project, project.scripts[0].id);
    SpeakersPanelModel model(&binding, engine);
    SpeakersPanel panel(model);
    panel.resize(260, 900);
    panel.show();
    QStringList names;
    for (const Speaker &speaker : project.speakers)
        names << speaker.name;
    QStringListModel bareNames(names);
    QListView bare;
    bare.setModel(&bareNames);
    bare.resize(260, 900);
    bare.show();
    // Handles the events that showing the two windows has queued, so the first timed pair doesn't
    // pay for them.
    QApplication::processEvents();
    std::vector<double> ours, peer;
    for (int i = 0; i < pairs; ++i) {
        // Cycles through the ten speakers who have a line in the script: pair 12 renames row 2.
        const int row = i % 10;
        // The pair number makes each name new, so a row that comes round again still changes: row
        // 0 gets "Renamed 0", then "Renamed 10".
        const QString name = QStringLiteral("Renamed %1").arg(i);
        QElapsedTimer timer;
        timer.start();
        model.renameSpeaker(project.speakers[size_t(row)].id, name);
        // repaint() paints before it returns; update() would only queue the paint, and the sample
        // would miss it.
        panel.listView()->viewport()->repaint();
        ours.push_back(elapsedMs(timer));
        timer.restart();
        bareNames.setData(bareNames.index(row), name);
        bare.viewport()->repaint();
        peer.push_back(elapsedMs(timer));
    }
    // The ratio is between the two medians, not a median of per-pair ratios; above 1 the panel is
    // the slower.
    std::printf("refresh: panel %.3f ms, bare list %.3f ms, ratio %.2f\n", median(ours),
                median(peer), median(ours) / median(peer));
    return 0;
}

int addPairs(int pairs)
{
    SpeechEngineManager engine{DefaultsStore::standard()};
    Project ours = projectOf(20, 2000, 4);
    // Copied before either binding exists, so both sides start from equal data and then write to
    // separate projects.
    Project peer = ours;
    ProjectScriptBinding oursBinding(ours, ours.scripts[0].id);
    ProjectScriptBinding peerBinding(peer, peer.scripts[0].id);
    SpeakersPanelModel model(&oursBinding, engine);
    std::vector<double> oursMs, peerMs;
    for (int i = 0; i < pairs; ++i) {
        QElapsedTimer timer;
        timer.start();
        model.addSpeaker();
        oursMs.push_back(elapsedMs(timer));
        timer.restart();
        // Fetching the script and building the speaker count towards the peer's time, along with
        // the write.
        Script script = peerBinding.value();
        script.speakers.push_back(speakerNamed(QStringLiteral("Peer %1").arg(i)));
        peerBinding.write(script);
        peerMs.push_back(elapsedMs(timer));
    }
    std::printf("add: panel model %.3f ms, binding alone %.3f ms, ratio %.2f\n", median(oursMs),
                median(peerMs), median(oursMs) / median(peerMs));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin on construction. A platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication has taken its own options, such as -platform, out of argc and
    // argv. The count comes first, so argv[1] and argv[2] exist when compared.
    if (argc != 4 || std::strcmp(argv[1], "--pairs") != 0 ||
        (std::strcmp(argv[2], "refresh") != 0 && std::strcmp(argv[2], "add") != 0)) {
        std::fprintf(stderr, "usage: %s --pairs refresh|add N\n", argv[0]);
        return 2;
    }
    // atoi gives 0 for text that is no number; raising that to 1 leaves median() a sample to
    // return.
    const int pairs = std::max(1, std::atoi(argv[3]));
    return std::strcmp(argv[2], "refresh") == 0 ? refreshPairs(pairs) : addPairs(pairs);
}
