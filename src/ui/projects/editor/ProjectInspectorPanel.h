#pragma once

#include "workspace/projects/editor/ProjectInspectorContent.h"

#include <QWidget>

#include <vector>

class QGridLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quenla {

class ClampedTextLabel;
class InspectorKindBadge;
class InspectorMetric;
class InspectorStatusPill;

// The read-only panel at the editor's trailing edge: the project's kind and name, the scope of
// a generation with its counts, the checks, the voices of the cast and the selected clip. It
// draws the state it is handed; its one action is the button that hides it.
class ProjectInspectorPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 276;

    explicit ProjectInspectorPanel(QWidget *parent = nullptr);

    void refresh(const ProjectInspectorContent::State &state);
    const ProjectInspectorContent::State &state() const { return m_state; }

    InspectorKindBadge *kindBadge() const { return m_kindBadge; }
    QLabel *kindCaption() const { return m_kindCaption; }
    ClampedTextLabel *projectName() const { return m_projectName; }
    QToolButton *hideButton() const { return m_hide; }
    ClampedTextLabel *scopeTitle() const { return m_scopeTitle; }
    ClampedTextLabel *modelName() const { return m_modelName; }
    InspectorStatusPill *statusPill() const { return m_status; }
    // "Words", "Segments", "Generated", "Duration", then the selection's "Start" and "Length".
    InspectorMetric *metric(const QString &title) const;
    // The texts of the check rows, in their order.
    QStringList checkTexts() const;
    QLabel *voiceSummary() const { return m_voiceSummary; }
    InspectorStatusPill *tagsPill() const { return m_tags; }
    // One line per voice row, "<name>: assigned" or "<name>: no voice", or the narrator line.
    QStringList voiceLines() const;
    QLabel *selectionHint() const { return m_selectionHint; }
    QWidget *selectedClipBox() const { return m_clipBox; }
    InspectorStatusPill *clipKindPill() const { return m_clipKind; }
    QLabel *takeBadge() const { return m_takeBadge; }
    ClampedTextLabel *sourceText() const { return m_source; }

signals:
    void hideRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildScope(QWidget *parent);
    QWidget *buildSelection(QWidget *parent);
    void refreshChecks(const std::vector<ProjectInspectorContent::CheckRow> &checks);
    void refreshVoices(const ProjectInspectorContent::State &state);
    void refreshSelection(const std::optional<ProjectInspectorContent::SelectedClip> &clip);

    ProjectInspectorContent::State m_state;
    bool m_drawn = false;
    InspectorKindBadge *m_kindBadge = nullptr;
    QLabel *m_kindCaption = nullptr;
    ClampedTextLabel *m_projectName = nullptr;
    QToolButton *m_hide = nullptr;
    QScrollArea *m_scroll = nullptr;
    ClampedTextLabel *m_scopeTitle = nullptr;
    ClampedTextLabel *m_modelName = nullptr;
    InspectorStatusPill *m_status = nullptr;
    std::vector<InspectorMetric *> m_metrics;
    QVBoxLayout *m_checks = nullptr;
    std::vector<QLabel *> m_checkTexts;
    QLabel *m_voiceSummary = nullptr;
    InspectorStatusPill *m_tags = nullptr;
    QVBoxLayout *m_voices = nullptr;
    QWidget *m_voiceRows = nullptr;
    QLabel *m_selectionHint = nullptr;
    QWidget *m_clipBox = nullptr;
    InspectorStatusPill *m_clipKind = nullptr;
    QLabel *m_takeBadge = nullptr;
    ClampedTextLabel *m_source = nullptr;
};

} // namespace quenla
