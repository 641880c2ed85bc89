#pragma once

#include "domain/SavedDesignedVoice.h"

#include <QDateTime>
#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace quenla {

// One older saved design prompt in full: its name, how long ago it was saved (kept current), the
// whole prompt text to read and copy, and Delete, Remix and Use (legacy). Built from the value
// as it was when the sheet opened.
class DesignedVoiceDetailSheet : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> close;
        std::function<void()> requestDelete;
        // Absent: the button shows disabled.
        std::function<void()> remix;
        std::function<void()> use;
    };

    DesignedVoiceDetailSheet(const SavedDesignedVoice &voice, Actions actions,
                             QWidget *parent = nullptr);

    const SavedDesignedVoice &voice() const { return m_voice; }
    QLabel *savedLabel() const { return m_saved; }
    QPushButton *useButton() const { return m_use; }
    QPushButton *remixButton() const { return m_remix; }
    QPushButton *deleteButton() const { return m_delete; }
    QToolButton *closeButton() const { return m_close; }

    // "3 minutes", "2 hours, 5 minutes", "1 day": the two largest units of the time between.
    static QString relativeDuration(const QDateTime &from, const QDateTime &to);
    void setClockForTesting(std::function<QDateTime()> clock);
    void refreshSavedLine();

protected:
    void reject() override;

private:
    SavedDesignedVoice m_voice;
    Actions m_actions;
    std::function<QDateTime()> m_clock;
    QTimer m_tick;
    QLabel *m_saved = nullptr;
    QPushButton *m_use = nullptr;
    QPushButton *m_remix = nullptr;
    QPushButton *m_delete = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace quenla
