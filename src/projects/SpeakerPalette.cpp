/*
 * Hands out speaker colours from a fixed list of eight, preferring one that is not in use yet.
 */
#include "projects/SpeakerPalette.h"

namespace quenla::SpeakerPalette {

const QStringList &colors()
{
    static const QStringList palette = {
        QStringLiteral("3B82F6"), QStringLiteral("10B981"), QStringLiteral("8B5CF6"),
        QStringLiteral("F59E0B"), QStringLiteral("EC4899"), QStringLiteral("06B6D4"),
        QStringLiteral("F43F5E"), QStringLiteral("14B8A6"),
    };
    return palette;
}

QString nextColor(const QStringList &inUse)
{
    const QStringList &palette = colors();
    for (const QString &color : palette) {
        if (!inUse.contains(color, Qt::CaseSensitive))
            return color;
    }
    // Duplicates in `inUse` count towards its length: 8 entries give the first colour, 9 the
    // second.
    return palette.at(inUse.size() % palette.size());
}

} // namespace quenla::SpeakerPalette
