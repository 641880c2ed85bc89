#pragma once

#include "ui/mainwindow/ContentView.h"

#include <QObject>

namespace quenla {

class ComposerDraft;

// Asks once, over the window, whether an imported text file replaces the composer's draft, while
// the draft holds such a text, and hands the answer to the draft.
class ReplaceDraftPrompt : public QObject {
    Q_OBJECT

public:
    // `alert` shows the question over `window`; empty: the program's alert.
    ReplaceDraftPrompt(ComposerDraft &draft, ContentView::ReplaceDraftAlert alert, QWidget &window);

    // Asks, after the change under way, unless a question is open or nothing waits.
    void presentIfNeeded();

private:
    ComposerDraft &m_draft;
    ContentView::ReplaceDraftAlert m_alert;
    QWidget &m_window;
    bool m_shown = false;
};

} // namespace quenla
