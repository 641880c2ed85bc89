/*
 * Looks for a weights file in the "KokoroModel" folder of the resource directory and reports its
 * path, or the message to show when there is none. Each lookup reads the file system again, so a
 * file added later is found without a new provider. Creating engines and naming voices is left to
 * subclasses.
 */
#include "engine/kokoro/KokoroWeightsFileProvider.h"

#include "foundation/Logging.h"

#include <QDir>
#include <QFileInfo>

namespace quenla {

namespace {

constexpr quint64 kMinimumWeightsBytes = 1000000;

std::optional<quint64> usableSize(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    // A negative size is raised to 0 before the cast; as an unsigned number it would be huge and
    // pass the minimum.
    const quint64 size = static_cast<quint64>(std::max<qint64>(info.size(), 0));
    if (size < kMinimumWeightsBytes)
        return std::nullopt;
    return size;
}

} // namespace

KokoroWeightsFileProvider::KokoroWeightsFileProvider(QString resourceDirectory)
    : m_resourceDirectory(std::move(resourceDirectory))
{
}

std::optional<QString> KokoroWeightsFileProvider::bundledModelURL(const QString &resourceDirectory)
{
    // An empty path would make QDir search the current working directory.
    if (resourceDirectory.isEmpty())
        return std::nullopt;
    const QDir folder(QDir(resourceDirectory).filePath(QStringLiteral("KokoroModel")));
    const QString primary = folder.filePath(QStringLiteral("kokoro-v1_0.safetensors"));
    // The first name wins when both files are usable; a primary file that is too small does not
    // stop the search.
    if (const auto size = usableSize(primary)) {
        qCInfo(lcKokoroTTS).nospace()
            << "Found bundled model at: " << primary << " (" << *size << " bytes)";
        return primary;
    }
    const QString alternative = folder.filePath(QStringLiteral("model.safetensors"));
    if (const auto size = usableSize(alternative)) {
        qCInfo(lcKokoroTTS).nospace()
            << "Found bundled model (alt) at: " << alternative << " (" << *size << " bytes)";
        return alternative;
    }
    qCInfo(lcKokoroTTS) << "No valid bundled model found in KokoroModel directory (files may be "
                           "Git LFS pointers)";
    return std::nullopt;
}

std::optional<QString> KokoroWeightsFileProvider::locateModel() const
{
    return bundledModelURL(m_resourceDirectory);
}

QString KokoroWeightsFileProvider::missingModelMessage() const
{
    return QStringLiteral("Voice model not found or invalid. If running from source, ensure Git "
                          "LFS files are pulled (install git-lfs and run `git lfs pull`).");
}

} // namespace quenla
