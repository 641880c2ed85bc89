#pragma once

#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

#include <functional>

class QTextDocument;

namespace quenla {

class SpeakerPillAppearance;

// The speaker pill: the speaker's name at 12 px semibold in a rounded pill of the speaker's
// colour, 16 wider and 4 taller than its label. Qt stands an inline object on the baseline; the
// pill is drawn 2 px lower, so that its bottom edge sits 2 px below the baseline. Name and colour
// are read from the appearance table each time the pill is measured or drawn.
class SpeakerPillTextObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using Measure = std::function<QSizeF(const QString &label)>;

    static constexpr qreal kBaselineDrop = 2;

    // `measure` gives the label's size; empty measures it in the label font.
    explicit SpeakerPillTextObject(const SpeakerPillAppearance &appearance, Measure measure = {},
                                   QObject *parent = nullptr);

    // The pill for a label of `labelSize`: each side rounded up, then the margins.
    static QSizeF pillSize(QSizeF labelSize);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    const SpeakerPillAppearance &m_appearance;
    Measure m_measure;
};

// An expression tag: "[name]" in 10.5 px medium monospace, blue, 12 wider and 2 taller than the
// label, drawn 1 px below where Qt stands it.
class ExpressionTagTextObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr qreal kBaselineDrop = 1;

    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;
};

// A pronunciation hint: the word as written (13 px medium) and "(phonetic)" (9.5 px semibold
// monospace) 4 apart, green, each centred on its own height.
class PronunciationTextObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr qreal kBaselineDrop = 1;

    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;
};

// The three handlers of one document, registered on its layout and owned by `owner`.
void registerScriptChipObjects(QTextDocument &document, const SpeakerPillAppearance &appearance,
                               QObject *owner);

} // namespace quenla
