#pragma once

#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectTemplate.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QUuid>

#include <functional>
#include <vector>

namespace quenla {

// The cards of the visible projects, one row each, each made by its source when it is first
// drawn or read. A row is named by the project's shown name; its description is the kind, the
// status chip and the metadata, joined with " · ".
class ProjectCardListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The card of a row; the reference holds until the next call.
    using CardSource = std::function<const ProjectCardValues &(int row)>;

    explicit ProjectCardListModel(QObject *parent = nullptr);

    // The projects' ids in their order. Rows keep their place when the same projects come in
    // the same order, so the current card stays current while a card's values change.
    void setCards(std::vector<QUuid> ids, CardSource card);
    const ProjectCardValues &card(int row) const { return m_card(row); }
    QUuid projectID(int row) const { return m_ids[size_t(row)]; }
    // "now" of the relative dates; the clock unless replaced.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<QUuid> m_ids;
    CardSource m_card;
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
