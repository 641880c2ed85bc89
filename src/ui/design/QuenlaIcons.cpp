#include "ui/design/QuenlaIcons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

static void initialiseIconResources()
{
    // The icons are compiled into this static library; the linker keeps them only when asked.
    Q_INIT_RESOURCE(quenla_icons);
}

namespace quenla::QuenlaIcons {
namespace {

QString resourcePath(const QString &symbol)
{
    return QStringLiteral(":/quenla/icons/%1.svg").arg(symbol);
}

void ensureResources()
{
    static const bool initialised = (initialiseIconResources(), true);
    Q_UNUSED(initialised);
}

QByteArray svgSource(const QString &symbol)
{
    ensureResources();
    // Only hits are kept: a miss may be answered by resources registered later.
    static QHash<QString, QByteArray> cache;
    auto found = cache.constFind(symbol);
    if (found != cache.constEnd())
        return *found;
    QFile file(resourcePath(symbol));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (!bytes.isEmpty())
        cache.insert(symbol, bytes);
    return bytes;
}

// Draws the symbol's SVG with "currentColor" replaced by the icon's colour; disabled icons use
// their own disabled colour, else the palette's disabled text colour.
class TintedSvgIconEngine : public QIconEngine {
public:
    TintedSvgIconEngine(QString symbol, QColor color, QColor disabledColor = {})
        : m_symbol(std::move(symbol))
        , m_color(std::move(color))
        , m_disabledColor(std::move(disabledColor))
    {
    }

    QColor colorFor(QIcon::Mode mode) const
    {
        if (mode == QIcon::Disabled)
            return m_disabledColor.isValid()
                       ? m_disabledColor
                       : QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        return m_color.isValid() ? m_color : QGuiApplication::palette().color(QPalette::WindowText);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QColor color = colorFor(mode);
        QByteArray source = svgSource(resolvedSymbol(m_symbol));
        source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(source);
        if (!renderer.isValid())
            return;
        painter->save();
        painter->setOpacity(painter->opacity() * color.alphaF());
        renderer.render(painter, rect);
        painter->restore();
    }

    // A button draws its icon on every paint; the picture is made once per symbol, colour and
    // size, since reading and rendering the SVG costs far more than drawing a pixmap.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QString key = QStringLiteral("quenla-icon:%1:%2:%3x%4")
                                .arg(m_symbol, colorFor(mode).name(QColor::HexArgb))
                                .arg(size.width())
                                .arg(size.height());
        QPixmap result;
        if (QPixmapCache::find(key, &result))
            return result;
        result = QPixmap(size);
        result.fill(Qt::transparent);
        {
            QPainter painter(&result);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(&painter, QRect(QPoint(), size), mode, state);
        }
        QPixmapCache::insert(key, result);
        return result;
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap result = pixmap(size * scale, mode, state);
        result.setDevicePixelRatio(scale);
        return result;
    }

    QIconEngine *clone() const override
    {
        return new TintedSvgIconEngine(m_symbol, m_color, m_disabledColor);
    }
    QString key() const override { return QStringLiteral("QuenlaTintedSvg"); }

private:
    QString m_symbol;
    QColor m_color;
    QColor m_disabledColor;
};

} // namespace

bool exists(const QString &symbol)
{
    return !symbol.isEmpty() && !svgSource(symbol).isEmpty();
}

QString resolvedSymbol(const QString &symbol)
{
    // Dropping trailing parts keeps the meaning ("doc.badge.plus" still shows a document),
    // which a blank or a question mark would not.
    QString candidate = symbol;
    while (!candidate.isEmpty()) {
        if (exists(candidate))
            return candidate;
        const qsizetype dot = candidate.lastIndexOf(u'.');
        if (dot < 0)
            break;
        candidate.truncate(dot);
    }
    return QString::fromUtf16(fallbackSymbol);
}

QStringList allSymbols()
{
    ensureResources();
    QStringList names;
    const QStringList files =
        QDir(QStringLiteral(":/quenla/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString &file : files)
        names.append(file.chopped(4));
    names.sort();
    names.removeDuplicates();
    return names;
}

QIcon icon(const QString &symbol, const QColor &color)
{
    return QIcon(new TintedSvgIconEngine(symbol, color));
}

QIcon icon(const QString &symbol, const QColor &color, const QColor &disabledColor)
{
    return QIcon(new TintedSvgIconEngine(symbol, color, disabledColor));
}

QPixmap pixmap(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio)
{
    // Painted lists draw the same few symbols on every row and every frame; each is rendered
    // from its SVG once per colour and size.
    const QColor ink =
        color.isValid() ? color : QGuiApplication::palette().color(QPalette::WindowText);
    const QString key = QStringLiteral("quenla-icon:%1:%2:%3:%4")
                            .arg(symbol)
                            .arg(ink.rgba(), 8, 16)
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    cached = icon(symbol, ink).pixmap(QSize(size, size), devicePixelRatio);
    QPixmapCache::insert(key, cached);
    return cached;
}

} // namespace quenla::QuenlaIcons
