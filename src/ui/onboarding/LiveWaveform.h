#pragma once

#include "ui/onboarding/ClockedWidget.h"

#include <QColor>

#include <vector>

class QPainter;

namespace quenla {

// A row of rounded bars, 4 wide and 4 apart in a 40-high row, that dance while something plays
// and rest in a low, still profile otherwise; a change between the two eases out over 0.25 s.
// It redraws only while the bars move.
class LiveWaveform : public ClockedWidget {
    Q_OBJECT

public:
    static constexpr double kBarWidth = 4;
    static constexpr double kGap = 4;
    static constexpr double kRowHeight = 40;
    static constexpr double kTransitionSeconds = 0.25;

    struct Bar {
        double height = 0;
        double opacity = 0;
    };

    LiveWaveform(int barCount, const QColor &tint, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setTint(const QColor &tint);
    int barCount() const { return m_barCount; }

    // Bar `i`'s envelope: 0.35 at the ends, 1 in the middle; a single bar is a middle one.
    static double envelope(int i, int barCount);
    // The bars at time `t`, `activeShare` of the way from still (0) to dancing (1).
    static std::vector<Bar> bars(int barCount, double activeShare, double t);
    // Draws the bars centred on `centre`.
    static void paint(QPainter &painter, const QPointF &centre, int barCount, double activeShare,
                      double t, const QColor &tint);
    static double rowWidth(int barCount);

    std::vector<Bar> currentBars() const;
    QSize sizeHint() const override;

protected:
    bool wantsTicks() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    double activeShare(double t) const;

    int m_barCount;
    QColor m_tint;
    bool m_active = false;
    double m_shareFrom = 0;
    double m_changedAt = -1e12;
};

} // namespace quenla
