#pragma once

#include "domain/OmniVoiceLanguages.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace quenla {

// The rows of the OmniVoice language picker: the automatic-detection row, then the popular
// languages and the whole table while the search is empty, or the matches of the search (or a
// no-match row). Headers are rows of their own.
class OmniVoiceLanguageListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind { autoDetect, header, language, noMatches };
    enum Role { KindRole = Qt::UserRole + 1, CodeRole, NameRole, SelectedRole };

    explicit OmniVoiceLanguageListModel(QObject *parent = nullptr);

    void setQuery(const QString &query);
    const QString &query() const { return m_query; }
    // None, "" and "auto" select automatic detection; codes compare exactly.
    void setSelectedCode(const std::optional<QString> &code);
    QString effectiveSelection() const;

    bool showsPopularSection() const;
    std::vector<OmniVoiceLanguage> filteredLanguages() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    RowKind kind(int row) const { return m_rows.at(row).kind; }

private:
    struct Row {
        RowKind kind;
        QString text;
        QString code;
    };
    void rebuild();

    QString m_query;
    std::optional<QString> m_selectedCode;
    std::vector<Row> m_rows;
};

} // namespace quenla
