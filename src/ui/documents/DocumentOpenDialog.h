#pragma once

#include "workspace/documents/DocumentImportController.h"

#include <QPointer>
#include <QWidget>

namespace quenla {

// The open panel of document import on QFileDialog: one existing file, window-modal on
// `parent`, answering through the completion without blocking the window.
class DocumentOpenDialog : public DocumentOpenPanel {
public:
    explicit DocumentOpenDialog(QWidget *parent);
    void open(bool restrictToPDF,
              std::function<void(std::optional<QString> path)> completion) override;

    static QStringList nameFilters(bool restrictToPDF);

private:
    QPointer<QWidget> m_parent;
};

} // namespace quenla
