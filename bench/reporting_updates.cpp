// The reporting services where they could cost the user something:
//   bench_reporting_updates --update FEED_URL PUBLIC_KEY_FILE FOLDER
//       checks the feed, downloads the newer package it names and verifies its Ed25519 signature
//       with the program's own updater, then exits 0 (1 when it is refused). The peer script
//       times the whole process against curl and openssl doing the same.
//   bench_reporting_updates --idle
//       makes the updater and exits: the resident memory the process has without a download.
//   bench_reporting_updates --track N
//       N usage events with sharing on and no events address, as the program records them (the
//       GUI thread taking its queued calls every 1,000): resident memory after the first 100 and
//       after all N, the buffer's size, and the median cost of one call beside one read of the
//       sharing switch from the defaults (goals: growth under 1 MiB, at most 3 times the read).
#include "foundation/DefaultsStore.h"
#include "reporting/AnalyticsService.h"
#include "reporting/FeedUpdater.h"
#include "reporting/ServiceRequest.h"
#include "reporting/UpdatePrompts.h"
#include "reporting/UsageEventService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <vector>

using namespace quenla;

namespace {

// Says yes to the download and ends the run with the outcome; nothing is shown.
class AcceptingPrompts : public UpdatePrompts {
public:
    void showUpdateFound(const UpdateItem &, const Running &,
                         std::function<void(bool)> answer) override
    {
        answer(true);
    }
    void showUpdateDownloaded(const UpdateItem &, const QString &) override
    {
        QCoreApplication::exit(0);
    }
    void showUpToDate(const Running &) override { fail("nothing newer on the feed"); }
    void showCheckFailed(const QString &description) override { fail(description); }
    void showDownloadFailed(const QString &description) override { fail(description); }

private:
    static void fail(const QString &why)
    {
        std::fprintf(stderr, "update refused: %s\n", qPrintable(why));
        QCoreApplication::exit(1);
    }
};

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').front().toLong();
    }
    return 0;
}

long residentKiB()
{
    return statusKiB("VmRSS");
}

// The largest anonymous resident memory of the process while it runs, sampled every 2 ms: what
// the process itself holds, beside the file pages of a mapped package, which are the kernel's
// page cache and are given back under pressure.
class AnonymousPeak {
public:
    AnonymousPeak()
        : m_sampler([this] {
            while (!m_stop.load()) {
                m_peak = std::max(m_peak.load(), statusKiB("RssAnon"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~AnonymousPeak()
    {
        m_stop = true;
        m_sampler.join();
        m_peak = std::max(m_peak.load(), statusKiB("RssAnon"));
        std::printf("anonymous peak %ld KiB, whole peak %ld KiB\n", m_peak.load(),
                    statusKiB("VmHWM"));
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peak{0};
    std::thread m_sampler;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int update(const QString &feed, const QString &keyFile, const QString &folder, bool idle)
{
    const AnonymousPeak peak;
    QByteArray key;
    if (!idle) {
        QFile file(keyFile);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        key = file.readAll();
    }
    AcceptingPrompts prompts;
    FeedUpdater updater({.defaults = DefaultsStore::standard(),
                         .session = ServiceRequest::sharedSession,
                         .feed = idle ? std::nullopt : std::optional(QUrl(feed)),
                         .publicKey = key,
                         .downloadFolder = folder,
                         .shortVersion = QStringLiteral("0.1.0"),
                         .build = QStringLiteral("1"),
                         .prompts = prompts});
    if (idle)
        return 0;
    if (!updater.canCheckForUpdates())
        return 3;
    QTimer::singleShot(0, &updater, [&updater] { updater.checkForUpdates(); });
    return QCoreApplication::exec();
}

int track(long count)
{
    // The switch is read from the defaults at every call, as the program reads it.
    DefaultsStore::standard().remove(QString::fromLatin1(UsageEventService::kEnabledKey));
    // Wired as the program wires it at start-up.
    AnalyticsService::configure(
        {.defaults = DefaultsStore::standard(), .usage = UsageEventService::shared()});
    const AnalyticsService::Parameters parameters{
        {QStringLiteral("model"), QStringLiteral("kokoro")},
        {QStringLiteral("voice"), QStringLiteral("af_heart")}};
    constexpr int kBatch = 1000;
    const QString key = QString::fromLatin1(UsageEventService::kEnabledKey);
    volatile bool sink = false;
    long afterHundred = 0;
    // Calls and reads in alternating batches, so that both meet the same machine.
    std::vector<double> perCall, perRead, ratios;
    for (long done = 0; done < count;) {
        QElapsedTimer timer;
        timer.start();
        const long batch = std::min<long>(kBatch, count - done);
        for (long i = 0; i < batch; ++i)
            AnalyticsService::track(QStringLiteral("Speech.generated"), parameters);
        QCoreApplication::processEvents();
        const double call = double(timer.nsecsElapsed()) / double(batch);
        done += batch;
        if (!afterHundred && done >= 100)
            afterHundred = residentKiB();
        timer.restart();
        for (int i = 0; i < kBatch; ++i)
            sink = sink ^ DefaultsStore::standard().value(key, true).toBool();
        const double read = double(timer.nsecsElapsed()) / kBatch;
        perCall.push_back(call);
        perRead.push_back(read);
        ratios.push_back(call / std::max(read, 1.0));
    }
    const long end = residentKiB();
    std::printf("%ld track calls: buffer %zu events (at most %zu); resident %ld KiB after 100, "
                "%ld KiB after all: %+ld KiB (goal < 1024)\n",
                count, UsageEventService::shared().buffer().size(),
                UsageEventService::kMaximumBuffered, afterHundred, end, end - afterHundred);
    std::printf("one call %.0f ns, one defaults read %.0f ns (medians): %.2f times, the median of "
                "%zu paired batches (goal <= 3.00)\n",
                median(perCall), median(perRead), median(ratios), ratios.size());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 5 && arguments[1] == QLatin1String("--update"))
        return update(arguments[2], arguments[3], arguments[4], false);
    if (arguments.size() == 2 && arguments[1] == QLatin1String("--idle"))
        return update(QString(), QString(), QString(), true);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--track"))
        return track(arguments[2].toLong());
    std::fprintf(stderr, "usage: %s --update FEED KEY FOLDER | --idle | --track N\n", argv[0]);
    return 2;
}
