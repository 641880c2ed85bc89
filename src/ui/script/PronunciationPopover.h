#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace quenla {

// What "((" opens: the word as written and how to say it. Insert (or Return in the second field)
// hands both on, trimmed of spaces and tabs, once neither is blank; Return in the first field
// moves to the second; Cancel or Escape dismisses. It never closes itself.
class PronunciationPopover : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const QString &display, const QString &phonetic)> onPick;
        std::function<void()> onDismiss;
    };

    static constexpr int kWidth = 280;

    explicit PronunciationPopover(Callbacks callbacks, QWidget *parent = nullptr);

    QLineEdit *displayField() const { return m_display; }
    QLineEdit *phoneticField() const { return m_phonetic; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool canInsert() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void insert();
    void dismiss();

    Callbacks m_callbacks;
    QLineEdit *m_display = nullptr;
    QLineEdit *m_phonetic = nullptr;
    QPushButton *m_insert = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace quenla
