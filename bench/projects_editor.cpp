// The project editor on large projects.
//   bench_projects_editor                        Google Benchmark: a keystroke through the binding
//                                                (20 and 2 scripts of 300 clips and 50 KB of text),
//                                                a write that removes a speaker from 20 scripts of
//                                                2,000 segments beside the codec alone on the same
//                                                bodies, and a switch between two scripts of 300
//                                                clips to the first paint of the editor
//                                                and saveNow of the 20-script project; a keystroke
//                                                in a script of 2,000 segments to its block
//                                                reason beside one decode and segmentation
//                                                and to the director bar and project inspector,
//                                                and a key typed in the shown editor
//   bench_projects_editor --write-project FILE   writes that project as the store writes it
//   bench_projects_editor --generate SEGMENTS PAIRS [kokoro | server STANDINS]
//                                                a script of SEGMENTS segments generated through
//                                                the editor (save, service, merge, save, toast)
//                                                with an in-process stand-in engine that answers
//                                                at once, paired with the same requests sent
//                                                straight to the engine manager; prints per pair
//                                                the editor's seconds, the service's alone and
//                                                the manager's summed calls; with "kokoro" the
//                                                in-process Kokoro engine speaks instead, with
//                                                "server" the Torch bridge's client against the
//                                                listener stand-in of STANDINS (tests/standins),
//                                                a loopback server speaking the bridge protocol
//                                                that answers every request at once, its
//                                                folders in a temporary data folder
#include "instant_engine.h"
#include "project_bench_support.h"

#include "bridges/TorchBridgeProfile.h"
#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "projects/production/ProjectGenerationService.h"
#include "ui/design/ReduceMotion.h"
#include "ui/projects/editor/DirectorBar.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/editor/ProjectInspectorPanel.h"
#include "ui/projects/editor/ProjectInspectorPieces.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <cstdio>
#include <memory>

using namespace quenla;

namespace {

constexpr int kSpeakers = 4;

// Sounds nothing: the editor's player is made, never heard.
class SilentOutput : public TimelineAudioPlayback {
public:
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    bool isPlaying() const override { return false; }
    bool play() override { return false; }
    void pause() override {}
    void stop() override {}
};

// `scripts` scripts of `clips` clips each, whose bodies hold `segments` lines, four speakers taking
// turns: long lines of about 170 characters (300 of them make about 50 KB of UTF-8), or short ones
// of about 75, a line of dialogue.
Project generatedProject(int scripts, int clips, int segments, bool longLines = true)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Generated series");
    project.createdAt = now;
    project.updatedAt = now;
    project.modelID = QStringLiteral("kokoro");
    project.speakers = bench::fourSpeakers(QStringLiteral("af_heart"));
    for (int s = 0; s < scripts; ++s) {
        Script script;
        script.id = QUuid::createUuid();
        script.name = QStringLiteral("Episode %1").arg(s + 1);
        script.modelID = project.modelID;
        script.speakers = project.speakers;
        script.createdAt = now;
        script.updatedAt = now;
        for (int line = 0; line < segments; ++line) {
            script.bodyMarkup +=
                QStringLiteral("<<speaker:") +
                uuidText(project.speakers[size_t(line % kSpeakers)].id) + QStringLiteral(">>") +
                (longLines ? QStringLiteral("Line %1 of episode %2, read by one of the four "
                                            "speakers of the series, long enough to be a real "
                                            "line of a real script.\n")
                           : QStringLiteral("Line %1 of episode %2, one short line said.\n"))
                    .arg(line)
                    .arg(s);
        }
        double start = 0;
        for (int c = 0; c < clips; ++c) {
            script.timeline.clips.push_back(
                bench::clipWithOneTake(project.speakers[size_t(c % kSpeakers)].id,
                                       QStringLiteral("Line %1 of episode %2.").arg(c).arg(s),
                                       QUuid::createUuid(), start, 2.75, now));
            start += 3.0;
        }
        project.scripts.push_back(std::move(script));
    }
    return project;
}

// The editor's collaborators on a temporary folder, with one project stored.
struct Editor {
    QTemporaryDir folder;
    ProjectsService projects{folder.filePath(QStringLiteral("Projects"))};
    DefaultsStore defaults{folder.filePath(QStringLiteral("defaults.conf")),
                           folder.filePath(QStringLiteral("policy.conf"))};
    ToastManager toasts;
    SpeechEngineManager engine{DefaultsStore::standard()};
    // The cast picker's preview player and catalogue client, the client's samples in the folder.
    VoicePreviewService preview{{}, toasts};
    VoiceExplorerService catalogue{folder.filePath(QStringLiteral("Community voices")), nullptr,
                                   defaults};
    ProjectEditorLayout layout{defaults};
    Project project;

    explicit Editor(const Project &generated)
        : project(projects.save(generated))
    {
    }
    ProjectEditor::Collaborators collaborators(SpeechEngineManager &withEngine)
    {
        return {.projects = projects,
                .engine = withEngine,
                .toasts = toasts,
                .defaults = defaults,
                .layout = layout,
                .preview = preview,
                .catalogue = catalogue,
                .makePlayer = [](const QString &) { return std::make_shared<SilentOutput>(); }};
    }
    ProjectEditor::Collaborators collaborators() { return collaborators(engine); }
};

// What the window hands the shown editor besides its editor: the wish for less motion, off.
struct ShownEditor {
    explicit ShownEditor(Editor &editor)
        : editor(editor)
    {
    }
    Editor &editor;
    ReduceMotion motion;
    ProjectEditorView view{std::make_unique<ProjectEditor>(editor.project, editor.collaborators()),
                           motion, [] {}};
};

void BM_KeystrokeThroughTheBinding(benchmark::State &state)
{
    Editor editor(generatedProject(int(state.range(0)), 300, 300));
    ProjectEditor projectEditor(editor.project, editor.collaborators());
    ProjectEditorModel &model = projectEditor.model();
    for (auto _ : state) {
        Script script = model.scriptBinding()->value();
        script.bodyMarkup += u'x';
        model.scriptBinding()->write(script);
    }
    state.counters["KB"] = model.workingProject().scripts[0].bodyMarkup.toUtf8().size() / 1e3;
}
BENCHMARK(BM_KeystrokeThroughTheBinding)
    ->Arg(20)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_RemoveSpeakerThroughTheBinding(benchmark::State &state)
{
    const Project generated = generatedProject(20, 0, 2000, false);
    for (auto _ : state) {
        state.PauseTiming();
        Project project = generated;
        ProjectScriptBinding binding(project, project.scripts[0].id);
        Script script = binding.value();
        script.speakers.pop_back();
        state.ResumeTiming();
        binding.write(script);
    }
}
BENCHMARK(BM_RemoveSpeakerThroughTheBinding)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The peer of the removal: decoding and encoding the same 20 bodies, nothing else.
void BM_CodecAloneOnTheSameBodies(benchmark::State &state)
{
    const Project generated = generatedProject(20, 0, 2000, false);
    for (auto _ : state) {
        for (const Script &script : generated.scripts)
            benchmark::DoNotOptimize(
                ScriptMarkupCodec::encode(ScriptMarkupCodec::decode(script.bodyMarkup)).size());
    }
}
BENCHMARK(BM_CodecAloneOnTheSameBodies)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// A keystroke in a script of 2,000 segments, then what the editor's generation controls read
// from it: the block reason, the unsupported-tags warning and the segment count, from one decode
// and one segmentation of the new text.
void BM_KeystrokeToBlockReason(benchmark::State &state)
{
    Editor editor(generatedProject(1, 0, 2000, false));
    ProjectEditor projectEditor(editor.project, editor.collaborators());
    ProjectEditorModel &model = projectEditor.model();
    std::optional<QString> reason;
    for (auto _ : state) {
        Script script = model.scriptBinding()->value();
        script.bodyMarkup += u'x';
        model.scriptBinding()->write(script);
        reason = projectEditor.generation().generationBlockReason();
        benchmark::DoNotOptimize(model.scriptHasUnsupportedTags());
        benchmark::DoNotOptimize(model.currentSegments().size());
    }
    state.SetLabel((reason ? *reason : QStringLiteral("ready")).toStdString());
}
BENCHMARK(BM_KeystrokeToBlockReason)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The same keystroke to the director bar and the project inspector, each redrawn from the
// editor model as the editor's view redraws them.
void BM_KeystrokeToDirectorBarAndInspector(benchmark::State &state)
{
    Editor editor(generatedProject(1, 0, 2000, false));
    ProjectEditor projectEditor(editor.project, editor.collaborators());
    ProjectEditorModel &model = projectEditor.model();
    DirectorBar bar(projectEditor);
    ProjectInspectorPanel inspector;
    QObject::connect(&model, &ProjectEditorModel::workingProjectChanged, &inspector,
                     [&] { inspector.refresh(ProjectInspectorContent::state(projectEditor)); });
    inspector.refresh(ProjectInspectorContent::state(projectEditor));
    for (auto _ : state) {
        Script script = model.scriptBinding()->value();
        script.bodyMarkup += u'x';
        model.scriptBinding()->write(script);
    }
    state.SetLabel(
        (inspector.metric(QStringLiteral("Words"))->value() + u' ' + bar.blockCountLabel()->text())
            .toStdString());
}
BENCHMARK(BM_KeystrokeToDirectorBarAndInspector)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// A key typed at the end of the 2,000-segment script in the shown editor, to everything that
// follows it there: the text, its footer, the director bar, the inspector and the timeline.
void BM_TypedKeystrokeInTheShownEditor(benchmark::State &state)
{
    Editor editor(generatedProject(1, 0, 2000, false));
    ShownEditor shown(editor);
    ProjectEditorView &view = shown.view;
    view.resize(1280, 860);
    view.show();
    QApplication::processEvents();
    QTextEdit *text = view.scriptTextView()->textEdit();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(text, Qt::Key_X);
        // The caret's segment and the footer follow one turn after the key.
        QApplication::processEvents();
    }
    state.SetLabel(view.inspector()->metric(QStringLiteral("Words"))->value().toStdString());
}
BENCHMARK(BM_TypedKeystrokeInTheShownEditor)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Its peer: one decode and one segmentation of the same body, nothing else.
void BM_DecodeAndSegmentTheSameBody(benchmark::State &state)
{
    const Project generated = generatedProject(1, 0, 2000, false);
    const Script &script = generated.scripts.front();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ScriptSegmenter::segment(ScriptMarkupCodec::decode(script.bodyMarkup), script.id)
                .size());
}
BENCHMARK(BM_DecodeAndSegmentTheSameBody)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_SwitchScriptToFirstPaint(benchmark::State &state)
{
    Editor editor(generatedProject(2, 300, 300));
    ShownEditor shown(editor);
    ProjectEditorView &view = shown.view;
    view.resize(1280, 860);
    view.show();
    QApplication::processEvents();
    int next = 1;
    for (auto _ : state) {
        view.model().selectScript(editor.project.scripts[size_t(next)].id);
        view.repaint();
        next = 1 - next;
    }
}
BENCHMARK(BM_SwitchScriptToFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SaveNow(benchmark::State &state)
{
    Editor editor(generatedProject(20, 300, 300));
    ProjectEditor projectEditor(editor.project, editor.collaborators());
    ProjectEditorModel &model = projectEditor.model();
    for (auto _ : state) {
        model.renameScript(editor.project.scripts[0].id, QStringLiteral("Edited"));
        if (!projectEditor.autosave().saveNow())
            state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_SaveNow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int writeProject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(encodeJsonData(generatedProject(20, 300, 300), JsonFormat::Pretty));
    return 0;
}

// A script of `segments` lines for one voice of the model.
Project instantProject(int segments, const QString &modelID, const QString &voiceID)
{
    Project project = generatedProject(1, 0, segments, false);
    project.modelID = modelID;
    for (Speaker &speaker : project.speakers)
        speaker.voiceID = voiceID;
    project.syncCastToScripts();
    return project;
}

// The editor's whole generation, from Generate Script to the end of the merge; seconds.
double generateThroughTheEditor(Editor &editor, SpeechEngineManager &engine, int segments)
{
    editor.project = editor.projects.save(
        instantProject(segments, editor.project.modelID, *editor.project.speakers[0].voiceID));
    ProjectEditor projectEditor(editor.project, editor.collaborators(engine));
    ProjectGeneration &generation = projectEditor.generation();
    projectEditor.appear();
    QElapsedTimer timer;
    timer.start();
    // An event loop that ends with the run: a polling wait would sleep between segments.
    QEventLoop loop;
    for (auto signal : {&ProjectGeneration::generationInFlightChanged,
                        &ProjectGeneration::generationServiceChanged})
        QObject::connect(&generation, signal, &loop, [&] {
            if (!generation.isGenerationRunning())
                loop.quit();
        });
    if (ProjectGenerationService *service = generation.generationService())
        QObject::connect(service, &ProjectGenerationService::isGeneratingChanged, &loop, [&] {
            if (!generation.isGenerationRunning())
                loop.quit();
        });
    generation.requestGeneration();
    if (generation.isGenerationRunning())
        loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (int(projectEditor.model().currentScript()->timeline.clips.size()) != segments)
        return -1;
    projectEditor.disappear();
    return seconds;
}

const QString kServerModel = QStringLiteral("chatterbox-turbo");

void writeSeedFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    writeFileAtomically(path, data);
}

// The real engine manager whose Chatterbox Turbo runs on its Torch bridge as on this platform,
// the bridge's server program replaced by the listener stand-in of `standins`: the runtime's
// interpreter is the fake one, which launches the listener in the server's place, and the
// listener speaks the bridge protocol (its health with this installation's version and
// namespace, the token, /generate) and answers every request at once with a short sine. The
// model's files are in place and it is installed. It is given one preset voice, "one", so that
// the requests carry no voice sample: the manager's calls are then the bridge's round trips and
// the decoding of their audio, nothing else to hide the editor's own work behind.
std::unique_ptr<SpeechEngineManager> serverEngineManager(const QString &standins)
{
    // A namespace of its own: the bridge's port and folders follow it, away from any other
    // program or test on this machine.
    const QString bridgeNamespace =
        QStringLiteral("bench.generation.%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    qputenv("QUENLA_BRIDGE_NAMESPACE", bridgeNamespace.toUtf8());
    const TorchBridgeProfile profile = *TorchBridgeProfile::profile(kServerModel);
    const QDir root(SpeechStorage::torchBridgeRoot(profile.containerName));
    const QString python = root.filePath(QStringLiteral("venv/bin/python"));
    QDir().mkpath(QFileInfo(python).path());
    QFile::remove(python);
    QFile::copy(QDir(standins).filePath(QStringLiteral("fake_python.sh")), python);
    QFile::setPermissions(python,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString state = root.filePath(QStringLiteral("fake-python"));
    qputenv("QUENLA_FAKE_PYTHON_STATE", QFile::encodeName(state));
    writeSeedFile(QDir(state).filePath(QStringLiteral("config")),
                  QStringLiteral("SERVER_MODE=command\nSERVER_COMMAND=\"/usr/bin/python3 %1 --http "
                                 "--health-version %2 --instance-id %3\"\n")
                      .arg(QDir(standins).filePath(QStringLiteral("listener.py")),
                           profile.scriptVersion, bridgeNamespace)
                      .toUtf8());
    writeSeedFile(root.filePath(QStringLiteral("venv/.quenla-environment-complete")), {});
    writeSeedFile(root.filePath(QStringLiteral("runtime.marker")),
                  profile.runtimeIdentifier().toUtf8());
    const TorchBridgeModelFiles &files = profile.files.at(kServerModel);
    QString folder = files.repoID;
    folder.replace(u'/', QStringLiteral("--"));
    const QDir snapshot(root.filePath(
        QStringLiteral("huggingface/hub/models--%1/snapshots/%2").arg(folder, files.revision)));
    for (QString pattern : files.allowPatterns)
        writeSeedFile(snapshot.filePath(pattern.replace(u'*', QStringLiteral("part"))), "x");
    writeSeedFile(root.filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName)),
                  encodeJsonData(QStringList{kServerModel}));

    SpeechEngineManager::Dependencies deps;
    deps.catalog = SpeechModelDescriptor::catalogForHost(false);
    for (SpeechModelDescriptor &model : deps.catalog) {
        if (model.id != kServerModel)
            continue;
        model.features.supportsPresetVoices = true;
        SpeechVoiceOption voice;
        voice.id = QStringLiteral("one");
        voice.name = QStringLiteral("One");
        model.voiceOptions = {voice};
    }
    auto manager =
        std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
    if (manager->installState(kServerModel) != SpeechModelInstallState::installed)
        return nullptr;
    return manager;
}

enum class Speaking { instant, kokoro, server };

// With `kokoro` the in-process Kokoro engine speaks instead of the in-process stand-in, with
// `server` the listener stand-in of `standins` behind the Torch bridge.
int generate(int segments, int pairs, Speaking speaker, const QString &standins)
{
    const QString modelID = speaker == Speaking::kokoro   ? SpeechModelDescriptor::kokoro().id
                            : speaker == Speaking::server ? kServerModel
                                                          : QStringLiteral("bench-instant");
    const QString voiceID =
        speaker == Speaking::kokoro ? QStringLiteral("af_heart") : QStringLiteral("one");
    // The stand-in server's runtime, model files and bridge folders go in a data folder of the
    // run's own, made before the manager and removed after it: a bridge root of the user's is
    // never touched.
    QTemporaryDir serverData;
    if (speaker == Speaking::server)
        qputenv("XDG_DATA_HOME", QFile::encodeName(serverData.path()));
    bench::InstantEngine *instant = nullptr;
    std::unique_ptr<SpeechEngineManager> engine =
        speaker == Speaking::kokoro
            ? std::make_unique<SpeechEngineManager>(DefaultsStore::standard())
        : speaker == Speaking::server
            ? serverEngineManager(standins)
            : bench::instantEngineManager(bench::instantModel(modelID), instant);
    if (!engine) {
        std::fprintf(stderr, "the stand-in server's model is not installed\n");
        return 1;
    }
    if (speaker == Speaking::kokoro &&
        !QTest::qWaitFor([&] { return !engine->kokoroVoices().empty(); }, 60000)) {
        std::fprintf(stderr, "the Kokoro voices did not load\n");
        return 1;
    }
    Editor editor(instantProject(segments, modelID, voiceID));
    const Script script = editor.project.scripts.front();
    std::vector<SpeechGenerationRequest> requests;
    for (const ScriptSegmenter::Segment &segment :
         ScriptSegmenter::segmentMarkup(script.bodyMarkup, script.id)) {
        SpeechGenerationRequest request;
        request.text = segment.spokenText;
        request.modelID = modelID;
        request.voiceID = voiceID;
        request.voiceSettings = VoiceSettings::defaults();
        requests.push_back(request);
    }
    // The first request starts the server (or loads the model); no pair should carry that.
    try {
        bench::await(engine->performGenerate(requests.front()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the first generation failed: %s\n",
                     qPrintable(userFacingDescription(error)));
        return 1;
    }
    ProjectGenerationService service(*engine, editor.projects);
    for (int pair = 0; pair < pairs; ++pair) {
        double ours = 0;
        double serviceAlone = 0;
        double managerCalls = 0;
        auto throughTheEditor = [&] {
            ours = generateThroughTheEditor(editor, *engine, segments);
            QDir(editor.projects.audioDirectory(editor.project.id)).removeRecursively();
        };
        auto throughTheServiceAndTheManager = [&] {
            QElapsedTimer timer;
            timer.start();
            const QUuid scratch = QUuid::createUuid();
            bench::await(service.generate(script, scratch));
            serviceAlone = double(timer.nsecsElapsed()) / 1e9;
            QDir(editor.projects.audioDirectory(scratch)).removeRecursively();
            timer.restart();
            for (const SpeechGenerationRequest &request : requests)
                benchmark::DoNotOptimize(
                    bench::await(engine->performGenerate(request)).samples.size());
            managerCalls = double(timer.nsecsElapsed()) / 1e9;
        };
        // Taking turns at going first keeps a drift of the machine's load out of the ratios.
        if (pair % 2 == 0) {
            throughTheEditor();
            throughTheServiceAndTheManager();
        } else {
            throughTheServiceAndTheManager();
            throughTheEditor();
        }
        if (ours < 0) {
            std::fprintf(stderr, "the editor's generation did not finish with %d clips\n",
                         segments);
            return 1;
        }
        std::printf("%.4f %.4f %.4f\n", ours, serviceAlone, managerCalls);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--write-project")
        return writeProject(QString::fromLocal8Bit(argv[2]));
    if (argc > 3 && QByteArray(argv[1]) == "--generate") {
        const QByteArray kind = argc > 4 ? QByteArray(argv[4]) : QByteArray();
        if (kind == "server" && argc < 6) {
            std::fprintf(stderr, "usage: %s --generate SEGMENTS PAIRS server STANDINS\n", argv[0]);
            return 2;
        }
        return generate(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(),
                        kind == "kokoro"   ? Speaking::kokoro
                        : kind == "server" ? Speaking::server
                                           : Speaking::instant,
                        kind == "server" ? QString::fromLocal8Bit(argv[5]) : QString());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
