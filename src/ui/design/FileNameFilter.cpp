/*
 * Builds the pattern by spelling each character as a set of its two cases: "mp3" becomes
 * "*.[mM][pP][33]", a digit being the same in both.
 */
#include "ui/design/FileNameFilter.h"

#include <QStringList>

namespace quenla::QuenlaDesign {

QString anyCaseNameFilter(const QString &name, std::initializer_list<QStringView> extensions)
{
    QStringList patterns;
    for (QStringView extension : extensions) {
        QString pattern = QStringLiteral("*.");
        for (QChar c : extension)
            pattern += u'[' + c.toLower() + c.toUpper() + u']';
        patterns << pattern;
    }
    return name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

} // namespace quenla::QuenlaDesign
