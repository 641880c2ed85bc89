// Whole-process programs for the voice library peers (bench/peers/voices_library.sh):
//   --make-data OUT               writes the library of 2,000 samples and 200 saved prompts (JSON)
//                                 that both sides of the filter figure read
//   --filter DATA RUNS            the My Voices page's work per keystroke (search, gender, the
//                                 designed/cloned split, both sorts) while "warm narrator" is
//                                 typed, under each sort order; prints the visible count of the
//                                 last keystroke, then the median ms per keystroke
//   --preview FILE SECONDS        the preview player from play() to the excerpt handed to the
//                                 output engine; prints the frames handed over, then the ms
#include "engine_bench_support.h"
#include "foundation/Dates.h"
#include "workspace/voicelibrary/MyVoicesLibrary.h"
#include "workspace/voicelibrary/VoicePreviewService.h"
#include "workspace/ToastManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quenla;

namespace {

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. An
// even count yields the upper of the two middle values (four samples give index 2), and an empty
// list yields 0 instead of reading out of bounds.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// These literals hold accented letters as UTF-8, so they must go through QString::fromUtf8, as
// words() and makeData() do. The mix of cases and accents gives the search and the sorts more than
// plain lowercase ASCII to handle.
const char *const kWords[] = {"warm",   "bright", "calm",     "deep",   "narrator", "Alicia",
                              "Bruno",  "Élan",   "Zoë",      "studio", "podcast",  "husky",
                              "gentle", "radio",  "Brisbane", "news",   "whisper",  "Tali"};
// "designed" appears in three spellings, differing in case and in a trailing space, so the tags
// read back by filter() are not uniform.
const char *const kTags[] = {"designed", "Designed",  "designed ", "audiobook",
                             "ads",      "narration", "character", "ÉTÉ"};

// Draws with replacement, so a phrase can repeat a word. Each call advances the shared sequence by
// `count` draws, which shifts whatever is generated after it.
QString words(bench::Sequence &random, int count)
{
    QStringList picked;
    for (int i = 0; i < count; ++i)
        picked.append(QString::fromUtf8(kWords[random.next(int(std::size(kWords)))]));
    return picked.join(u' ');
}

int makeData(const QString &path)
{
    // The fixed seed makes the draws repeat from run to run. Adding, removing or moving a draw
    // changes all the data that follows it, and figures taken on the old data no longer compare.
    bench::Sequence random(18);
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    QJsonArray samples;
    for (int i = 0; i < 2000; ++i) {
        QJsonArray tags;
        // The draw sits in the loop's initializer, so the tag count is chosen once per sample and
        // not again at each step. The same tag may be picked twice.
        for (int t = random.next(3); t > 0; --t)
            tags.append(QString::fromUtf8(kTags[random.next(int(std::size(kTags)))]));
        // The gender is stored as a bare number that filter() uses as an index into its own table,
        // so the range drawn here and the length and order of that table must change together.
        samples.append(QJsonObject{
            {"name",
             words(random, 1 + random.next(2)) + QStringLiteral(" %1").arg(random.next(300))},
            {"description", words(random, 4 + random.next(8))},
            {"tags", tags},
            {"gender", random.next(4)},
            {"createdAt", toIso8601(base.addSecs(random.next(30000000)))},
        });
    }
    QJsonArray prompts;
    for (int i = 0; i < 200; ++i) {
        // Every tenth prompt (i = 0, 10, 20 and so on, 20 of the 200) spells its model ID with a
        // capital Q, so the data holds both cases of the same ID.
        prompts.append(QJsonObject{
            {"name", words(random, 2) + QStringLiteral(" %1").arg(random.next(40))},
            {"prompt", words(random, 12)},
            {"modelID", i % 10 == 0 ? QStringLiteral("Qwen3-voice-design")
                                    : QStringLiteral("qwen3-voice-design")},
            {"createdAt", toIso8601(base.addSecs(random.next(30000000)))},
        });
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(QJsonObject{{"samples", samples}, {"prompts", prompts}}).toJson());
    return 0;
}

// Expects a file written by makeData(): dates are dereferenced and genders indexed straight from
// the JSON. All parsing happens before the first timer starts, so the median covers only the
// evaluation.
int filter(const QString &path, int runs)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QJsonObject data = QJsonDocument::fromJson(file.readAll()).object();
    std::vector<ReferenceVoiceProfile> profiles;
    for (const QJsonValue &value : data.value("samples").toArray()) {
        const QJsonObject entry = value.toObject();
        ReferenceVoiceProfile profile;
        profile.id = QUuid::createUuid();
        profile.origin = ReferenceVoiceProfile::Origin::imported;
        profile.name = entry.value("name").toString();
        profile.traits.description = entry.value("description").toString();
        for (const QJsonValue &tag : entry.value("tags").toArray())
            profile.traits.tags.append(tag.toString());
        const SpeechVoiceGender genders[] = {SpeechVoiceGender::unknown, SpeechVoiceGender::female,
                                             SpeechVoiceGender::male, SpeechVoiceGender::neutral};
        profile.traits.gender = genders[entry.value("gender").toInt()];
        profile.createdAt = *parseIso8601(entry.value("createdAt").toString());
        profiles.push_back(std::move(profile));
    }
    std::vector<SavedDesignedVoice> prompts;
    for (const QJsonValue &value : data.value("prompts").toArray()) {
        const QJsonObject entry = value.toObject();
        SavedDesignedVoice voice;
        voice.id = QUuid::createUuid();
        voice.name = entry.value("name").toString();
        voice.prompt = entry.value("prompt").toString();
        voice.modelID = entry.value("modelID").toString();
        voice.createdAt = *parseIso8601(entry.value("createdAt").toString());
        prompts.push_back(std::move(voice));
    }
    // Thirteen characters, so each run adds thirteen samples per sort order.
    const QString typed = QStringLiteral("warm narrator");
    std::vector<double> times;
    qsizetype visible = 0;
    for (int run = 0; run < runs; ++run) {
        for (MyVoicesLibrary::SortOrder order : MyVoicesLibrary::kAllSortOrders) {
            // Each prefix ("w", "wa", "war" and so on) stands for one keystroke and is evaluated
            // from the full lists, with no result carried over from the shorter prefix.
            for (qsizetype length = 1; length <= typed.size(); ++length) {
                MyVoicesLibrary::Filters filters;
                filters.searchText = typed.left(length);
                filters.sortOrder = order;
                // Started after the filters are built, so copying the prefix is not counted. The
                // contents are destroyed at the end of the loop body, after the time is read, so
                // their release is not counted either.
                QElapsedTimer timer;
                timer.start();
                const MyVoicesLibrary::Contents contents =
                    MyVoicesLibrary::evaluate(profiles, prompts, filters);
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
                // Overwritten each time, so what remains is the count for the full text under the
                // last sort order. With zero runs it stays 0 and the median prints as 0.000.
                visible = contents.visibleVoiceCount;
            }
        }
    }
    std::printf("%lld visible\n%.3f\n", static_cast<long long>(visible), median(times));
    return 0;
}

// Hands the excerpt to no device: the figure ends where the real engine would take it.
class HandedOver : public PlaybackEngine {
public:
    double duration() const override { return 0; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    bool isPlaying() const override { return false; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setRate(float) override {}
    void setVolume(float) override {}
};

int preview(QCoreApplication &app, const QString &path, double seconds)
{
    ToastManager toasts;
    QElapsedTimer timer;
    // Negative means that no excerpt has been handed over yet; the check after the event loop
    // relies on it.
    double handed = -1;
    size_t frames = 0;
    // The factory captures the timer and the results by reference, so they are declared before the
    // service and outlive it.
    VoicePreviewService service(
        [&](std::vector<float> samples, int) -> std::unique_ptr<PlaybackEngine> {
            handed = double(timer.nsecsElapsed()) / 1e6;
            frames = samples.size();
            // The exit is queued, not called here, so the service gets its engine back before the
            // loop is told to end.
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
            return std::make_unique<HandedOver>();
        },
        toasts);
    QObject::connect(&service, &VoicePreviewService::errorMessageChanged, &app, [&] {
        // The signal may also report that the message was cleared; only an actual message ends the
        // run with a failure.
        if (service.errorMessage()) {
            std::fprintf(stderr, "%s\n", qPrintable(*service.errorMessage()));
            QCoreApplication::exit(1);
        }
    });
    // Playback starts from inside the event loop, because an exit requested before exec() runs
    // would have no effect and the program would keep waiting.
    QTimer::singleShot(0, &app, [&] {
        timer.start();
        service.play(path, QStringLiteral("bench"), seconds);
    });
    const int status = app.exec();
    // A loop that ended with status 0 but without a handover also counts as a failure, so a time
    // of -1 is never printed.
    if (status != 0 || handed < 0)
        return 1;
    std::printf("%zu frames\n%.1f\n", frames, handed);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without arguments the mode is empty and falls through to the usage text. That path returns
    // 2, which tells a wrong call apart from a mode that failed with 1.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--make-data" && argc == 3)
        return makeData(QString::fromLocal8Bit(argv[2]));
    if (mode == "--filter" && argc == 4)
        return filter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (mode == "--preview" && argc == 4)
        return preview(app, QString::fromLocal8Bit(argv[2]), std::atof(argv[3]));
    std::fprintf(stderr,
                 "usage: %s --make-data OUT | --filter DATA RUNS | --preview FILE SECONDS\n",
                 argv[0]);
    return 2;
}
