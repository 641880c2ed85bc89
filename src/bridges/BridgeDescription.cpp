/*
 * Registers the embedded server programs and fills in the part of a description that bridges with
 * such a program share.
 */
#include "bridges/BridgeDescription.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that must resolve at
// global scope.
static void initBridgeScriptResources()
{
    Q_INIT_RESOURCE(bridge_scripts);
}

namespace quenla {

void loadBridgeScripts()
{
    initBridgeScriptResources();
}

BridgeDescription embeddedScriptBridge(const QString &errorDomain, const QString &bridgeName,
                                       const QString &containerMark, const QString &scriptFileName,
                                       const char *scriptVersion,
                                       const QLoggingCategory &(*logCategory)())
{
    loadBridgeScripts();
    BridgeDescription d;
    d.errorDomain = errorDomain;
    d.bridgeName = bridgeName;
    d.containerMark = containerMark;
    d.scriptFileName = scriptFileName;
    // For example, "server.py" becomes ":/bridges/server.py".
    d.scriptResource = QStringLiteral(":/bridges/") + scriptFileName;
    d.scriptVersion = QString::fromLatin1(scriptVersion);
    d.logCategory = logCategory;
    return d;
}

} // namespace quenla
