#pragma once

#include <QCache>
#include <QFont>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace quenla {

// Draws a row of the speaker voice picker and finds what a click hit. A voice row is its main
// button (name, check mark for the current voice, description; a person before a cloned voice),
// the favourite star (22 x 22) and, with a sample, the preview button (24 x 24). The empty text
// and the preset guidance with its "My Voices" and "Explore" buttons are rows too. The star and
// the preview stay usable on a disabled row; only its main button is disabled.
class VoicePickerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { none, main, star, preview, guidanceMine, guidanceExplore, action };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where a part of the row in `cell` lies; empty when the row has no such part.
    QRect partRect(const QRect &cell, const QModelIndex &index, Part part) const;
    Part partAt(const QRect &cell, const QModelIndex &index, const QPoint &point) const;
    // The guidance offers "My Voices" only while there are cloned voices.
    void setGuidanceOffersMine(bool offers) { m_guidanceOffersMine = offers; }
    bool guidanceOffersMine() const { return m_guidanceOffersMine; }

signals:
    void partClicked(int row, Part part);

private:
    // Everything a voice row's picture shows; a row whose look is unchanged is drawn from its
    // picture, so that a list scrolled, or grown by a page, paints only its new rows afresh.
    struct VoiceLook {
        QSize size;
        qreal pixelRatio = 1;
        qint64 palette = 0;
        QFont font;
        int kind = 0;
        QString name, description, usage, language, missing;
        bool enabled = false, checked = false, favorite = false, favoriteEnabled = false,
             preview = false, previewActive = false, hovered = false, current = false, ring = false;
        bool operator==(const VoiceLook &) const = default;
    };
    struct VoicePicture {
        VoiceLook look;
        QPixmap pixmap;
    };

    void paintVoice(QPainter *painter, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const;

    bool m_guidanceOffersMine = false;
    // By voice key; about three screens of rows.
    mutable QCache<QString, VoicePicture> m_pictures{32};
    // The part under a press, so that only a release on the same part clicks it.
    int m_pressedRow = -1;
    Part m_pressedPart = Part::none;
};

} // namespace quenla
