#include "workspace/documents/WindowDocumentImport.h"

#include "workspace/documents/AnalyticsDocumentImportReporter.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <memory>

namespace quenla {

WindowDocumentImport::WindowDocumentImport(ContentViewModel &model, WindowSpeechEngine &engine,
                                           ToastManager &toasts, DocumentOpenPanel &openPanel,
                                           QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_windowEngine(engine)
    , m_host(model, toasts)
    , m_engine(engine)
    , m_controller(
          m_host, m_engine, openPanel,
          DocumentImportService(400, 1000, std::make_shared<AnalyticsDocumentImportReporter>()))
{
    QPointer<WindowDocumentImport> self(this);
    // The model has already checked that the composer is free; the controller checks again.
    model.generation().setOpenPanelHandler([self] {
        if (self)
            self->m_controller.showOpenPanel(false);
    });
    // The model's Cancel, and its disappearance, stop the document's tasks; a running import's
    // outcome is dropped.
    model.generation().setDocumentCancelHandler([self] {
        if (self)
            self->m_controller.cancelActiveWork();
    });
    model.generation().setDocumentDisappearHandler([self] {
        if (self)
            self->m_controller.closeWindow();
    });
}

WindowDocumentImport::~WindowDocumentImport()
{
    if (!m_model)
        return;
    m_model->generation().setOpenPanelHandler({});
    m_model->generation().setDocumentCancelHandler({});
    m_model->generation().setDocumentDisappearHandler({});
    // The model must not go on thinking that document work runs that nobody will finish, and
    // the engine must not go on speaking a document nobody will hear.
    const bool generating = m_controller.isGeneratingDocument();
    m_controller.closeWindow();
    if (generating) {
        m_windowEngine.cancelGeneration();
        m_model->generation().setDocumentGenerationState(false, QString(), 0, 0);
    }
}

} // namespace quenla
