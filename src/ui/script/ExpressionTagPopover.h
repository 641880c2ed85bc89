#pragma once

#include "domain/ExpressionTagSupport.h"
#include "domain/SpeechModelDescriptor.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;

namespace quenla {

class DefaultsStore;

// The picker's rows: category headings with their tags, or the flat result of a search.
class ExpressionTagListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { isHeadingRole = Qt::UserRole + 1, descriptionRole, iconRole };

    using QAbstractListModel::QAbstractListModel;

    void showCategories(const std::vector<ExpressionTagSupport::Category> &categories);
    void showTags(std::vector<ExpressionTagSupport::Tag> tags);
    // The tag of a row; none for a heading.
    std::optional<ExpressionTagSupport::Tag> tag(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Row {
        bool heading = false;
        QString text;
        QString icon;
        ExpressionTagSupport::Tag tag;
    };
    std::vector<Row> m_rows;
};

class ExpressionTagRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The searchable expression tags of the script's model. It only chooses: a click on a tag, or
// Return with a match, hands the tag's label on; Escape dismisses. The search matches labels
// only; a blank search shows the categories and the quick-insert grid.
class ExpressionTagPopover : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const QString &label)> onPick;
        std::function<void()> onDismiss;
    };

    static constexpr int kWidth = 300;
    static constexpr int kListMaximumHeight = 340;

    ExpressionTagPopover(const SpeechModelDescriptor &model, const DefaultsStore &settings,
                         QStringList supportedModelNames, Callbacks callbacks,
                         QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    ExpressionTagListModel *rows() const { return m_rows; }
    QWidget *quickInsertGrid() const { return m_grid; }
    QLabel *noMatches() const { return m_noMatches; }
    QLabel *title() const { return m_title; }
    QLabel *supportedModels() const { return m_supported; }

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void refresh();
    void pick(const QString &label);

    std::optional<ExpressionTagSupport::Catalog> m_catalog;
    Callbacks m_callbacks;
    QLabel *m_title = nullptr;
    QLabel *m_supported = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_grid = nullptr;
    QWidget *m_gridDivider = nullptr;
    QListView *m_list = nullptr;
    ExpressionTagListModel *m_rows = nullptr;
    QLabel *m_noMatches = nullptr;
};

} // namespace quenla
