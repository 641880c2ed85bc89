#pragma once

#include "projects/Speaker.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quenla {

// What a double click on a pill opens: the speaker's name, its colour among the palette's, the
// pill handed to another or a new speaker, and Delete. It reports every decision and closes only
// through `onDismiss`. A rename is committed only by Return in the name field or by Done, and
// only when the trimmed name is not empty and differs from the speaker's.
class SpeakerPillEditPopover : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const QString &)> onRename;
        std::function<void(const QString &)> onChangeColor;
        std::function<void(const Speaker &)> onChangeSpeaker;
        std::function<void(const QString &)> onCreateAndChange;
        std::function<void()> onDelete;
        std::function<void()> onDismiss;
    };

    static constexpr int kWidth = 280;

    SpeakerPillEditPopover(const Speaker &speaker, std::vector<Speaker> otherSpeakers,
                           Callbacks callbacks, QWidget *parent = nullptr);

    // The owner passes the speaker back in after a change; the typed name, the open section
    // and the new speaker's name stay.
    void setSpeaker(const Speaker &speaker, std::vector<Speaker> otherSpeakers);
    void commitRenameIfChanged();

    QLineEdit *nameField() const { return m_name; }
    const std::vector<QToolButton *> &swatches() const { return m_swatches; }
    // The swatch drawn with the ring, or -1.
    int ringedSwatch() const;
    QPushButton *changeSectionHeader() const { return m_changeHeader; }
    bool isChangeSectionOpen() const { return m_changeOpen; }
    QLabel *noOtherSpeakersHint() const { return m_hint; }
    const std::vector<QPushButton *> &otherSpeakerRows() const { return m_otherRows; }
    QLineEdit *newSpeakerField() const { return m_newSpeaker; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *doneButton() const { return m_done; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void toggleChangeSection();
    void dismiss();

    Speaker m_speaker;
    std::vector<Speaker> m_others;
    Callbacks m_callbacks;
    bool m_changeOpen = false;
    QLabel *m_nameDot = nullptr;
    QLineEdit *m_name = nullptr;
    std::vector<QToolButton *> m_swatches;
    QPushButton *m_changeHeader = nullptr;
    QWidget *m_changeBody = nullptr;
    QLabel *m_hint = nullptr;
    QVBoxLayout *m_otherRowsLayout = nullptr;
    std::vector<QPushButton *> m_otherRows;
    QLineEdit *m_newSpeaker = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace quenla
