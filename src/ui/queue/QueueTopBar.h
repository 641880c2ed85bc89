#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace quenla {

class ControlPill;
class QueueViewState;

// Plain text that grows with its lines, wrapped ones included, from `minimumLines` to
// `maximumLines`, and scrolls beyond; on a rounded field of the base colour.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    GrowingTextEdit(int minimumLines, int maximumLines, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int shownLines() const;

    int m_minimumLines;
    int m_maximumLines;
};

// The queue's inline field: Return hands the text over, Shift+Return breaks the line; it grows
// from one line to four.
class QueueInlineField : public GrowingTextEdit {
    Q_OBJECT

public:
    explicit QueueInlineField(QWidget *parent = nullptr);

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The top of the queue workspace: the inline field with its add button, "Add Editor Text", the
// Voice pill of new items and the item count.
class QueueTopBar : public QWidget {
    Q_OBJECT

public:
    QueueTopBar(QueueViewState &state, QWidget *parent = nullptr);

    void refresh();

    QueueInlineField *field() const { return m_field; }
    QToolButton *addButton() const { return m_add; }
    QPushButton *addEditorTextButton() const { return m_addEditorText; }
    ControlPill *voicePill() const { return m_voice; }
    QLabel *countLabel() const { return m_count; }

private:
    QueueViewState &m_state;
    QueueInlineField *m_field;
    QToolButton *m_add;
    QPushButton *m_addEditorText;
    ControlPill *m_voice;
    QLabel *m_count;
};

} // namespace quenla
