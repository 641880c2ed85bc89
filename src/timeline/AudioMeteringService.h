#pragma once

#include "timeline/TimelineRenderer.h"

#include <QObject>

#include <optional>

namespace quenla {

// The level readouts of the timeline transport bar. The values come from the mixdown itself:
// the renderer measures them as it writes the mix, and the owner hands the result over on the
// main thread. A readout without a value is hidden.
class AudioMeteringService : public QObject {
    Q_OBJECT

public:
    explicit AudioMeteringService(QObject *parent = nullptr);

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
    std::optional<double> m_integratedLUFS;
    std::optional<double> m_peakDB;
    bool m_isClipping = false;
};

} // namespace quenla
