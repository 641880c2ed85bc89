#include "ui/documents/DocumentOpenDialog.h"

#include "ui/design/FileNameFilter.h"
#include "ui/design/FilePanelFolder.h"
#include "ui/design/PanelActivation.h"

#include <QFileDialog>

namespace quenla {

using QuenlaDesign::anyCaseNameFilter;

DocumentOpenDialog::DocumentOpenDialog(QWidget *parent, DefaultsStore *defaults)
    : m_parent(parent)
    , m_defaults(defaults)
{
}

QStringList DocumentOpenDialog::nameFilters(bool restrictToPDF)
{
    const QString pdf = anyCaseNameFilter(QObject::tr("PDF documents"), {u"pdf"});
    if (restrictToPDF)
        return {pdf};
    return {
        anyCaseNameFilter(QObject::tr("Documents and text"), {u"pdf", u"txt", u"text", u"epub"}),
        pdf, anyCaseNameFilter(QObject::tr("EPUB books"), {u"epub"}),
        anyCaseNameFilter(QObject::tr("Plain text"), {u"txt", u"text"})};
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
    // A path typed and taken with Return would leave the window unheard by a screen reader, and
    // deaf to the keyboard, when no preview follows (a document that cannot be read).
    QuenlaDesign::restoreActivationAfter(*dialog);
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
