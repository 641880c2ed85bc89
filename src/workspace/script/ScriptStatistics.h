#pragma once

#include "domain/ExpressionTagSupport.h"
#include "projects/ScriptSegmenter.h"
#include "projects/Speaker.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

// What the script editor's footer, hints and popovers compute from a script without drawing it.
namespace quenla::ScriptStatistics {

inline constexpr double kWordsPerMinute = 150;

struct ScriptStats {
    qsizetype wordCount = 0;
    // The cast's speakers with words, in cast order, then the text before the first pill (none).
    std::vector<std::pair<std::optional<QUuid>, qsizetype>> speakerWords;
    double estimatedSeconds = 0;

    bool operator==(const ScriptStats &) const = default;
};

// The words of one segment's display text: what is in square brackets stands for a space.
qsizetype segmentWords(QStringView text);

// Words exclude anything in square brackets; 150 words a minute. The segments' words are
// tallied with the segmentation, so an edit counts again only the segments it cut.
ScriptStats scriptStats(const ScriptSegmenter::Segmentation &segmentation,
                        const std::vector<Speaker> &cast);
// "0s", "42s", "1:05", "75:30".
QString formatDuration(double seconds);
// Tags in a body whose model cannot render them.
bool hasUnsupportedTags(const ScriptSegmenter::Segmentation &segmentation, bool modelIsTagCapable);

// The picker's list: every tag (first label wins) for a blank search, else the tags whose label
// holds the search, trimmed of spaces and tabs and lower-cased.
std::vector<ExpressionTagSupport::Tag>
filteredTags(const std::optional<ExpressionTagSupport::Catalog> &catalog, const QString &search);
// Whether the picker shows categories and the quick-insert grid.
bool isBlankTagSearch(const QString &search);

// The speaker command's list: the speakers whose name key holds the search's, in cast order.
std::vector<Speaker> filteredSpeakers(const std::vector<Speaker> &cast, const QString &search);
// A create row for the search: its key is not empty and no speaker has exactly that key.
bool canCreateSearchSpeaker(const std::vector<Speaker> &cast, const QString &search);

// Trims spaces and tabs (not line breaks) from both ends.
QString trimmedSpacesAndTabs(QStringView text);

} // namespace quenla::ScriptStatistics
