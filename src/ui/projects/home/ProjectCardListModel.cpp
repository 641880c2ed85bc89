#include "ui/projects/home/ProjectCardListModel.h"

#include <QTextDocument>

namespace quenla {

ProjectCardListModel::ProjectCardListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ProjectCardListModel::setCards(std::vector<ProjectCardValues> cards)
{
    bool sameRows = cards.size() == m_cards.size();
    for (size_t i = 0; sameRows && i < cards.size(); ++i)
        sameRows = cards[i].id == m_cards[i].id;
    if (!sameRows) {
        beginResetModel();
        m_cards = std::move(cards);
        endResetModel();
        return;
    }
    m_cards = std::move(cards);
    if (!m_cards.empty())
        emit dataChanged(index(0), index(int(m_cards.size()) - 1));
}

int ProjectCardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant ProjectCardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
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
