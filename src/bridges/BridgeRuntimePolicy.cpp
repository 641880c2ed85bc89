/*
 * Turns interpreter and pip version output into numbers and decides from them, and from a failed
 * install's error text, whether the environment is to be rebuilt. The parsers return nothing for
 * output they cannot read, and shouldForceRepair takes a missing version as no reason to rebuild.
 */
#include "bridges/BridgeRuntimePolicy.h"

#include <QRegularExpression>
#include <QStringList>

namespace quenla {

std::optional<BridgePythonVersion> BridgePythonVersion::parse(const QString &output)
{
    const QString trimmed = output.trimmed();
    // Only the first dot splits. "3.12" gives 3 and 12, while "3.12.4" leaves "12.4", which is no
    // integer, so a single number remains and the result is none.
    const qsizetype dot = trimmed.indexOf(u'.');
    QStringList pieces;
    if (dot < 0)
        pieces << trimmed;
    else
        pieces << trimmed.left(dot) << trimmed.mid(dot + 1);
    QList<int> numbers;
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            continue;
        bool ok = false;
        const int number = piece.toInt(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    return BridgePythonVersion{numbers[0], numbers[1]};
}

std::optional<BridgePipVersion> BridgePipVersion::parse(const QString &output)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList words = output.split(whitespace, Qt::SkipEmptyParts);
    if (words.size() < 2)
        return std::nullopt;
    QList<int> numbers;
    // Parts that are not whole numbers are dropped: "24.0" gives 24, 0 and patch 0, but "24.1b1"
    // keeps only 24 and so gives none.
    for (const QString &piece : words[1].split(u'.')) {
        bool ok = false;
        const int number = piece.toInt(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.size() < 2)
        return std::nullopt;
    return BridgePipVersion{numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0};
}

namespace BridgeRuntimePolicy {

bool isDependencyMismatch(const QString &errorMessage)
{
    const QString lower = errorMessage.toLower();
    if (lower.contains(QLatin1String("'str' object has no attribute '__module__'")))
        return true;
    return lower.contains(QLatin1String("__module__")) && lower.contains(QLatin1String("str")) &&
           lower.contains(QLatin1String("attribute"));
}

bool shouldForceRepair(const QString &errorMessage,
                       const std::optional<BridgePythonVersion> &pythonVersion,
                       const std::optional<BridgePipVersion> &pipVersion)
{
    if (isDependencyMismatch(errorMessage))
        return true;
    const QString lower = errorMessage.toLower();
    for (const char *phrase :
         {"could not find a version that satisfies", "no matching distribution found",
          "requires-python", "unsupported python", "this version of python"}) {
        if (lower.contains(QLatin1String(phrase)))
            return true;
    }
    // Reached only when the message itself names no known cause; an absent version passes both
    // remaining checks.
    if (pythonVersion && !pythonVersion->isSupported())
        return true;
    // pip 22.3 asks for a rebuild, 23.0 does not.
    return pipVersion && !pipVersion->isCurrent();
}

} // namespace BridgeRuntimePolicy

} // namespace quenla
