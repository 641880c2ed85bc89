/*
 * Keeps one preview sheet in step with the controller's import result. A change of result opens,
 * replaces or closes the sheet, and the sheet's own callbacks lead back to the controller.
 * Cancelling or generating does not close the sheet directly: the result is cleared, and the sheet
 * goes once importResultChanged finds none.
 */
#include "ui/documents/DocumentImportPresenter.h"

#include "workspace/window/WindowNavigation.h"

namespace quenla {

// m_import is built with a reference to m_openPanel, so the panel has to stay declared before it.
DocumentImportPresenter::DocumentImportPresenter(ContentViewModel &model,
                                                 WindowSpeechEngine &engine, ToastManager &toasts,
                                                 QWidget *window, DefaultsStore *defaults)
    : QObject(window)
    , m_window(window)
    , m_openPanel(window, defaults)
    , m_import(model, engine, toasts, m_openPanel)
{
    connect(&m_import.controller(), &DocumentImportController::importResultChanged, this,
            &DocumentImportPresenter::onImportResultChanged);
}

DocumentImportPresenter::~DocumentImportPresenter()
{
    // Runs while m_import still exists, which setSheetOpen() needs.
    closeSheet();
}

void DocumentImportPresenter::onImportResultChanged()
{
    const auto &result = m_import.controller().importResult();
    if (!result) {
        closeSheet();
        return;
    }
    // A newer import replaces the preview that is showing.
    if (m_sheet && m_sheetResultID == result->id)
        return;
    closeSheet();
    openSheet(*result);
}

void DocumentImportPresenter::openSheet(const DocumentImportService::ImportResult &result)
{
    // The sheet is a child of the window and can outlive the presenter, so its callbacks check a
    // guarded pointer.
    QPointer<DocumentImportPresenter> self(this);
    auto *sheet = new DocumentImportSheet(
        result,
        [self](const QStringList &texts) {
            if (self)
                self->onGenerateAudio(texts);
        },
        [self] {
            if (self)
                self->m_import.controller().clearImportResult();
        },
        m_window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    m_sheetResultID = result.id;
    // A sheet that goes with its window gives the menu actions back too.
    connect(sheet, &QObject::destroyed, this, [this] { setSheetOpen(false); });
    setSheetOpen(true);
    sheet->open();
}

void DocumentImportPresenter::closeSheet()
{
    if (!m_sheet)
        return;
    DocumentImportSheet *sheet = m_sheet;
    m_sheet.clear();
    m_sheetResultID = QUuid();
    // Drops the destroyed handler first. The deletion comes later, perhaps after a replacement has
    // opened, and would then mark the new sheet as closed.
    sheet->disconnect(this);
    sheet->hide();
    // Deletion is deferred because this can run from inside a signal of the sheet's own button.
    sheet->deleteLater();
    setSheetOpen(false);
}

void DocumentImportPresenter::setSheetOpen(bool open)
{
    if (ContentViewModel *model = m_import.model())
        model->navigation().setSheetOpen(open);
}

void DocumentImportPresenter::onGenerateAudio(const QStringList &texts)
{
    DocumentImportController &controller = m_import.controller();
    const auto &result = controller.importResult();
    if (!result)
        return;
    // The preview stays open when the generation cannot start (the toast says why).
    if (controller.generateFromChunks(texts, result->documentName))
        controller.clearImportResult();
}

} // namespace quenla
