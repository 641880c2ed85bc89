#pragma once

#include "onboarding/OnboardingVoice.h"

#include <QAbstractButton>
#include <QImage>
#include <QTimer>

#include <functional>
#include <optional>

namespace quenla {

class ReduceMotion;

// The clickable card of one onboarding voice: its portrait (or a two-colour monogram) with a
// play or pause badge, the name and tagline on one line each, and the language, or a dancing
// waveform while the voice's clip plays. The caller says whether it plays; the card grows and
// casts a stronger shadow while it plays or the pointer is over it. It is one element for a
// screen reader, reached by Tab and clicked with Space.
class VoiceCard : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double cardScale READ cardScale WRITE setCardScale)
    Q_PROPERTY(double shadowOpacity READ shadowOpacity WRITE setShadowOpacity)
    Q_PROPERTY(double shadowRadius READ shadowRadius WRITE setShadowRadius)
    Q_PROPERTY(double playShare READ playShare WRITE setPlayShare)

public:
    static constexpr int kCardWidth = 176;
    static constexpr int kCorner = 26;
    // Room around the card for its growth and its shadow.
    static constexpr int kMargin = 12;

    struct Look {
        double scale = 1;
        double shadowOpacity = 0;
        double shadowRadius = 0;
        QPointF shadowOffset;
        bool operator==(const Look &) const = default;
    };
    static Look look(bool playing, bool hovering);

    // The card changes its look at once while `motion` is on.
    VoiceCard(const OnboardingVoice &voice, const ReduceMotion &motion, QWidget *parent = nullptr);

    const OnboardingVoice &voice() const { return m_voice; }
    void setPlaying(bool playing);
    bool isPlaying() const { return m_playing; }
    bool isHovering() const { return m_hovering; }
    // Overrides the hover state, as the pointer entering or leaving would.
    void setHovering(bool hovering);

    // The card itself inside the widget's margins, at rest.
    QRectF cardRect() const;
    // The look now, as animated.
    Look currentLook() const;
    // The first character of the name, as the monogram shows it; empty for no name.
    static QString monogram(const QString &name);
    // The key colour: the voice's first colour, else the accent.
    QColor keyColor() const;
    bool hasPortrait() const { return m_portrait.has_value(); }

    double cardScale() const { return m_scale; }
    void setCardScale(double scale);
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);
    double playShare() const { return m_playShare; }
    void setPlayShare(double share);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void moveTo(const Look &target, bool playingChanged);
    void refreshAccessibility();
    int contentHeight() const;

    OnboardingVoice m_voice;
    const ReduceMotion &m_motion;
    std::optional<QImage> m_portrait;
    bool m_playing = false;
    bool m_hovering = false;
    double m_scale = 1;
    double m_shadowOpacity = 0.08;
    double m_shadowRadius = 10;
    double m_playShare = 0;
    QTimer m_wave;
};

} // namespace quenla
