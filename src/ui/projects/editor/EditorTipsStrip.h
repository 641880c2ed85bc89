#pragma once

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace quenla {

// The row of keyboard tips above the timeline, with the button that dismisses it for every
// project.
class EditorTipsStrip : public QWidget {
    Q_OBJECT

public:
    explicit EditorTipsStrip(QWidget *parent = nullptr);

    QToolButton *dismissButton() const { return m_dismiss; }
    // The tips in order; those that do not fit the width are hidden from the first, but for
    // "I / O" and "?".
    const std::vector<QWidget *> &tips() const { return m_tips; }
    // The last tip, "?": pressed, it asks for the shortcut sheet.
    QAbstractButton *shortcutsTip() const { return m_shortcutsTip; }

    // The narrowest the strip shows "I / O" and the "?" in.
    QSize minimumSizeHint() const override;

signals:
    void dismissRequested();
    void shortcutsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTips();

    std::vector<QWidget *> m_tips;
    QToolButton *m_dismiss;
    QAbstractButton *m_shortcutsTip = nullptr;
    QLabel *m_shortcutsWords = nullptr;
};

} // namespace quenla
