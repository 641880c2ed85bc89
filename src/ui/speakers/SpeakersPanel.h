#pragma once

#include "ui/design/QuenlaAlert.h"

#include <QMenu>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;
class QVariantAnimation;

namespace quenla {

class PaintedRowsListView;
class SpeakerListModel;
class SpeakerRowDelegate;
class SpeakersPanelModel;

// The cast of the open script under the editor's script list: "SPEAKERS" with the count of
// speakers that have a usable voice, "needs voices" while some have none, "+" to add a speaker,
// then one row per speaker (or the empty state). A click on a row or its capsule opens the
// speaker's voice picker; the row's menu also renames and deletes (after asking). It keeps only
// view state: the hovered row, the row being renamed and its draft, the open menu and dialog.
// Every change is the panel model's, through the script's binding.
class SpeakersPanel : public QWidget {
    Q_OBJECT

public:
    // Opens the voice picker for the speaker, anchored to its row (global coordinates).
    using VoicePickerHook = std::function<void(const QUuid &speakerID, const QRect &anchor)>;

    explicit SpeakersPanel(SpeakersPanelModel &model, QWidget *parent = nullptr);

    // Until a picker is set, the capsule and "Choose Voice…" are not offered.
    void setPresentVoicePicker(VoicePickerHook hook);

    QLabel *badge() const { return m_badge; }
    QWidget *needsVoicesIndicator() const { return m_needsVoices; }
    QToolButton *addButton() const { return m_add; }
    QListView *listView() const;
    SpeakerListModel *rows() const { return m_rows; }
    SpeakerRowDelegate *delegate() const { return m_delegate; }
    QWidget *emptyState() const { return m_empty; }
    // The row being renamed, -1 when none; its open field.
    int renamingRow() const;
    QLineEdit *renameField() const;
    QMenu *rowMenu() const { return m_menu; }
    QuenlaAlert *deleteAlert() const { return m_alert; }
    double hoverAmount(int row) const;

    void beginRename(int row);
    void commitRename();
    void cancelRename();
    void openRowMenu(int row, const QPoint &globalPosition);
    void requestDelete(int row);
    void presentVoicePicker(int row);

    static QString deletionMessage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void closeRenameField();
    void setHoveredRow(int row);

    SpeakersPanelModel &m_model;
    VoicePickerHook m_presentPicker;
    QLabel *m_badge;
    QWidget *m_needsVoices;
    QToolButton *m_add;
    PaintedRowsListView *m_list;
    SpeakerListModel *m_rows;
    SpeakerRowDelegate *m_delegate;
    QWidget *m_empty;
    // The renamed row: the n-th speaker with the id, so that two speakers sharing an id (a
    // hand-edited file) each keep their own field.
    std::optional<QUuid> m_renamingID;
    int m_renamingOccurrence = 0;
    QString m_renameDraft;
    QPointer<QMenu> m_menu;
    QPointer<QuenlaAlert> m_alert;
    int m_hoveredRow = -1;
    int m_fadingRow = -1;
    double m_hoverProgress = 1;
    QVariantAnimation *m_hoverFade;
};

} // namespace quenla
