/*
 * Builds the Python program text of a bridge's server and keeps it for later calls. The
 * description's own assembler is asked first; when it yields nothing, the resource is loaded, the
 * shared part replaces its marker, and the namespace and version are written over the values in
 * the text. Both inserting steps throw when the text lacks the form they expect. The description
 * is held by reference and must outlive the object.
 */
#include "bridges/BridgeServerScript.h"

#include "bridges/BridgeError.h"
#include "domain/SpeechStorage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

namespace {

const QString kInstanceKey = QStringLiteral("\"instanceID\": \"");
// Includes the line break and the eight spaces of indentation, so laying out this reply
// differently in the program makes insertIdentity throw.
const QString kVersionPiece = QStringLiteral("\",\n        \"bridgeScriptVersion\": \"");

} // namespace

BridgeServerScript::BridgeServerScript(const BridgeDescription &description)
    : m_description(description)
{
}

QByteArray BridgeServerScript::insertIdentity(const QByteArray &programText,
                                              const QString &bridgeNamespace,
                                              const QString &scriptVersion)
{
    const QString text = QString::fromUtf8(programText);
    const qsizetype key = text.indexOf(kInstanceKey);
    // Once one piece is missing, every later position stays -1, so the test of versionEnd covers
    // them all.
    const qsizetype valueStart = key < 0 ? -1 : key + kInstanceKey.size();
    const qsizetype piece = valueStart < 0 ? -1 : text.indexOf(kVersionPiece, valueStart);
    const qsizetype versionStart = piece < 0 ? -1 : piece + kVersionPiece.size();
    const qsizetype versionEnd = versionStart < 0 ? -1 : text.indexOf(u'"', versionStart);
    // A quote inside the supposed value means that the version piece found belongs to some later
    // place; a second instanceID key would leave it open which one to fill.
    if (versionEnd < 0 || text.mid(valueStart, piece - valueStart).contains(u'"') ||
        text.indexOf(kInstanceKey, versionEnd) >= 0)
        throw BridgeError(QStringLiteral("BridgeService"), BridgeError::serverUnavailable,
                          QStringLiteral("The speech server program of this build is damaged."));
    // The namespace becomes a string literal of the program: escape it as JSON, whose string
    // syntax Python shares for these characters.
    QByteArray literal = QJsonDocument(QJsonArray{bridgeNamespace}).toJson(QJsonDocument::Compact);
    // Cuts the brackets and outer quotes off the one-element array: ["a\"b"] becomes a\"b.
    literal = literal.mid(2, literal.size() - 4);
    // The positions count UTF-16 units of the decoded text, so the cuts are made there and not in
    // the UTF-8 bytes.
    QByteArray result = text.left(valueStart).toUtf8();
    result += literal;
    result += kVersionPiece.toUtf8();
    // Goes in unescaped, so the version must hold no quote or backslash.
    result += scriptVersion.toUtf8();
    result += text.mid(versionEnd).toUtf8();
    return result;
}

QByteArray BridgeServerScript::insertSharedServerPart(const QByteArray &programText)
{
    static const QByteArray mark = "# __BRIDGE_SERVER_COMMON__\n";
    const qsizetype at = programText.indexOf(mark);
    if (at < 0 || programText.indexOf(mark, at + 1) >= 0)
        throw BridgeError(QStringLiteral("BridgeService"), BridgeError::serverUnavailable,
                          QStringLiteral("The speech server program is missing from this build."),
                          QStringLiteral("the shared server part is not named once"));
    QFile shared(QStringLiteral(":/bridges/bridge_server_common.py"));
    if (!shared.open(QIODevice::ReadOnly))
        throw BridgeError(QStringLiteral("BridgeService"), BridgeError::serverUnavailable,
                          QStringLiteral("The speech server program is missing from this build."),
                          shared.fileName());
    QByteArray result = programText;
    // The marker includes its line break; the one added here takes its place, so the code after it
    // still begins on a new line.
    return result.replace(at, mark.size(), shared.readAll().trimmed() + '\n');
}

QByteArray BridgeServerScript::text() const
{
    // An assembled text is used as it comes, without the two inserting steps, and has to place the
    // namespace itself.
    if (m_cache.isEmpty() && m_description.assembleScript)
        m_cache = m_description.assembleScript(SpeechStorage::bridgeNamespace());
    if (m_cache.isEmpty()) {
        QFile resource(m_description.scriptResource);
        if (!resource.open(QIODevice::ReadOnly))
            throw BridgeError(
                m_description.errorDomain, BridgeError::serverUnavailable,
                QStringLiteral("The speech server program is missing from this build."),
                m_description.scriptResource);
        // The shared part goes in first, so that the check for a single instanceID key covers the
        // whole program.
        m_cache = insertIdentity(insertSharedServerPart(resource.readAll()),
                                 SpeechStorage::bridgeNamespace(), m_description.scriptVersion);
    }
    return m_cache;
}

} // namespace quenla
