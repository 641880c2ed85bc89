#pragma once

#include "workspace/documents/ContentViewDocumentHost.h"
#include "workspace/documents/DocumentImportController.h"
#include "workspace/documents/WindowEngineChunkedGenerator.h"
#include "workspace/window/ContentViewModel.h"

#include <QObject>
#include <QPointer>

namespace quenla {

class ToastManager;
class WindowSpeechEngine;

// Document import tied into one main window's model: the controller on the model (as its host)
// and on the model's engine, with the reporting facade as its reporter, answering the model's
// open-panel request and its Cancel. Made after the model; while it lives, the model's
// open-panel and document-cancel handlers are its own.
class WindowDocumentImport : public QObject {
    Q_OBJECT

public:
    // `engine` is the one the model speaks through.
    WindowDocumentImport(ContentViewModel &model, WindowSpeechEngine &engine, ToastManager &toasts,
                         DocumentOpenPanel &openPanel, QObject *parent = nullptr);
    ~WindowDocumentImport() override;

    DocumentImportController &controller() { return m_controller; }
    ContentViewModel *model() const { return m_model; }

private:
    QPointer<ContentViewModel> m_model;
    WindowSpeechEngine &m_windowEngine;
    ContentViewDocumentHost m_host;
    WindowEngineChunkedGenerator m_engine;
    DocumentImportController m_controller;
};

} // namespace quenla
