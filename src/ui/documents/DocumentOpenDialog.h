#pragma once

#include "workspace/documents/DocumentImportController.h"

#include <QPointer>
#include <QWidget>

namespace quenla {

class DefaultsStore;

// The open panel of document import on QFileDialog: one existing file, window-modal on
// `parent`, answering through the completion without blocking the window.
class DocumentOpenDialog : public DocumentOpenPanel {
public:
    // `defaults` keeps the folder of the last import, where the next panel starts.
    explicit DocumentOpenDialog(QWidget *parent, DefaultsStore *defaults = nullptr);
    void open(bool restrictToPDF,
              std::function<void(std::optional<QString> path)> completion) override;

    static QStringList nameFilters(bool restrictToPDF);

private:
    QPointer<QWidget> m_parent;
    DefaultsStore *m_defaults = nullptr;
};

} // namespace quenla
