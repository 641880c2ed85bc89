/*
 * Collects pill speakers in one pass: the set filters repeats and the vector keeps first-seen
 * order, so pills B, A, B give B, A.
 */
#include "projects/ScriptDocument.h"

#include <QSet>

namespace quenla {

std::vector<QUuid> ScriptDocument::speakerIDsInUse() const
{
    std::vector<QUuid> result;
    QSet<QUuid> seen;
    for (const Run &run : runs) {
        if (const auto *pill = run.asSpeakerPill()) {
            if (!seen.contains(pill->speakerID)) {
                seen.insert(pill->speakerID);
                result.push_back(pill->speakerID);
            }
        }
    }
    return result;
}

} // namespace quenla
