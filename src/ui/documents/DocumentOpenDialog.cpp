#include "ui/documents/DocumentOpenDialog.h"

#include "ui/design/FilePanelFolder.h"

#include <QFileDialog>

namespace quenla {

namespace {

// A pattern that matches the extension in any letter case ("*.[pP][dD][fF]"): file dialogs
// that match names case-sensitively (the desktop's own among them) would otherwise hide
// "Book.Pdf" or "NOTES.Txt".
QString anyCase(QStringView extension)
{
    QString pattern = QStringLiteral("*.");
    for (QChar c : extension)
        pattern += u'[' + c.toLower() + c.toUpper() + u']';
    return pattern;
}

QString filter(const QString &name, std::initializer_list<QStringView> extensions)
{
    QStringList patterns;
    for (QStringView extension : extensions)
        patterns << anyCase(extension);
    return name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

} // namespace

DocumentOpenDialog::DocumentOpenDialog(QWidget *parent, DefaultsStore *defaults)
    : m_parent(parent)
    , m_defaults(defaults)
{
}

QStringList DocumentOpenDialog::nameFilters(bool restrictToPDF)
{
    const QString pdf = filter(QObject::tr("PDF documents"), {u"pdf"});
    if (restrictToPDF)
        return {pdf};
    return {filter(QObject::tr("Documents and text"), {u"pdf", u"txt", u"text", u"epub"}), pdf,
            filter(QObject::tr("EPUB books"), {u"epub"}),
            filter(QObject::tr("Plain text"), {u"txt", u"text"})};
}

void DocumentOpenDialog::open(bool restrictToPDF,
                              std::function<void(std::optional<QString>)> completion)
{
    auto *dialog = new QFileDialog(m_parent);
    dialog->setObjectName(QStringLiteral("DocumentOpenDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The filters read by their names; their any-case patterns are no reading matter.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(nameFilters(restrictToPDF));
    dialog->setDirectory(filePanelStartFolder(m_defaults, kLastImportFolderKey));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DefaultsStore *defaults = m_defaults;
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, completion, defaults](int result) {
                         const QStringList files = dialog->selectedFiles();
                         if (result == QDialog::Accepted && !files.isEmpty()) {
                             rememberFilePanelFolder(defaults, kLastImportFolderKey, files.first());
                             completion(files.first());
                         } else
                             completion(std::nullopt);
                     });
    dialog->open();
}

} // namespace quenla
