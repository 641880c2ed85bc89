#pragma once

#include "projects/Script.h"
#include "projects/ScriptSegmenter.h"
#include "projects/Speaker.h"
#include "projects/Timeline.h"
#include "timeline/TimelineRenderer.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// The level readouts of the timeline transport bar, and the pre-export check. The levels come from
// the mixdown itself: the renderer measures them as it writes the mix, and the owner hands the
// result over on the main thread. A readout without a value is hidden.
class AudioMeteringService : public QObject {
    Q_OBJECT

public:
    struct PreflightIssue {
        enum class Severity { warning, error };

        // New for every issue of every run: lists from two runs never share identifiers.
        QUuid id;
        Severity severity = Severity::warning;
        QString message;
    };

    explicit AudioMeteringService(QObject *parent = nullptr);

    // What to fix or know before exporting, in this order: hard splices between unmuted clips,
    // gaps longer than two seconds, speakers without a voice (the only errors), muted clips, and
    // generated clips whose script text has changed. Reads the timeline, the speakers and the
    // current segments only; no files.
    static std::vector<PreflightIssue>
    preflightCheck(const Script &script, const Timeline &timeline,
                   const std::vector<Speaker> &speakers,
                   const std::vector<ScriptSegmenter::Segment> &segments);

    std::optional<double> integratedLUFS() const { return m_integratedLUFS; }
    std::optional<double> peakDB() const { return m_peakDB; }
    bool isClipping() const { return m_isClipping; }

    // Takes the levels a render measured; a render that measured nothing clears them.
    void applyMeasurement(const TimelineRenderer::FileRenderResult &result);

signals:
    void integratedLUFSChanged();
    void peakDBChanged();
    void isClippingChanged();

private:
    // "m:ss" of the whole seconds, truncated toward zero (75.9 gives 1:15, 3600 gives 60:00).
    static QString formatTime(double seconds);

    std::optional<double> m_integratedLUFS;
    std::optional<double> m_peakDB;
    bool m_isClipping = false;
};

} // namespace quenla
