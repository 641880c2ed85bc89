// One community sample download into a fresh cache folder, for whole-process timings and peak
// memory against curl followed by ffprobe: "--download BASE ID FOLDER" downloads and checks the
// sample of voice ID from the catalogue at BASE; "--idle BASE FOLDER" makes the same client and
// asks only for the tag list, the baseline of the memory comparison.

#include "engine/EngineTestSupport.h"
#include "foundation/DefaultsStore.h"
#include "voices/community/VoiceExplorerService.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace quenla;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!((mode == "--download" && argc > 4) || (mode == "--idle" && argc > 3))) {
        std::fprintf(stderr, "usage: %s --download BASE ID FOLDER | --idle BASE FOLDER\n", argv[0]);
        return 2;
    }
    QTemporaryDir settings;
    DefaultsStore defaults(settings.filePath(QStringLiteral("user.conf")),
                           settings.filePath(QStringLiteral("policy.conf")));
    defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, QString::fromLocal8Bit(argv[2]));
    const QString folder = QString::fromLocal8Bit(mode == "--download" ? argv[4] : argv[3]);
    try {
        VoiceExplorerService service(folder, nullptr, defaults);
        if (mode == "--idle") {
            test::awaitTask(service.fetchTags());
            return service.availableTags().empty() ? 1 : 0;
        }
        CommunityVoice voice;
        voice.modelId = QString::fromLocal8Bit(argv[3]);
        voice.name = voice.modelId;
        voice.audioFile = QStringLiteral("sample.mp3");
        const QString path = test::awaitTask(service.downloadAudio(voice));
        std::printf("%s\n", qPrintable(path));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
