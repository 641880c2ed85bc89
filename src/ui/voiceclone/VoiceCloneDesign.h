#pragma once

// The drawn pieces and small helpers the clone editor's steps share.

#include "domain/ReferenceVoiceProfile.h"
#include "ui/design/CardFrame.h"

#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;

namespace quenla {

namespace voiceclone {

constexpr int kColumnWidth = 560;

QColor violet();
QColor cyan();
QColor deepViolet();

// The palette's text colour at `opacity`: the faint fills and borders the design gives as white
// at a few percent, legible on light and dark themes alike.
QColor faint(const QWidget *widget, double opacity);
void setOpacity(QWidget *widget, double opacity);
// A block centred in the page column, at most 560 wide.
QWidget *column(QWidget *content, QWidget *parent);

enum class DurationQuality { none, tooShort, workable, recommended, long_ };
DurationQuality durationQuality(double seconds);
QString durationQualityMessage(DurationQuality quality);
QColor durationQualityColor(DurationQuality quality, const QPalette &palette);
QString formatDuration(double seconds);
// The width of the duration bar's fill on a bar `width` wide; 0 without a recording.
double durationFillWidth(double seconds, double width);

QString chipStyle(bool selected, const QWidget *widget);
QString genderTitle(SpeechVoiceGender gender);
QString ageTitle(VoiceProfileAge age);
QString useCaseTitle(VoiceProfileUseCase useCase);
QString qualityTitle(VoiceProfileQuality quality);

// The violet-to-cyan circle behind the page's microphone symbol.
class HeaderIcon : public QWidget {
public:
    explicit HeaderIcon(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;
};

// The dashed drop target; its look follows whether a usable drag is over it.
class DropZoneFrame : public QWidget {
public:
    explicit DropZoneFrame(QWidget *parent);
    void setDragging(bool dragging);
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_dragging = false;
};

// The track, fill and marks of the duration block.
class DurationBar : public QWidget {
public:
    explicit DurationBar(QWidget *parent);
    void setValue(double seconds, const QColor &color);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_seconds = 0;
    QColor m_color;
};

// A button drawn on the violet gradient: Import Audio, Continue, Save Voice Sample.
class GradientButton : public QPushButton {
public:
    GradientButton(const QString &text, const QString &symbol, bool symbolFirst, QSize size,
                   qreal radius, QWidget *parent);
    void setBusy(bool busy);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_symbol;
    bool m_symbolFirst;
    qreal m_radius;
    bool m_busy = false;
};

// One item of the step indicator: the numbered (or ticked) badge and the step's label.
class StepButton : public QPushButton {
public:
    StepButton(int number, const QString &label, QWidget *parent);
    void setState(bool reached, bool current);
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_number;
    QString m_label;
    bool m_reached = false;
    bool m_current = false;
};

// The dotted line between the two steps.
class Connector : public QWidget {
public:
    explicit Connector(QWidget *parent);
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_active = false;
};

// The recording's card on both steps: play or stop, the file's name and length, how well the
// length suits cloning, and remove.
class PreviewCard : public CardFrame {
public:
    explicit PreviewCard(QWidget *parent);
    void refresh(const std::optional<QString> &sourceURL, double duration, bool isPlaying);

    QPushButton *play = nullptr;
    QLabel *fileName = nullptr;
    QLabel *duration = nullptr;
    QLabel *dot = nullptr;
    QLabel *message = nullptr;
    QPushButton *remove = nullptr;
};

} // namespace voiceclone
} // namespace quenla
