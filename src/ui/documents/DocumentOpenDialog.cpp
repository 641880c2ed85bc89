#include "ui/documents/DocumentOpenDialog.h"

#include <QFileDialog>

namespace quenla {

DocumentOpenDialog::DocumentOpenDialog(QWidget *parent)
    : m_parent(parent)
{
}

QStringList DocumentOpenDialog::nameFilters(bool restrictToPDF)
{
    if (restrictToPDF)
        return {QObject::tr("PDF documents (*.pdf *.PDF)")};
    return {QObject::tr("Documents and text (*.pdf *.PDF *.txt *.text *.TXT *.epub *.EPUB)"),
            QObject::tr("PDF documents (*.pdf *.PDF)"), QObject::tr("EPUB books (*.epub *.EPUB)"),
            QObject::tr("Plain text (*.txt *.text *.TXT)")};
}

void DocumentOpenDialog::open(bool restrictToPDF,
                              std::function<void(std::optional<QString>)> completion)
{
    auto *dialog = new QFileDialog(m_parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(nameFilters(restrictToPDF));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            completion(files.first());
        else
            completion(std::nullopt);
    });
    dialog->open();
}

} // namespace quenla
