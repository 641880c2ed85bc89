#include "engine/kokoro/EspeakKokoroEngine.h"

#include "engine/kokoro/KokoroTTSError.h"
#include "foundation/AppPaths.h"
#include "foundation/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <espeak-ng/speak_lib.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quenla {

namespace {

constexpr int kOutputSampleRate = 24000;
constexpr int kNormalRate = 175; // espeak-ng's words per minute at speed 1

EspeakVoice female(const char *name, const char *language, const char *variant, int pitch,
                   int range = 50)
{
    return {QString::fromLatin1(name),
            QString::fromLatin1(language),
            QString::fromLatin1(variant),
            pitch,
            range,
            true};
}

EspeakVoice male(const char *name, const char *language, const char *variant, int pitch,
                 int range = 50)
{
    return {QString::fromLatin1(name),
            QString::fromLatin1(language),
            QString::fromLatin1(variant),
            pitch,
            range,
            false};
}

// Resamples the library's 16-bit output to 24,000 Hz float, one synthesis at a time.
class Resampler {
public:
    explicit Resampler(int inputRate)
    {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&m_context, &mono, AV_SAMPLE_FMT_FLT, kOutputSampleRate, &mono,
                                AV_SAMPLE_FMT_S16, inputRate, 0, nullptr) < 0 ||
            swr_init(m_context) < 0) {
            swr_free(&m_context);
            throw KokoroTTSError::generationFailed(
                QStringLiteral("The speech resampler could not be set up."));
        }
    }
    ~Resampler() { swr_free(&m_context); }
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Pass no input to drain what the filter still holds.
    std::vector<float> convert(const short *input, int count)
    {
        const int capacity = swr_get_out_samples(m_context, count);
        if (capacity <= 0)
            return {};
        std::vector<float> output(static_cast<size_t>(capacity));
        auto *out = reinterpret_cast<uint8_t *>(output.data());
        const auto *in = reinterpret_cast<const uint8_t *>(input);
        const int produced = swr_convert(m_context, &out, capacity, input ? &in : nullptr, count);
        output.resize(static_cast<size_t>(std::max(produced, 0)));
        return output;
    }

private:
    SwrContext *m_context = nullptr;
};

// The voice file espeak-ng selects a language by. Looking up "en-gb" or "fr-fr" by name fails in
// the library (the command-line program falls back to a search by language), so those two are
// named by their files.
QString languageVoiceFile(const QString &language)
{
    if (language == QStringLiteral("en-gb"))
        return QStringLiteral("gmw/en");
    if (language == QStringLiteral("fr-fr"))
        return QStringLiteral("roa/fr");
    return language;
}

QString overlayVariantName(const EspeakVoice &voice)
{
    return QStringLiteral("quenla-") + voice.name;
}

// espeak-ng's voices carry state from one synthesis to the next (pitch flutter, roughness, echo)
// and draw breath noise at random, so the same sentence would come out slightly different every
// time. The engine speaks through a data folder of its own: the packaged tables linked in, and
// for every Kokoro voice a variant written from its base variant without those four effects.
// Returns the folder to initialise espeak-ng with (`overlay`); the packaged one when the overlay
// cannot be made.
QString prepareOverlay(const QString &dataFolder, const QString &overlay)
{
    const QDir source(dataFolder);
    QDir target(overlay);
    if (!QDir().mkpath(overlay + QStringLiteral("/voices/!v")))
        return dataFolder;
    auto link = [](const QString &from, const QString &to) {
        const QFileInfo existing(to);
        if (existing.isSymLink() && existing.symLinkTarget() == from)
            return true;
        if (existing.isSymLink() || existing.isFile())
            QFile::remove(to);
        return QFile::link(from, to);
    };
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry.fileName() == QStringLiteral("voices"))
            continue;
        if (!link(entry.absoluteFilePath(), target.filePath(entry.fileName())))
            return dataFolder;
    }
    const QString voicesMb = source.filePath(QStringLiteral("voices/mb"));
    if (QFileInfo(voicesMb).isDir())
        link(voicesMb, target.filePath(QStringLiteral("voices/mb")));

    for (const EspeakVoice &voice : espeakVoices()) {
        QFile base(source.filePath(QStringLiteral("voices/!v/") + voice.variant));
        if (!base.open(QIODevice::ReadOnly | QIODevice::Text))
            return dataFolder;
        QString text;
        QTextStream out(&text);
        for (const QString &line : QString::fromUtf8(base.readAll()).split(u'\n')) {
            const QString keyword = line.trimmed().section(u' ', 0, 0).toLower();
            if (keyword == QStringLiteral("name") || keyword == QStringLiteral("flutter") ||
                keyword == QStringLiteral("roughness") || keyword == QStringLiteral("echo") ||
                keyword.startsWith(QStringLiteral("breath")))
                continue;
            out << line << '\n';
        }
        out << "name " << overlayVariantName(voice) << "\nflutter 0\nroughness 0\necho 0 0\n";
        out.flush();
        const QString path =
            target.filePath(QStringLiteral("voices/!v/") + overlayVariantName(voice));
        QFile file(path);
        if (file.exists() && file.open(QIODevice::ReadOnly) &&
            QString::fromUtf8(file.readAll()) == text)
            continue;
        file.close();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text.toUtf8()) != text.toUtf8().size())
            return dataFolder;
    }
    return overlay;
}

// libespeak-ng 1.51 looks past the end of a clause in its own stack frame: when the clause's last
// word ends in a suffix its rules strip (a Spanish plural such as "casas", or an English word such
// as "shivers" read by a Spanish voice), it reads on after the clause's terminator until it meets
// a space, through stack memory it never wrote. What lies there is what earlier work on this
// thread left behind (our chunk handling, Qt's event posting, a lock taken the slow way when the
// machine is busy); where it holds no space byte the read runs off the top of the thread's stack.
// Filling the stack below us with spaces before the library runs, and again after our own work
// inside its callback, leaves a space wherever the library has not written, so the read stops at
// the clause's end. The depth covers the library's deepest frames (its clause translation alone
// takes some 7 KB) many times over.
[[gnu::noinline]] void fillUnusedStackWithSpaces()
{
    char unused[128 * 1024];
    std::memset(unused, ' ', sizeof unused);
    // The array is never read: this keeps the fill from being dropped as a dead store.
    asm volatile("" : : "r"(unused) : "memory");
}

struct SynthesisJob {
    QString dataFolder;
    EspeakVoice voice;
    QByteArray text;
    int rate = kNormalRate;
    KokoroInferenceEngine::Handlers handlers;
};

// The one thread that owns espeak-ng's global synthesiser.
class EspeakThread {
public:
    static EspeakThread &shared()
    {
        static EspeakThread thread;
        return thread;
    }

    void enqueue(SynthesisJob job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    ~EspeakThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        if (!m_initialisedFolder.isEmpty())
            espeak_Terminate();
    }

private:
    EspeakThread()
        : m_thread([this] { run(); })
    {
    }

    void run()
    {
        for (;;) {
            SynthesisJob job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            std::exception_ptr failure;
            try {
                synthesise(job);
            } catch (...) {
                failure = std::current_exception();
            }
            if (job.handlers.onEnd)
                job.handlers.onEnd(failure);
        }
    }

    void initialise(const QString &dataFolder)
    {
        if (m_initialisedFolder == dataFolder) {
            // The folder spoken through is most often the overlay in the user's cache, which can
            // be emptied while the program runs: espeak-ng then finds no voice variant and speaks
            // silence, without an error, for the rest of the run. It is made again where the
            // library was pointed, and the voice read again; the library keeps what it has
            // loaded (its own shutdown can hang on its idle queue thread: it is not restarted).
            if (m_variantsFromOverlay &&
                !QFileInfo::exists(m_speakingFolder + QStringLiteral("/phontab"))) {
                m_variantsFromOverlay =
                    prepareOverlay(dataFolder, m_speakingFolder) == m_speakingFolder;
                m_currentVoice.clear();
            }
            return;
        }
        if (!m_initialisedFolder.isEmpty()) {
            espeak_Terminate();
            m_initialisedFolder.clear();
        }
        m_variantsFromOverlay = false;
        const QString speakingFolder = prepareOverlay(
            dataFolder, QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                            QStringLiteral("/Quenla/espeak-ng-data"));
        if (speakingFolder != dataFolder)
            m_variantsFromOverlay = true;
        else
            qCWarning(lcKokoroTTS) << "Speaking with the packaged espeak-ng voices; the same text "
                                      "may sound slightly different each time";
        const QByteArray path = QFile::encodeName(speakingFolder);
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, path.constData(),
                                           espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0)
            throw KokoroTTSError::generationFailed(
                QStringLiteral("The speech engine could not start (espeak-ng data not readable)."));
        espeak_SetSynthCallback(&EspeakThread::onSynth);
        m_currentVoice.clear();
        m_inputRate = rate;
        m_initialisedFolder = dataFolder;
        m_speakingFolder = speakingFolder;
    }

    void synthesise(SynthesisJob &job)
    {
        initialise(job.dataFolder);
        const QString variant =
            m_variantsFromOverlay ? overlayVariantName(job.voice) : job.voice.variant;
        const QByteArray voiceName =
            (languageVoiceFile(job.voice.language) + u'+' + variant).toUtf8();
        // A long text is spoken sentence by sentence in one voice: loading the voice again for
        // each (its files and its language's dictionary) is a good part of the time of a short
        // sentence, and the same voice stays selected until another is set.
        if (voiceName != m_currentVoice) {
            m_currentVoice.clear();
            fillUnusedStackWithSpaces();
            if (espeak_SetVoiceByName(voiceName.constData()) != EE_OK)
                throw KokoroTTSError::generationFailed(
                    QStringLiteral("The speech engine has no voice %1.").arg(job.voice.name));
            m_currentVoice = voiceName;
        }
        espeak_SetParameter(espeakRATE, job.rate, 0);
        espeak_SetParameter(espeakPITCH, job.voice.pitch, 0);
        espeak_SetParameter(espeakRANGE, job.voice.range, 0);

        Resampler resampler(m_inputRate);
        // Whatever random draws the synthesiser still makes start from the same seed each time.
        std::srand(1);
        m_current = &job;
        m_resampler = &resampler;
        fillUnusedStackWithSpaces();
        const espeak_ERROR result =
            espeak_Synth(job.text.constData(), static_cast<size_t>(job.text.size()) + 1, 0,
                         POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
        m_current = nullptr;
        m_resampler = nullptr;
        if (result != EE_OK)
            throw KokoroTTSError::generationFailed(
                QStringLiteral("The speech engine failed (espeak-ng error %1).").arg(result));
        std::vector<float> tail = resampler.convert(nullptr, 0);
        if (!tail.empty() && job.handlers.onChunk)
            job.handlers.onChunk(std::move(tail));
    }

    static int onSynth(short *wave, int count, espeak_EVENT *)
    {
        EspeakThread &self = shared();
        if (!wave || count <= 0 || !self.m_current || !self.m_resampler)
            return 0;
        {
            std::vector<float> chunk = self.m_resampler->convert(wave, count);
            if (!chunk.empty() && self.m_current->handlers.onChunk)
                self.m_current->handlers.onChunk(std::move(chunk));
        }
        // The library goes on translating the next clause on the stack our handling just used.
        fillUnusedStackWithSpaces();
        // A cancelled generation (a quitting program among them) does not wait for the rest of
        // a long sentence, which on a slow machine can take seconds: non-zero ends the synthesis.
        const auto &stopRequested = self.m_current->handlers.stopRequested;
        return stopRequested && stopRequested() ? 1 : 0;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<SynthesisJob> m_jobs;
    bool m_stopping = false;
    // Touched by the engine thread only.
    QString m_initialisedFolder;
    QString m_speakingFolder; // the overlay made from it, or the same folder
    bool m_variantsFromOverlay = false;
    QByteArray m_currentVoice; // the voice espeak-ng has selected, empty when none is known
    int m_inputRate = 22050;
    SynthesisJob *m_current = nullptr;
    Resampler *m_resampler = nullptr;
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace

const std::vector<EspeakVoice> &espeakVoices()
{
    static const std::vector<EspeakVoice> voices = {
        female("af_heart", "en-us", "f3", 50),
        female("af_alloy", "en-us", "f1", 50),
        female("af_aoede", "en-us", "Andrea", 55),
        female("af_bella", "en-us", "f2", 50),
        female("af_jessica", "en-us", "f4", 48),
        female("af_kore", "en-us", "Alicia", 58),
        female("af_nicole", "en-us", "f5", 45),
        female("af_nova", "en-us", "anika", 52),
        female("af_river", "en-us", "belinda", 46, 40),
        female("af_sarah", "en-us", "linda", 50),
        female("af_sky", "en-us", "Annie", 60, 60),
        male("am_adam", "en-us", "m1", 40),
        male("am_echo", "en-us", "m2", 50),
        male("am_eric", "en-us", "m3", 48),
        male("am_fenrir", "en-us", "m4", 38),
        male("am_liam", "en-us", "m6", 52),
        male("am_michael", "en-us", "m7", 46),
        male("am_onyx", "en-us", "m8", 35),
        male("am_puck", "en-us", "Andy", 58, 60),
        male("am_santa", "en-us", "Lee", 44),
        female("bf_alice", "en-gb", "f1", 52),
        female("bf_emma", "en-gb", "f2", 48),
        female("bf_isabella", "en-gb", "f4", 55),
        female("bf_lily", "en-gb", "f5", 58),
        male("bm_daniel", "en-gb", "m1", 46),
        male("bm_fable", "en-gb", "m3", 52),
        male("bm_george", "en-gb", "m2", 42),
        male("bm_lewis", "en-gb", "m6", 50),
        female("jf_alpha", "ja", "f2", 52),
        female("jf_gongitsune", "ja", "f3", 48),
        female("jf_nezumi", "ja", "f5", 58),
        female("jf_tebukuro", "ja", "f1", 50),
        male("jm_kumo", "ja", "m1", 42),
        female("zf_xiaobei", "cmn", "f1", 52),
        female("zf_xiaoni", "cmn", "f5", 56),
        female("zf_xiaoxiao", "cmn", "f2", 50),
        female("zf_xiaoyi", "cmn", "f3", 48),
        male("zm_yunjian", "cmn", "m3", 48),
        male("zm_yunxi", "cmn", "m2", 52),
        male("zm_yunxia", "cmn", "m1", 40),
        male("zm_yunyang", "cmn", "m6", 46),
        female("ef_dora", "es", "f3", 50),
        male("em_alex", "es", "m3", 48),
        female("ff_siwis", "fr-fr", "f2", 52),
        female("hf_alpha", "hi", "f1", 52),
        female("hf_beta", "hi", "f3", 48),
        female("hf_omega", "hi", "f5", 56),
        male("hm_psi", "hi", "m2", 46),
        female("if_sara", "it", "f4", 52),
        male("im_nicola", "it", "m4", 46),
        female("pf_dora", "pt-br", "f2", 52),
        male("pm_alex", "pt-br", "m6", 44),
        male("pm_santa", "pt-br", "m2", 50),
    };
    return voices;
}

std::optional<EspeakVoice> espeakVoice(const QString &name)
{
    for (const EspeakVoice &voice : espeakVoices()) {
        if (voice.name == name)
            return voice;
    }
    return std::nullopt;
}

EspeakKokoroEngine::EspeakKokoroEngine(QString dataFolder)
    : m_dataFolder(std::move(dataFolder))
{
}

void EspeakKokoroEngine::generateAudio(const QString &voice, const QString &text, float speed,
                                       Handlers handlers)
{
    const std::optional<EspeakVoice> found = espeakVoice(voice);
    if (!found)
        throw KokoroTTSError::generationFailed(
            QStringLiteral("The speech engine has no voice %1.").arg(voice));
    if (!std::isfinite(speed) || speed <= 0)
        speed = 1.0f;
    SynthesisJob job;
    job.dataFolder = m_dataFolder;
    job.voice = *found;
    job.text = text.toUtf8();
    job.rate = std::clamp(static_cast<int>(std::lround(kNormalRate * speed)), 80, 450);
    job.handlers = std::move(handlers);
    qCDebug(lcKokoroTTS) << "espeak-ng synthesis queued:" << voice << "rate" << job.rate << "bytes"
                         << job.text.size();
    EspeakThread::shared().enqueue(std::move(job));
}

EspeakKokoroEngineProvider::EspeakKokoroEngineProvider(std::optional<QStringList> searchFolders)
    : m_searchFolders(std::move(searchFolders))
{
}

QStringList EspeakKokoroEngineProvider::defaultSearchFolders()
{
    QStringList folders;
    const QByteArray fromEnvironment = qgetenv("ESPEAK_DATA_PATH");
    if (!fromEnvironment.isEmpty()) {
        const QString path = QFile::decodeName(fromEnvironment);
        folders << path + QStringLiteral("/espeak-ng-data") << path;
    }
    folders << AppPaths::resourceDirectory() + QStringLiteral("/espeak-ng-data")
            << QStringLiteral(QUENLA_ESPEAK_LIBDIR "/espeak-ng-data")
            << QStringLiteral("/usr/share/espeak-ng-data")
            << QStringLiteral("/usr/local/share/espeak-ng-data");
    return folders;
}

bool EspeakKokoroEngineProvider::isUsableDataFolder(const QString &folder)
{
    const QDir dir(folder);
    for (const char *table : {"phontab", "phonindex", "phondata", "intonations"}) {
        const QFileInfo info(dir.filePath(QString::fromLatin1(table)));
        if (!info.isFile() || info.size() == 0)
            return false;
    }
    return QFileInfo(dir.filePath(QStringLiteral("lang"))).isDir() ||
           QFileInfo(dir.filePath(QStringLiteral("voices"))).isDir();
}

std::optional<QString> EspeakKokoroEngineProvider::locateModel() const
{
    const QStringList folders = m_searchFolders.value_or(defaultSearchFolders());
    for (const QString &folder : folders) {
        if (isUsableDataFolder(folder)) {
            qCInfo(lcKokoroTTS) << "Found speech engine data at:" << folder;
            return QDir(folder).absolutePath();
        }
    }
    qCInfo(lcKokoroTTS) << "No espeak-ng data folder found";
    return std::nullopt;
}

std::unique_ptr<KokoroInferenceEngine>
EspeakKokoroEngineProvider::createEngine(const QString &location) const
{
    return std::make_unique<EspeakKokoroEngine>(location);
}

QString EspeakKokoroEngineProvider::missingModelMessage() const
{
    return QStringLiteral("The espeak-ng speech data was not found. Install the espeak-ng-data "
                          "package and restart Quenla.");
}

QStringList EspeakKokoroEngineProvider::voiceNames() const
{
    QStringList names;
    for (const EspeakVoice &voice : espeakVoices())
        names << voice.name;
    return names;
}

} // namespace quenla
