#pragma once

#include "ui/onboarding/ClockedWidget.h"

#include <QColor>
#include <QPointF>

#include <optional>
#include <vector>

namespace quenla {

// A one-off burst of confetti from just above the middle of the view: the pieces fly up, fall
// and fade within 3.2 s of the moment the burst is first shown, then nothing is drawn and the
// widget stops redrawing. Clicks pass through.
class ConfettiBurst : public ClockedWidget {
    Q_OBJECT

public:
    static constexpr double kLifetime = 3.2;
    static constexpr int kPieceCount = 46;

    struct Piece {
        double angle = 0;
        double speed = 0;
        double spin = 0;
        double size = 0;
        QColor color;
        bool round = false;
    };

    // 46 pieces drawn at random.
    explicit ConfettiBurst(QWidget *parent = nullptr);
    ConfettiBurst(std::vector<Piece> pieces, QWidget *parent);

    static std::vector<Piece> randomPieces();
    // Where a piece sits `tau` seconds into the burst in a view of `size`.
    static QPointF position(const Piece &piece, double tau, const QSizeF &size);
    // The opacity of every piece at `tau`; 0 from the end of the burst on.
    static double opacity(double tau);

    const std::vector<Piece> &pieces() const { return m_pieces; }
    // Seconds since the burst was first shown; none before.
    std::optional<double> elapsed() const;
    // Paints the burst at `tau` (the benchmark times this).
    void paintAt(QPainter &painter, double tau, const QSizeF &size) const;

protected:
    bool wantsTicks() const override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<Piece> m_pieces;
    std::optional<double> m_start;
};

} // namespace quenla
