/*
 * Draws a confetti burst as a function of the time since it was first shown. The pieces are fixed
 * at construction, and each frame works out their place, turn and opacity from elapsed() instead
 * of moving stored positions, so a dropped frame does not alter the flight. The start time is set
 * once, by the first show event, and both the painting and the decision to keep redrawing depend
 * on it.
 */
#include "ui/onboarding/ConfettiBurst.h"

#include "ui/design/Color.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>
#include <numbers>

namespace quenla {

namespace {

double uniform(double low, double high)
{
    return low + (high - low) * QRandomGenerator::global()->generateDouble();
}

} // namespace

ConfettiBurst::ConfettiBurst(QWidget *parent)
    : ConfettiBurst(randomPieces(), parent)
{
}

ConfettiBurst::ConfettiBurst(std::vector<Piece> pieces, QWidget *parent)
    : ClockedWidget(60, parent)
    , m_pieces(std::move(pieces))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

std::vector<ConfettiBurst::Piece> ConfettiBurst::randomPieces()
{
    // The bound of 6 in the colour pick below must match the number of entries here.
    static const QColor colors[] = {Color::hex(u"3B5BFF"), Color::hex(u"FF6B6B"),
                                    Color::hex(u"4ECDC4"), Color::hex(u"FFD166"),
                                    Color::hex(u"8B5CF6"), QColor(Qt::white)};
    std::vector<Piece> pieces;
    pieces.reserve(kPieceCount);
    for (int i = 0; i < kPieceCount; ++i) {
        // With y pointing down, these negative angles all send a piece upwards, at least 9 degrees
        // off the horizontal.
        pieces.push_back({
            .angle = uniform(-0.95 * std::numbers::pi, -0.05 * std::numbers::pi),
            .speed = uniform(260, 620),
            .spin = uniform(-6, 6),
            .size = uniform(6, 11),
            .color = colors[QRandomGenerator::global()->bounded(6)],
            .round = QRandomGenerator::global()->bounded(2) == 1,
        });
    }
    return pieces;
}

QPointF ConfettiBurst::position(const Piece &piece, double tau, const QSizeF &size)
{
    // The last term is the fall: a piece sent straight up at 520 points a second peaks after 0.5
    // s, 130 points above its start, and is level with it again at 1 s.
    return {0.5 * size.width() + std::cos(piece.angle) * piece.speed * tau,
            0.46 * size.height() + std::sin(piece.angle) * piece.speed * tau + 520.0 * tau * tau};
}

double ConfettiBurst::opacity(double tau)
{
    return tau >= kLifetime ? 0.0 : std::max(0.0, 1.0 - tau / kLifetime);
}

std::optional<double> ConfettiBurst::elapsed() const
{
    if (!m_start)
        return std::nullopt;
    return now() - *m_start;
}

bool ConfettiBurst::wantsTicks() const
{
    const std::optional<double> tau = elapsed();
    return tau && *tau < kLifetime && !m_pieces.empty();
}

void ConfettiBurst::showEvent(QShowEvent *event)
{
    // A later show does not restart the burst. wantsTicks() is false until the start is set, so
    // this comes before the base class handles the event.
    if (!m_start)
        m_start = now();
    ClockedWidget::showEvent(event);
}

void ConfettiBurst::paintAt(QPainter &painter, double tau, const QSizeF &size) const
{
    if (tau >= kLifetime || tau < 0 || m_pieces.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity(tau));
    for (const Piece &piece : m_pieces) {
        painter.save();
        painter.translate(position(piece, tau, size));
        // The spin is in radians a second, while the painter turns in degrees.
        painter.rotate(piece.spin * tau * 180.0 / std::numbers::pi);
        painter.setBrush(piece.color);
        const double s = piece.size;
        if (piece.round)
            painter.drawEllipse(QRectF(-s / 2, -s / 2, s, s));
        else
            painter.drawRoundedRect(QRectF(-s / 2, -s / 2, s, 0.55 * s), 2, 2);
        painter.restore();
    }
}

void ConfettiBurst::paintEvent(QPaintEvent *)
{
    const std::optional<double> tau = elapsed();
    if (!tau)
        return;
    QPainter painter(this);
    paintAt(painter, *tau, size());
}

} // namespace quenla
