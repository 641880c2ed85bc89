#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quenla {

class ClampedTextLabel;
class Spinner;
class ProjectEditor;
class ProjectEditorModel;
class ProjectGeneration;
class TimelineEditingController;

// The slim bar above the script editor: its title, the script's block count and generated clips,
// and the two generation buttons, which call the editor's regenerateSelectedClip() and
// requestGeneration(). It keeps no state: every change of the editor redraws it.
class DirectorBar : public QWidget {
    Q_OBJECT

public:
    explicit DirectorBar(ProjectEditor &editor, QWidget *parent = nullptr);

    QLabel *blockCountLabel() const { return m_blocks; }
    QLabel *generatedCountLabel() const { return m_generated; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    QPushButton *generateButton() const { return m_generate; }
    QWidget *generateSpinner() const;

    ClampedTextLabel *title() const { return m_title; }

    void refresh();
    // The narrowest the bar shows its counts and buttons whole in.
    QSize minimumSizeHint() const override;

signals:
    // The Generate Script button became usable, or stopped being.
    void generateAvailabilityChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The buttons keep only their symbols when the whole title does not fit beside their titles.
    void fitToWidth();
    void setButtonTitles(bool shown);

    ProjectEditorModel &m_model;
    ProjectGeneration &m_generation;
    TimelineEditingController &m_editing;
    ClampedTextLabel *m_title = nullptr;
    int m_narrowest = 0;
    bool m_generating = false;
    // The texts the bar was last fitted to its width with.
    QString m_fitted;
    QLabel *m_blocks = nullptr;
    QLabel *m_generated = nullptr;
    QPushButton *m_regenerate = nullptr;
    QPushButton *m_generate = nullptr;
    Spinner *m_spinner = nullptr;
};

} // namespace quenla
