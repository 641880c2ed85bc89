#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QPushButton;

namespace quenla {

class ProjectAutosave;
class ProjectEditor;
class ProjectEditorModel;
class ProjectGeneration;

// The engine menu's label: a dot in the engine's colour, the model's name and a chevron on a
// capsule. Painted, so that the three sit as one control; the menu opens on a click anywhere.
class EngineMenuButton : public QToolButton {
    Q_OBJECT

public:
    explicit EngineMenuButton(QWidget *parent = nullptr);
    // `dotHex` empty: the secondary text colour.
    void setLabel(const QString &name, const QString &dotHex);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_dotHex;
};

// The project's title, editable in place: 220 points where there is room, down to 160 and up
// to 320. A title longer than the field ends in an ellipsis while the field is not being edited.
class ProjectTitleField : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override;
    // The title as the field draws it now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textArea() const;
};

// The top row of the project editor: the way back to all projects, the title with the current
// script's name under it, the unsaved mark, the save button with Ctrl+S and the engine menu.
class ProjectEditorHeader : public QWidget {
    Q_OBJECT

public:
    ProjectEditorHeader(ProjectEditor &editor, std::function<void()> onClose,
                        QWidget *parent = nullptr);

    QPushButton *backButton() const { return m_back; }
    ProjectTitleField *titleField() const { return m_title; }
    QLabel *scriptNameLabel() const { return m_scriptName; }
    QWidget *unsavedMark() const { return m_unsaved; }
    QToolButton *shortcutsButton() const { return m_shortcuts; }
    QToolButton *saveButton() const { return m_save; }
    QPushButton *exportButton() const { return m_export; }
    // Shown while the script holds tags the project's model does not speak.
    QLabel *unsupportedTagsWarning() const { return m_tagsWarning; }
    EngineMenuButton *engineButton() const { return m_engine; }
    QMenu *engineMenu() const { return m_engineMenu; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshTagsWarning(bool shown);
    void fillEngineMenu();

    ProjectEditor &m_editor;
    ProjectEditorModel &m_model;
    ProjectGeneration &m_generation;
    ProjectAutosave &m_autosave;
    QPushButton *m_back;
    ProjectTitleField *m_title;
    QLabel *m_scriptName;
    QWidget *m_unsaved;
    QToolButton *m_shortcuts;
    QToolButton *m_save;
    QPushButton *m_export;
    QLabel *m_tagsWarning;
    QGraphicsOpacityEffect *m_tagsWarningOpacity = nullptr;
    bool m_tagsWarningShown = false;
    EngineMenuButton *m_engine;
    QMenu *m_engineMenu;
};

} // namespace quenla
