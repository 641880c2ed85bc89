/*
 * Describes the voice picker's painted rows to PaintedRowsListView as numbered parts that can be
 * counted, named, enabled, placed and pressed. One lambda, partsOf, works out a row's parts from
 * its kind and data. The callbacks that need to know which part is meant run it again and index
 * the result, so a number means the same control in each of them while the row is unchanged.
 * Placing and pressing are passed on to the caller's rect and press.
 */
#include "ui/speakers/SpeakerVoicePickerRowParts.h"

#include "ui/speakers/VoicePickerListModel.h"

namespace quenla {

namespace {

using Part = VoicePickerRowDelegate::Part;
using Kind = SpeakerVoicePickerModel::ListRow::Kind;

bool isVoiceRow(Kind kind)
{
    return kind == Kind::preset || kind == Kind::clone || kind == Kind::explore;
}

} // namespace

PaintedRowsListView::RowParts
speakerVoicePickerRowParts(VoicePickerListModel &rows, VoicePickerRowDelegate &delegate,
                           std::function<QRect(int row, VoicePickerRowDelegate::Part part)> rect,
                           std::function<void(int row, VoicePickerRowDelegate::Part part)> press)
{
    // The lambdas outlive this call: they hold the list's model and delegate, which outlive them.
    VoicePickerListModel *model = &rows;
    VoicePickerRowDelegate *rowDelegate = &delegate;
    auto partsOf = [model, rowDelegate](int row) {
        std::vector<Part> parts;
        // A row outside the model has no parts, so count gives 0 for it instead of reading past
        // the rows.
        if (row < 0 || row >= model->rowCount())
            return parts;
        const Kind kind = model->row(row).kind;
        if (kind == Kind::guidance) {
            // The numbers shift with the offer: with "My Voices" it is part 0 and Explore part 1,
            // without it Explore is part 0.
            if (rowDelegate->guidanceOffersMine())
                parts.push_back(Part::guidanceMine);
            parts.push_back(Part::guidanceExplore);
        } else if ((kind == Kind::empty || kind == Kind::footer) &&
                   !model->row(row).action.isEmpty()) {
            parts.push_back(Part::action);
        } else if (isVoiceRow(kind)) {
            // Main and star are parts 0 and 1 of a voice; a preview, when there is one, is part 2.
            parts = {Part::main, Part::star};
            if (model->index(row).data(VoicePickerListModel::HasPreviewRole).toBool())
                parts.push_back(Part::preview);
        }
        return parts;
    };
    PaintedRowsListView::RowParts parts;
    parts.count = [partsOf](int row) { return int(partsOf(row).size()); };
    parts.role = [](int, int) { return QAccessible::Button; };
    parts.name = [model, partsOf](int row, int part) -> QString {
        const QModelIndex index = model->index(row);
        // The index is not checked here: part must be below count(row) for the row as it is now.
        switch (partsOf(row)[size_t(part)]) {
        case Part::main:
            return QStringLiteral("Assign ") + index.data().toString();
        case Part::star:
            return index.data(VoicePickerListModel::FavoriteRole).toBool()
                       ? QStringLiteral("Remove from Favorites")
                       : QStringLiteral("Add to Favorites");
        case Part::preview:
            return model->previewAccessibleName(row);
        case Part::guidanceMine:
            return QStringLiteral("My Voices");
        case Part::guidanceExplore:
            return QStringLiteral("Explore");
        case Part::action:
            return model->row(row).action;
        default:
            return {};
        }
    };
    parts.value = [](int, int) { return QString(); };
    parts.enabled = [model, partsOf](int row, int part) {
        const QModelIndex index = model->index(row);
        switch (partsOf(row)[size_t(part)]) {
        case Part::main:
            return index.data(VoicePickerListModel::EnabledRole).toBool();
        case Part::star:
            return index.data(VoicePickerListModel::FavoriteEnabledRole).toBool();
        case Part::action:
            return model->row(row).actionEnabled;
        default:
            // Preview and the two guidance parts have no disabled state.
            return true;
        }
    };
    parts.rect = [rect, partsOf](int row, int part) {
        return rect(row, partsOf(row)[size_t(part)]);
    };
    parts.press = [press, partsOf](int row, int part) { press(row, partsOf(row)[size_t(part)]); };
    parts.identity = [model](int row) { return model->row(row).identity(); };
    return parts;
}

} // namespace quenla
