/*
 * Supplies the rows of the project and template cards, and the texts that tooltips and screen
 * readers ask for. A project row stores just an id and gets its card from the source on request,
 * while template rows come from a list filled at construction. The delegates read cards and
 * templates directly, not through data().
 */
#include "ui/projects/home/ProjectCardListModel.h"

#include <QTextDocument>

namespace quenla {

ProjectCardListModel::ProjectCardListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ProjectCardListModel::setCards(std::vector<QUuid> ids, CardSource card)
{
    // The source is replaced before any signal goes out, since views answer the signals below by
    // reading cards again and must reach the new ones.
    m_card = std::move(card);
    if (ids != m_ids) {
        beginResetModel();
        m_ids = std::move(ids);
        endResetModel();
        return;
    }
    // Without rows there is no first or last index to report.
    if (!m_ids.empty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1));
}

int ProjectCardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant ProjectCardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The reference is used up within this call, before another card can be requested.
    const ProjectCardValues &values = card(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return values.displayName;
    case Qt::ToolTipRole:
        // A name cut short on the card reads in full here, as typed, never as markup.
        return Qt::convertFromPlainText(values.displayName, Qt::WhiteSpaceNormal);
    case Qt::AccessibleDescriptionRole:
        return values.accessibleDescription(now());
    default:
        return {};
    }
}

TemplateCardListModel::TemplateCardListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int TemplateCardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_templates.size());
}

QVariant TemplateCardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ProjectTemplate shown = projectTemplate(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return projectTemplateTitle(shown);
    case Qt::AccessibleTextRole:
        return projectTemplateTitle(shown) + QStringLiteral(", ") + projectTemplateSubtitle(shown);
    default:
        return {};
    }
}

} // namespace quenla
