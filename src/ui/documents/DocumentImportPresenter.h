#pragma once

#include "ui/documents/DocumentImportSheet.h"
#include "ui/documents/DocumentOpenDialog.h"
#include "workspace/documents/WindowDocumentImport.h"

#include <QObject>
#include <QPointer>

namespace quenla {

// The widget side of one main window's document import: the open panel over the window, and
// the preview sheet, shown window-modal when an import result arrives and closed when the
// result goes. While the sheet is open the window's menu actions pause.
class DocumentImportPresenter : public QObject {
    Q_OBJECT

public:
    // `window` is the widget the panel and the sheet are modal to; the presenter lives as long
    // as it at most.
    // `defaults` keeps the folder of the last import.
    DocumentImportPresenter(ContentViewModel &model, WindowSpeechEngine &engine,
                            ToastManager &toasts, QWidget *window,
                            DefaultsStore *defaults = nullptr);
    ~DocumentImportPresenter() override;

    DocumentImportController &controller() { return m_import.controller(); }
    DocumentImportSheet *sheet() const { return m_sheet; }

private:
    void onImportResultChanged();
    void openSheet(const DocumentImportService::ImportResult &result);
    void closeSheet();
    void setSheetOpen(bool open);
    void onGenerateAudio(const QStringList &texts);

    QPointer<QWidget> m_window;
    DocumentOpenDialog m_openPanel;
    WindowDocumentImport m_import;
    QPointer<DocumentImportSheet> m_sheet;
    QUuid m_sheetResultID;
};

} // namespace quenla
