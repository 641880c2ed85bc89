#pragma once

#include "bridges/BridgeDescription.h"

#include <QByteArray>
#include <QString>

namespace quenla {

// The program text a bridge's server runs: the bridge's own program (or what its description
// assembles), with the part every server shares put in and this installation's namespace and the
// program's version inserted. Made once per bridge, on first use.
class BridgeServerScript {
public:
    explicit BridgeServerScript(const BridgeDescription &description);

    // Throws BridgeError when the program is missing from this build or damaged.
    QByteArray text() const;

    // Inserts the namespace and the version into a program text; throws when the text lacks
    // the health reply's instanceID/bridgeScriptVersion pair.
    static QByteArray insertIdentity(const QByteArray &programText, const QString &bridgeNamespace,
                                     const QString &scriptVersion);
    // Puts the part every server program shares (the request guards, the app and the download
    // monitor) in where the program names it; throws when it names it not exactly once.
    static QByteArray insertSharedServerPart(const QByteArray &programText);

private:
    const BridgeDescription &m_description;
    mutable QByteArray m_cache;
};

} // namespace quenla
