#pragma once

#include "ui/design/QuenlaAlert.h"
#include "workspace/projects/export/ProjectExportController.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quenla {

class Spinner;

// The window-modal sheet in which one script is exported: the format, what else is written
// beside the audio, the notice, the last failure and the buttons. It draws its controller and
// forwards what the user does; while the panel is open or the export runs it cannot be closed.
class ProjectExportSheet : public QDialog {
    Q_OBJECT

public:
    // `collaborators.confirmReplace`, when empty, becomes the sheet's own question.
    ProjectExportSheet(Script script, QUuid projectID,
                       ProjectExportController::Collaborators collaborators,
                       std::function<void()> onDismiss, QWidget *parent = nullptr);
    ~ProjectExportSheet() override;

    ProjectExportController &controller() const { return *m_controller; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *formatGroup() const { return m_formatGroup; }
    QRadioButton *wavButton() const { return m_wav; }
    QRadioButton *m4aButton() const { return m_m4a; }
    QLabel *noticeLabel() const { return m_notice; }
    QWidget *noticeRow() const { return m_noticeRow; }
    QWidget *includeGroup() const { return m_includeGroup; }
    QCheckBox *transcriptSwitch() const { return m_transcript; }
    QCheckBox *markersSwitch() const { return m_markers; }
    QCheckBox *clipsSwitch() const { return m_clips; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *revealButton() const { return m_reveal; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *exportButton() const { return m_export; }
    // The replace question while it is open; none otherwise.
    QuenlaAlert *replaceQuestion() const { return m_question; }

    // Escape and the window's close button: only while nothing runs.
    void reject() override;

    static constexpr int kContentWidth = 390;
    static constexpr int kPadding = 22;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void askReplace(const QStringList &names, std::function<void(bool)> answer);

    std::unique_ptr<ProjectExportController> m_controller;
    QLabel *m_title;
    QWidget *m_formatGroup;
    QRadioButton *m_wav;
    QRadioButton *m_m4a;
    QWidget *m_noticeRow;
    QLabel *m_noticeIcon;
    QLabel *m_notice;
    QWidget *m_includeGroup;
    QCheckBox *m_transcript;
    QCheckBox *m_markers;
    QCheckBox *m_clips;
    QWidget *m_errorRegion;
    QLabel *m_error;
    QPushButton *m_reveal;
    QPushButton *m_cancel;
    QPushButton *m_export;
    QWidget *m_busyLabel;
    Spinner *m_spinner;
    QLabel *m_busyText;
    QPointer<QuenlaAlert> m_question;
};

} // namespace quenla
