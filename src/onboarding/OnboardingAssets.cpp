/*
 * Finds and decodes the onboarding pictures in the resource folder, checking names before a path
 * is built from them.
 */
#include "onboarding/OnboardingAssets.h"

#include "foundation/AppPaths.h"

#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace quenla::OnboardingAssets {

std::optional<QString> url(const QString &name, const QString &ext)
{
    // An empty name or extension fails too, since each pattern asks for at least one character.
    // The compiled patterns are kept between calls.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    static const QRegularExpression plainExtension(QStringLiteral("^[a-z0-9]+$"));
    if (!plainName.match(name).hasMatch() || !plainExtension.match(ext).hasMatch())
        return std::nullopt;
    const QString path = AppPaths::resourceDirectory() + QStringLiteral("/Onboarding/") + name +
                         QLatin1Char('.') + ext;
    // A folder of that name is turned away as well as a missing file.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QImage> image(const QString &name, const QString &ext)
{
    const std::optional<QString> path = url(name, ext);
    if (!path)
        return std::nullopt;
    QImageReader reader(*path);
    QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

} // namespace quenla::OnboardingAssets
