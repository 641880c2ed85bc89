/*
 * Fills the menu once, at construction, from two preset tables, and its entries call straight into
 * the transport with the value as it stands in the table.
 */
#include "ui/timeline/ClipOptionsMenu.h"

#include "workspace/timeline/TimelineTransport.h"
#include "workspace/timeline/TransportRules.h"

#include <array>

namespace quenla {

namespace {

constexpr std::array kVolumePresets{0.25, 0.5, 0.75, 1.0, 1.25, 1.5};
constexpr std::array kFadePresets{0.0, 0.1, 0.25, 0.5, 1.0};

} // namespace

ClipOptionsMenu::ClipOptionsMenu(TimelineTransport &transport, QWidget *parent)
    : QMenu(parent)
    , m_transport(transport)
{
    QMenu *volume = addMenu(tr("Volume"));
    for (double gain : kVolumePresets) {
        // The gain is captured by value, so each entry keeps its own: the one made for 0.25 calls
        // setVolume(0.25). With the transport as context object, the connection ends if the
        // transport is destroyed.
        volume->addAction(TransportRules::volumeMenuTitle(gain), &m_transport,
                          [this, gain] { m_transport.setVolume(gain); });
    }
    addSeparator();
    QMenu *fadeIn = addMenu(tr("Fade in"));
    QMenu *fadeOut = addMenu(tr("Fade out"));
    for (double seconds : kFadePresets) {
        fadeIn->addAction(TransportRules::fadeMenuTitle(seconds), &m_transport,
                          [this, seconds] { m_transport.setFadeIn(seconds); });
        fadeOut->addAction(TransportRules::fadeMenuTitle(seconds), &m_transport,
                           [this, seconds] { m_transport.setFadeOut(seconds); });
    }
    addSeparator();
    // This text stands only until the aboutToShow handler below replaces it.
    m_mute = addAction(QStringLiteral("Mute"), &m_transport, [this] { m_transport.toggleMute(); });
    connect(this, &QMenu::aboutToShow, this, [this] {
        m_mute->setText(TransportRules::toggleMuteTitle(m_transport.selectedClips()));
    });
}

} // namespace quenla
