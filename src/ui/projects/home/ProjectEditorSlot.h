#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace quenla {

// Where an open project's editor stands until the editor is part of the program: the "Projects"
// button that returns to all projects, above an empty area. It holds nothing to save, so it
// installs no leave check.
class ProjectEditorSlot : public QWidget {
    Q_OBJECT

public:
    explicit ProjectEditorSlot(std::function<void()> onClose, QWidget *parent = nullptr);

    QPushButton *backButton() const { return m_back; }

private:
    QPushButton *m_back;
};

} // namespace quenla
