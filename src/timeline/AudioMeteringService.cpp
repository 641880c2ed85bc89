#include "timeline/AudioMeteringService.h"

namespace quenla {

AudioMeteringService::AudioMeteringService(QObject *parent)
    : QObject(parent)
{
}

void AudioMeteringService::applyMeasurement(const TimelineRenderer::FileRenderResult &result)
{
    const bool clipping = result.isClipping.value_or(false);
    if (m_integratedLUFS != result.integratedLUFS) {
        m_integratedLUFS = result.integratedLUFS;
        emit integratedLUFSChanged();
    }
    if (m_peakDB != result.peakDB) {
        m_peakDB = result.peakDB;
        emit peakDBChanged();
    }
    if (m_isClipping != clipping) {
        m_isClipping = clipping;
        emit isClippingChanged();
    }
}

} // namespace quenla
