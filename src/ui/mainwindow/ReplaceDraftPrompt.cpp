/*
 * Puts the question about a pending imported text to an alert function and turns its answer into
 * one of two calls on the draft. presentIfNeeded only schedules the question, which opens from the
 * event loop. The shown flag stays set from the scheduling until the answer, so repeated calls in
 * between ask nothing more.
 */
#include "ui/mainwindow/ReplaceDraftPrompt.h"

#include "ui/design/QuenlaAlert.h"
#include "workspace/window/ComposerDraft.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace quenla {

namespace {

void programAlert(QWidget *parent, std::function<void(ContentView::ReplaceDraftAnswer)> answer)
{
    auto *alert = new QuenlaAlert(
        QStringLiteral("Replace the current speech draft?"),
        QStringLiteral("Importing this text file replaces the text in Create Speech. Your "
                       "generated recordings are not affected."),
        parent);
    QPushButton *keep =
        alert->addButton(QStringLiteral("Keep Current Draft"), QuenlaAlert::Role::cancel);
    QPushButton *replace =
        alert->addButton(QStringLiteral("Replace Draft"), QuenlaAlert::Role::destructive);
    // A result that matches neither button counts as dismissed.
    alert->ask([keep, replace, answer](QAbstractButton *clicked) {
        answer(clicked == replace ? ContentView::ReplaceDraftAnswer::replaceDraft
               : clicked == keep  ? ContentView::ReplaceDraftAnswer::keepCurrentDraft
                                  : ContentView::ReplaceDraftAnswer::dismissed);
    });
}

} // namespace

ReplaceDraftPrompt::ReplaceDraftPrompt(ComposerDraft &draft, ContentView::ReplaceDraftAlert alert,
                                       QWidget &window)
    : QObject(&window)
    , m_draft(draft)
    , m_alert(alert ? std::move(alert) : programAlert)
    , m_window(window)
{
}

void ReplaceDraftPrompt::presentIfNeeded()
{
    if (m_shown || !m_draft.pendingImportedText())
        return;
    // Set before the timer fires, so a second call in the same turn of the event loop does not
    // schedule a second question.
    m_shown = true;
    QTimer::singleShot(0, this, [this] {
        // The pending text may have gone while the timer waited; clearing the flag lets a later
        // import ask again.
        if (!m_draft.pendingImportedText()) {
            m_shown = false;
            return;
        }
        // The alert answers when the user does, which may be after the window has gone.
        QPointer<ReplaceDraftPrompt> self(this);
        m_alert(&m_window, [self](ContentView::ReplaceDraftAnswer answer) {
            if (!self)
                return;
            // Cleared before the draft changes, so that a call to presentIfNeeded caused by that
            // change is not turned away.
            self->m_shown = false;
            // Dismissing the alert keeps the current draft, just as the keep button does.
            if (answer == ContentView::ReplaceDraftAnswer::replaceDraft)
                self->m_draft.replaceDraft();
            else
                self->m_draft.keepCurrentDraft();
        });
    });
}

} // namespace quenla
