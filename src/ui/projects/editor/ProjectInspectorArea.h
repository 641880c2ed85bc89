#pragma once

#include <QWidget>

namespace quenla {

class CollapsedInspectorHandle;
class InspectorDivider;
class ProjectEditor;
class ProjectInspectorPanel;
class ProjectEditorModel;

// The project editor's right edge: the divider and the inspector panel, or the collapsed handle
// while the model hides the inspector. Hiding and showing slide the area to its new width while
// the piece that arrives fades in. The panel sums up the script, its checks and the selected
// clip, and follows the engine's install states and voices.
class ProjectInspectorArea : public QWidget {
    Q_OBJECT

public:
    ProjectInspectorArea(ProjectEditor &editor, int inspectorWidth, QWidget *parent);

    InspectorDivider *divider() const { return m_divider; }
    QWidget *inspectorSlot() const { return m_slot; }
    ProjectInspectorPanel *inspector() const { return m_inspector; }
    CollapsedInspectorHandle *handle() const { return m_handle; }

    // Shows the panel or the handle as the model says, sliding when `animated`.
    void refresh(bool animated);
    // While the editor beside it is too narrow for its controls the inspector gives way to its
    // handle, whatever the model says, and comes back with the room. The handle then asks for a
    // wider window, or, when the window cannot widen (`canWiden` false), is disabled and says so.
    void setNarrow(bool narrow, bool canWiden);
    bool isNarrow() const { return m_narrow; }

signals:
    // The handle was pressed while the inspector gives way to a narrow window.
    void widenRequested();

private:
    void refreshHandle();

    void refreshContent();

    ProjectEditor &m_editor;
    ProjectEditorModel &m_model;
    int m_inspectorWidth;
    bool m_narrow = false;
    bool m_canWiden = true;
    InspectorDivider *m_divider = nullptr;
    QWidget *m_slot = nullptr;
    ProjectInspectorPanel *m_inspector = nullptr;
    CollapsedInspectorHandle *m_handle = nullptr;
};

} // namespace quenla
