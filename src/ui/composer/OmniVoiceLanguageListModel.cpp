/*
 * Feeds the picker's list view from a flat vector of rows, so headers, languages and special rows
 * share one index space. A changed query rebuilds the whole vector inside a model reset, while a
 * changed selection leaves the rows alone and only announces that the selected role may differ.
 * Which row counts as selected is not stored per row: it is worked out from the stored code when
 * the view asks.
 */
#include "ui/composer/OmniVoiceLanguageListModel.h"

#include "foundation/Text.h"

namespace quenla {

OmniVoiceLanguageListModel::OmniVoiceLanguageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    rebuild();
}

void OmniVoiceLanguageListModel::setQuery(const QString &query)
{
    // The raw text is compared, so adding a trailing space still resets the model although the
    // trimmed search stays the same.
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

void OmniVoiceLanguageListModel::setSelectedCode(const std::optional<QString> &code)
{
    if (code == m_selectedCode)
        return;
    m_selectedCode = code;
    // The old and new mark can sit anywhere, and a language listed as popular and again in the
    // full table changes in two rows, so the whole range is announced.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
}

QString OmniVoiceLanguageListModel::effectiveSelection() const
{
    return m_selectedCode && !m_selectedCode->isEmpty() ? *m_selectedCode : QStringLiteral("auto");
}

bool OmniVoiceLanguageListModel::showsPopularSection() const
{
    return trimmedWhitespaceAndNewlines(m_query).isEmpty();
}

std::vector<OmniVoiceLanguage> OmniVoiceLanguageListModel::filteredLanguages() const
{
    // Name and code are matched as lowercase substrings, so " EN " would match a code en as well
    // as a name containing those letters. A search of only spaces trims to nothing and returns the
    // whole table.
    const QString needle = trimmedWhitespaceAndNewlines(m_query).toLower();
    if (needle.isEmpty())
        return OmniVoiceLanguages::all();
    std::vector<OmniVoiceLanguage> matches;
    for (const OmniVoiceLanguage &language : OmniVoiceLanguages::all()) {
        if (language.englishName.toLower().contains(needle) ||
            language.code.toLower().contains(needle))
            matches.push_back(language);
    }
    return matches;
}

void OmniVoiceLanguageListModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    m_rows.push_back({RowKind::autoDetect, QStringLiteral("Auto detect"), {}});
    const std::vector<OmniVoiceLanguage> languages = filteredLanguages();
    if (showsPopularSection()) {
        m_rows.push_back({RowKind::header, QStringLiteral("POPULAR"), {}});
        for (const OmniVoiceLanguage &language : OmniVoiceLanguages::popular())
            m_rows.push_back({RowKind::language, language.englishName, language.code});
        m_rows.push_back(
            {RowKind::header,
             QStringLiteral("All languages (%1)").arg(OmniVoiceLanguages::all().size()).toUpper(),
             {}});
    } else if (!languages.empty()) {
        // One match gives "1 MATCH" and three give "3 MATCHES".
        const QString title = QStringLiteral("%1 match%2")
                                  .arg(languages.size())
                                  .arg(languages.size() == 1 ? QString() : QStringLiteral("es"));
        m_rows.push_back({RowKind::header, title.toUpper(), {}});
    } else {
        m_rows.push_back(
            {RowKind::noMatches,
             QStringLiteral("No languages match \"%1\"").arg(trimmedWhitespaceAndNewlines(m_query)),
             {}});
    }
    for (const OmniVoiceLanguage &language : languages)
        m_rows.push_back({RowKind::language, language.englishName, language.code});
    endResetModel();
}

int OmniVoiceLanguageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OmniVoiceLanguageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.text;
    case KindRole:
        return int(row.kind);
    case CodeRole:
        return row.code;
    case SelectedRole:
        if (row.kind == RowKind::autoDetect)
            return effectiveSelection() == u"auto";
        // Headers and the no-match row report false, and a stored code that no shown row carries
        // leaves the list without a mark.
        return row.kind == RowKind::language && effectiveSelection() == row.code;
    default:
        return {};
    }
}

Qt::ItemFlags OmniVoiceLanguageListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const RowKind rowKind = m_rows[index.row()].kind;
    if (rowKind == RowKind::autoDetect || rowKind == RowKind::language)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

} // namespace quenla
