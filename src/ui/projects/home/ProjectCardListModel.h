#pragma once

#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectTemplate.h"

#include <QAbstractListModel>
#include <QDateTime>

#include <functional>
#include <vector>

namespace quenla {

// The cards of the visible projects, one row each. A row is named by the project's shown name;
// its description is the kind, the status chip and the metadata, joined with " · ".
class ProjectCardListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ProjectCardListModel(QObject *parent = nullptr);

    // Rows keep their place when the same projects come in the same order, so the current card
    // stays current while a card's values change.
    void setCards(std::vector<ProjectCardValues> cards);
    const ProjectCardValues &card(int row) const { return m_cards[size_t(row)]; }
    const std::vector<ProjectCardValues> &cards() const { return m_cards; }
    // "now" of the relative dates; the clock unless replaced.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<ProjectCardValues> m_cards;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};

// The six starter templates in their order; a row is named "<title>, <subtitle>".
class TemplateCardListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit TemplateCardListModel(QObject *parent = nullptr);

    ProjectTemplate projectTemplate(int row) const { return m_templates[size_t(row)]; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<ProjectTemplate> m_templates = allProjectTemplates();
};

} // namespace quenla
