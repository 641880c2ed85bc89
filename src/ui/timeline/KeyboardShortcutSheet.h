#pragma once

#include <QDialog>

class QCheckBox;
class QToolButton;

namespace quenla {

// The sheet of the timeline's and the script editor's shortcuts over the project editor, with the
// switch that shows or hides the tips strip. It keeps nothing: the switch is the owner's to store.
class KeyboardShortcutSheet : public QDialog {
    Q_OBJECT

public:
    KeyboardShortcutSheet(bool tipsShown, QWidget *parent = nullptr);

    QCheckBox *tipsCheckBox() const { return m_tips; }
    QToolButton *closeButton() const { return m_close; }

signals:
    void tipsShownChanged(bool shown);

private:
    QCheckBox *m_tips = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace quenla
