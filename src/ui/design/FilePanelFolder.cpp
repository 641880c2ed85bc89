/*
 * Reads and writes one folder per settings key, testing that it exists both when it is kept and
 * when it is used.
 */
#include "ui/design/FilePanelFolder.h"

#include "foundation/DefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quenla {

QString filePanelStartFolder(const DefaultsStore *defaults, const char *key)
{
    if (defaults) {
        const QString remembered =
            defaults->string(QString::fromLatin1(key)).value_or(QString()).trimmed();
        // A folder kept earlier may be gone by now, and a relative path would resolve against the
        // working directory; both fall through to Documents.
        if (QDir::isAbsolutePath(remembered) && QFileInfo(remembered).isDir())
            return remembered;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void rememberFilePanelFolder(DefaultsStore *defaults, const char *key, const QString &chosenFile)
{
    if (!defaults || chosenFile.isEmpty())
        return;
    // Only the folder has to exist: the chosen file may not be written yet.
    const QString folder = QFileInfo(chosenFile).absolutePath();
    if (QFileInfo(folder).isDir())
        defaults->setValue(QString::fromLatin1(key), folder);
}

} // namespace quenla
