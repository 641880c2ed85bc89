#pragma once

#include <QString>

#include <vector>

namespace quenla::FishExpressionTags {

// One expression tag, written into the text as "[id]". Shared by every tag vocabulary.
struct Tag {
    QString id;
    QString label;
    QString description;

    bool operator==(const Tag &) const = default;
};

struct Category {
    QString id;
    QString name;
    // The symbol name of the category's icon.
    QString icon;
    std::vector<Tag> tags;

    bool operator==(const Category &) const = default;
};

// A tag whose label is its id, as every tag of the shipped vocabularies.
Tag makeTag(const QString &id, const QString &description);

// The seven Fish Audio S2 Pro categories (88 tags), in display order.
const std::vector<Category> &categories();
// The twelve tags of the quick-insert row; separate values with descriptions of their own.
const std::vector<Tag> &quickInsertTags();
// The tags of every category in order, the first of each label kept.
const std::vector<Tag> &allTags();
// Tags whose lower-cased label begins with the lower-cased query, then those containing it
// elsewhere; the first twelve tags for an empty query.
std::vector<Tag> search(const QString &query);

// The tags of `categories` in order, keeping only the first tag of each label.
std::vector<Tag> uniqueTags(const std::vector<Category> &categories);

} // namespace quenla::FishExpressionTags
