#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTextEdit>
#include <QUuid>

#include <optional>

namespace quenla {

class SpeakerPillAppearance;
class ScriptTextView;

// The script's text widget: a rich-text edit that turns a few keys and clicks into the script
// editor's commands and gives copying and pasting their own meaning. "/" asks for the speaker
// popover, "[" for the tag picker when the model has tags, "((" for the pronunciation popover,
// and a typed "[name]" becomes a tag chip; a press on a speaker pill asks for the quick switch
// and a double click for the pill editor, without moving the caret. Everything pasted or dropped
// is read as the text it carries, never as HTML; a copy carries the selection as script markup,
// so its chips come back when it is pasted.
class ScriptTextEdit : public QTextEdit {
    Q_OBJECT

public:
    struct PillHit {
        QUuid speakerID;
        int position = 0;
        // In the coordinates of the script text view.
        QRectF rect;
    };

    explicit ScriptTextEdit(ScriptTextView &coordinator, QWidget *parent = nullptr);

    bool pendingOpenParen() const { return m_pendingOpenParen; }
    // The pill under a point of the viewport, if any.
    std::optional<PillHit> pillAt(QPointF viewportPoint) const;
    // The space left and right of the text column.
    void setHorizontalInset(int inset) { setViewportMargins(inset, 0, inset, 0); }
    int horizontalInset() const { return viewportMargins().left(); }
    // Lays the text out again for the viewport's width if it was laid out for another.
    void wrapToViewport();
    // The caret's rectangle in the script text view's coordinates, at least 2 wide.
    QRectF caretRect() const;
    // A press that went to the quick switch a press on a pill opened (a popup takes every press
    // while it is open, so the text never sees the double click). When it is that double click's
    // second press, on the same pill, asks for the pill editor as a double click does; true then.
    bool takeSecondPillPress(const QMouseEvent &press);
    // The whole text, waited for while a long script is still being made whole.
    void finishText();
    // The names and colours its pills show; null once the text view has gone.
    const SpeakerPillAppearance *pillAppearance() const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    enum class Command { speaker, tag, pronunciation };
    enum class PillRequest { quickSwitch, edit };
    struct PillPress {
        int position = 0;
        QPointF globalPoint;
        quint64 timestamp = 0;
    };
    // On the next turn, once the key is fully handled, at the caret as it is then.
    void present(Command command);
    // On the next turn, once the press is fully handled.
    void askForPill(const PillHit &hit, PillRequest request);
    bool removePrecedingOpenParen();
    void tryAutoConvertExpressionTag();

    QPointer<ScriptTextView> m_coordinator;
    bool m_pendingOpenParen = false;
    // A press that hit a pill: its move and release are not the text's either.
    bool m_pillPressed = false;
    // The last press on a pill, while it may still be the first of a double click.
    std::optional<PillPress> m_lastPillPress;
};

} // namespace quenla
