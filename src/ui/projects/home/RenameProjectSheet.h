#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace quenla {

// The small sheet in which a project gets a new name: the field opens with the current name and
// the keyboard focus, "Save" stays disabled while the name is blank, and Return or "Save" reports
// the name trimmed of spaces and tabs (line breaks are the caller's to remove). It never closes
// itself: the caller closes it after a save that worked, or on cancel.
class RenameProjectSheet : public QDialog {
    Q_OBJECT

public:
    explicit RenameProjectSheet(const QString &initialName, QWidget *parent = nullptr);

    std::function<void()> onCancel;
    std::function<void(const QString &name)> onSave;

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Reports the trimmed name unless it is blank.
    void commit();
    // Escape and the window's close button cancel.
    void reject() override;

    // Spaces, tabs and the other space separators at both ends; line breaks stay.
    static QString trimmedSpaces(const QString &text);

    static constexpr int kWidth = 360;

private:
    void refreshSave();

    QLineEdit *m_name;
    QPushButton *m_save;
    QPushButton *m_cancel;
};

} // namespace quenla
