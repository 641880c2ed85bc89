#include "bridges/FishS2Service.h"

#include "domain/SpeechStorage.h"

#include <QDir>

namespace quenla {

FishS2Service::FishS2Service(QObject *parent)
    : LocalSpeechServerService(
          QStringLiteral("FishS2Service"), QStringLiteral("The Fish Audio S2 Pro engine"),
          SpeechStorage::torchBridgeRoot(QStringLiteral("FishS2")),
          SpeechStorage::port(QString::fromLatin1(SpeechStorage::kFishS2PortPrefix)), parent)
{
}

QString FishS2Service::modelsDirectory() const
{
    return QDir(engineRoot()).filePath(QStringLiteral("models"));
}

bool FishS2Service::isInstalled(const QString &) const
{
    // The pinned downloads come with the Fish engine itself; this build downloads none, so no
    // model of it is complete on disk.
    return false;
}

QCoro::Task<void> FishS2Service::remove(SpeechModelDescriptor)
{
    QDir models(modelsDirectory());
    if (models.exists() && !models.removeRecursively())
        throw QuenlaError(QStringLiteral("FishS2Service"), 2,
                          QStringLiteral("The Fish Audio S2 Pro files could not be removed."),
                          models.path());
    co_return;
}

} // namespace quenla
