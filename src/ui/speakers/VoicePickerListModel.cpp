/*
 * Serves the picker model's rows to a list view and answers each role from the row itself or by
 * asking the picker at that moment. reload() fetches the rows, replaces only the stretch that
 * differs and ends in redraw(), which forgets the looked-up samples and reports the rows as
 * changed. m_samples runs parallel to m_rows, so whatever cuts or fills one must do the same to
 * the other. The picker is held by reference and has to outlive the model.
 */
#include "ui/speakers/VoicePickerListModel.h"

#include <algorithm>
#include <iterator>

namespace quenla {

VoicePickerListModel::VoicePickerListModel(SpeakerVoicePickerModel &picker, QObject *parent)
    : QAbstractListModel(parent)
    , m_picker(picker)
{
    reload();
}

int VoicePickerListModel::rowOf(const QString &identity) const
{
    // A linear search from the top: if two rows share an identity, the first one wins.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].identity() == identity)
            return int(i);
    }
    return -1;
}

std::optional<QString> VoicePickerListModel::sampleOf(int index) const
{
    if (index < 0 || size_t(index) >= m_rows.size())
        return std::nullopt;
    // Two layers of optional: the outer one says whether this row was looked up, the inner one
    // whether a sample was found. A voice without a sample is therefore remembered too and not
    // looked up again until redraw() clears the cache.
    std::optional<std::optional<QString>> &cached = m_samples[size_t(index)];
    if (!cached) {
        const Row &r = m_rows[size_t(index)];
        if (!r.choice)
            cached = std::optional<QString>();
        else if (const SpeechVoiceOption *option = r.choice->preset())
            cached = m_picker.previewURL(*option);
        else if (const ReferenceVoiceProfile *profile = r.choice->clone())
            cached = m_picker.sampleFile(*profile);
        else
            // A community voice's sample is fetched when it is previewed.
            cached = std::optional<QString>();
    }
    return *cached;
}

QString VoicePickerListModel::accessibleName(int index) const
{
    // row() does not check its index, so the caller must pass an existing row; data() has checked
    // it before it comes here.
    const Row &r = row(index);
    if (!r.choice)
        return r.kind == Row::Kind::guidance ? SpeakerVoicePickerModel::guidanceTitle() : r.message;
    QString name = r.choice->name();
    // Asks data() for another role than the one that leads here, so the two methods do not call
    // each other endlessly.
    if (data(this->index(index), CurrentRole).toBool())
        name += QStringLiteral(", current voice");
    return name;
}

QString VoicePickerListModel::previewAccessibleName(int index) const
{
    const Row &r = row(index);
    const QString name = r.choice ? r.choice->name() : QString();
    return data(this->index(index), PreviewActiveRole).toBool()
               ? QStringLiteral("Stop preview of ") + name
               : QStringLiteral("Preview ") + name;
}

int VoicePickerListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant VoicePickerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row &r = m_rows[size_t(index.row())];
    const VoiceChoice *choice = r.choice ? &*r.choice : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        return choice ? choice->name() : r.message;
    case Qt::AccessibleTextRole:
        return accessibleName(index.row());
    case Qt::AccessibleDescriptionRole:
    case DescriptionRole:
        if (!choice)
            return r.kind == Row::Kind::guidance ? SpeakerVoicePickerModel::guidanceMessage()
                                                 : QString();
        if (const SpeechVoiceOption *option = choice->preset())
            return option->description;
        if (const ReferenceVoiceProfile *profile = choice->clone())
            return profile->traits.description;
        // Reached only by a choice that is neither preset nor clone, so explore() is dereferenced
        // untested; a further sort of voice would need its own branch above.
        return choice->explore()->description;
    case KindRole:
        return int(r.kind);
    case IdentityRole:
        return r.identity();
    case CurrentRole:
        if (choice && choice->preset())
            return m_picker.isCurrent(*choice->preset());
        if (choice && choice->clone())
            return m_picker.isCurrent(*choice->clone());
        return false;
    case EnabledRole:
        // A cloned voice can be assigned only while its sample file is found. The answer comes
        // through the cache, so a file that appears or vanishes shows only after redraw().
        if (choice && choice->clone())
            return sampleOf(index.row()).has_value();
        if (choice && choice->explore())
            return m_picker.canImport(*choice->explore());
        return choice != nullptr;
    case FavoriteRole:
        return choice && m_picker.favoriteIDSet().contains(choice->id());
    case FavoriteEnabledRole:
        return choice && SpeakerVoicePickerModel::canStore(choice->id());
    case HasPreviewRole:
        // sampleOf() has nothing for a community voice, so the button depends on the audio file it
        // lists. It is also withheld while that voice is being added, by the same comparison as
        // AddingRole, so spinner and button do not compete for one place.
        if (choice && choice->explore()) {
            const std::optional<QString> &file = choice->explore()->audioFile;
            return file && !file->trimmed().isEmpty() &&
                   m_picker.assignment().voiceID() != choice->explore()->modelId;
        }
        return sampleOf(index.row()).has_value();
    case PreviewActiveRole:
        if (!choice)
            return false;
        // A community voice's preview is tracked by its model id, other voices' by the choice's
        // id.
        return m_picker.isPreviewActive(choice->explore() ? choice->explore()->modelId
                                                          : choice->id());
    case HelpRole:
        if (choice && choice->clone())
            return m_picker.cloneHelpText(*choice->clone());
        if (choice && choice->explore())
            return m_picker.exploreHelpText(*choice->explore());
        return QString();
    case MissingRole:
        return choice && choice->explore()
                   ? SpeakerVoicePickerModel::missingText(*choice->explore()).value_or(QString())
                   : QString();
    case AddingRole:
        return choice && choice->explore() &&
               m_picker.assignment().voiceID() == choice->explore()->modelId;
    case ActionRole:
        return r.action;
    case ActionEnabledRole:
        return r.actionEnabled;
    case LanguageRole:
        return choice && choice->explore() ? choice->explore()->language.toUpper() : QString();
    case UsageRole:
        return choice && choice->explore() ? choice->explore()->formattedUsage() : QString();
    }
    return {};
}

void VoicePickerListModel::reload()
{
    // The rows the picker still stands by (the loaded pages under a new one) are neither derived
    // again nor compared; of the rest, only those between the unchanged start and the unchanged
    // end are replaced, so that a page appended to a long list (or a footer that changes its
    // words) neither rebuilds the whole list nor loses the view's place in it.
    const size_t standing = m_picker.standingRows(m_rows);
    // These are the rows after the standing ones: rows[0] is compared with m_rows[standing].
    std::vector<Row> rows = m_picker.listRows(standing);
    // Unsigned, so `standing` must not exceed the number of rows held.
    const size_t shown = m_rows.size() - standing;
    const size_t shorter = std::min(rows.size(), shown);
    size_t start = 0;
    // For example, with nothing standing, A B C F becoming A B C D E F gives start 3 and end 1, so
    // first is 3, oldLast 2 and newLast 4: nothing is removed and rows 3 to 4 are inserted.
    while (start < shorter && rows[start] == m_rows[standing + start])
        ++start;
    size_t end = 0;
    // Stops at shorter - start so that no row counts for both the start and the end: A A becoming
    // A gives start 1 and end 0, and just row 1 is removed.
    while (end < shorter - start && rows[rows.size() - 1 - end] == m_rows[m_rows.size() - 1 - end])
        ++end;
    const int first = int(standing + start);
    const int oldLast = int(m_rows.size() - end) - 1;
    const int newLast = int(standing + rows.size() - end) - 1;
    // oldLast below first means an empty range, which beginRemoveRows() must not be given; the
    // insertion has the same guard.
    if (oldLast >= first) {
        beginRemoveRows({}, first, oldLast);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + oldLast + 1);
        // Cut before endRemoveRows(), because views may read data as soon as that signal arrives.
        m_samples.erase(m_samples.begin() + first, m_samples.begin() + oldLast + 1);
        endRemoveRows();
    }
    if (newLast >= first) {
        beginInsertRows({}, first, newLast);
        m_rows.insert(m_rows.begin() + first,
                      std::make_move_iterator(rows.begin() + qsizetype(start)),
                      std::make_move_iterator(rows.begin() + qsizetype(rows.size() - end)));
        // The new entries are empty in the outer optional: not looked up yet.
        m_samples.insert(m_samples.begin() + first, size_t(newLast - first + 1), std::nullopt);
        endInsertRows();
    }
    // What the kept rows may do can have changed too (a running import, a new recording).
    redraw();
}

void VoicePickerListModel::redraw()
{
    // A new recording or a restored one changes what the rows may do.
    m_samples.assign(m_rows.size(), std::nullopt);
    // An empty list has no last row to name in the signal.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

} // namespace quenla
