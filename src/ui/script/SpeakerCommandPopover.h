#pragma once

#include "projects/Speaker.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace quenla {

// The rows of the speaker command's list: the matching speakers, then the create row.
class SpeakerCommandListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { speakerRole = Qt::UserRole + 1, isCreateRole, colorRole, hasVoiceRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<Speaker> speakers, std::optional<QString> createText);
    const std::vector<Speaker> &speakers() const { return m_speakers; }
    bool isCreateRow(int row) const { return m_create && row == int(m_speakers.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Speaker> m_speakers;
    std::optional<QString> m_create;
};

// Speaker rows (dot, name, a warning while the speaker has no voice) and the create row.
class SpeakerCommandRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// What "/" opens: the cast narrowed by a search on name keys, a row that creates a speaker from
// the search, and a "New speaker" field. It reports the choice and never closes itself. Return
// in the search picks the first match, else creates from the search as typed; Escape dismisses.
class SpeakerCommandPopover : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const Speaker &)> onPickExisting;
        std::function<void(const QString &)> onCreate;
        std::function<void()> onDismiss;
    };

    static constexpr int kWidth = 420;
    static constexpr int kListMaximumHeight = 360;

    SpeakerCommandPopover(std::vector<Speaker> existingSpeakers, Callbacks callbacks,
                          QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    SpeakerCommandListModel *rows() const { return m_rows; }
    QWidget *emptyState() const { return m_empty; }
    QPushButton *newSpeakerButton() const { return m_newSpeakerButton; }
    QLineEdit *newSpeakerField() const { return m_newSpeakerField; }

private:
    void refresh();
    void submitSearch();
    void activate(int row);

    std::vector<Speaker> m_speakers;
    Callbacks m_callbacks;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    SpeakerCommandListModel *m_rows = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_newSpeakerButton = nullptr;
    QWidget *m_newSpeakerRow = nullptr;
    QLineEdit *m_newSpeakerField = nullptr;
};

} // namespace quenla
