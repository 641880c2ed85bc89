#include "ui/design/QuenlaIcons.h"

#include "foundation/BackgroundPool.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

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
    // Only hits are kept: a miss may be answered by resources registered later. Documents are
    // parsed off the GUI thread too, so the table is shared under a lock.
    static std::mutex mutex;
    static QHash<QString, QByteArray> cache;
    {
        const std::lock_guard lock(mutex);
        auto found = cache.constFind(symbol);
        if (found != cache.constEnd())
            return *found;
    }
    QFile file(resourcePath(symbol));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (!bytes.isEmpty()) {
        const std::lock_guard lock(mutex);
        cache.insert(symbol, bytes);
    }
    return bytes;
}

// The parsed drawing of one shipped symbol in one colour (its alpha is applied as opacity, so
// every alpha of a colour shares one). Parsing costs as much as drawing, so each document is
// parsed once; an icon made ahead of its first paint (a control's icon, set when the control is
// built) has its document parsed on the thread pool meanwhile, so that the first frame only draws.
// Icons are drawn straight onto the painter, never from a picture: a picture drawn over the
// backdrop blends a shade differently from the strokes themselves.
class SvgDocuments {
public:
    static SvgDocuments &instance()
    {
        // Never destroyed: a pool thread may still be parsing while statics are torn down.
        static auto *documents = new SvgDocuments;
        return *documents;
    }

    void prefetch(const QString &symbol, const QColor &color)
    {
        const QString key = keyFor(symbol, color);
        const std::lock_guard lock(m_mutex);
        if (m_documents.contains(key))
            return;
        evictIfFull();
        auto document = std::make_shared<Document>();
        m_documents.insert(key, document);
        m_queue.push_back({symbol, color, document});
        if (!m_draining) {
            m_draining = true;
            backgroundPool().start([this] { drainQueue(); });
        }
    }

    // Draws `symbol` (a shipped name) in `color` into `rect`, parsing it first unless that has
    // been done; waits for a parse the pool has under way rather than repeating it.
    void render(QPainter *painter, const QString &symbol, const QColor &color, const QRect &rect)
    {
        std::shared_ptr<Document> document;
        bool parseHere = false;
        {
            std::unique_lock lock(m_mutex);
            const QString key = keyFor(symbol, color);
            document = m_documents.value(key);
            if (!document) {
                evictIfFull();
                document = std::make_shared<Document>();
                m_documents.insert(key, document);
            }
            if (document->state == Document::State::queued) {
                document->state = Document::State::parsing;
                parseHere = true;
            } else {
                m_parsed.wait(lock, [&] { return document->state == Document::State::ready; });
            }
        }
        if (parseHere)
            finishParse(*document, parse(symbol, color));
        if (!document->renderer)
            return;
        const std::lock_guard drawing(document->drawing);
        document->renderer->render(painter, rect);
    }

private:
    struct Document {
        enum class State { queued, parsing, ready };
        State state = State::queued;
        // Null when the source does not parse; a renderer draws for one painter at a time.
        std::unique_ptr<QSvgRenderer> renderer;
        std::mutex drawing;
    };
    struct Pending {
        QString symbol;
        QColor color;
        std::shared_ptr<Document> document;
    };

    // Far more than the symbols and colours the application draws: only a caller drawing in
    // ever new colours would reach it.
    static constexpr qsizetype kMaxDocuments = 1024;

    static QString keyFor(const QString &symbol, const QColor &color)
    {
        return symbol + u':' + color.name(QColor::HexRgb);
    }

    static std::unique_ptr<QSvgRenderer> parse(const QString &symbol, const QColor &color)
    {
        QByteArray source = svgSource(symbol);
        source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        auto renderer = std::make_unique<QSvgRenderer>(source);
        if (!renderer->isValid())
            return nullptr;
        // Drawn from whichever thread paints, never sent events: it belongs to none.
        renderer->moveToThread(nullptr);
        return renderer;
    }

    void finishParse(Document &document, std::unique_ptr<QSvgRenderer> renderer)
    {
        {
            const std::lock_guard lock(m_mutex);
            document.renderer = std::move(renderer);
            document.state = Document::State::ready;
        }
        m_parsed.notify_all();
    }

    void drainQueue()
    {
        std::unique_lock lock(m_mutex);
        while (!m_queue.empty()) {
            Pending next = std::move(m_queue.front());
            m_queue.pop_front();
            // A paint that came first parsed it itself.
            if (next.document->state != Document::State::queued)
                continue;
            next.document->state = Document::State::parsing;
            lock.unlock();
            finishParse(*next.document, parse(next.symbol, next.color));
            lock.lock();
        }
        m_draining = false;
    }

    // Called with m_mutex held. Documents being parsed or drawn stay; the rest are parsed again
    // when next drawn.
    void evictIfFull()
    {
        if (m_documents.size() < kMaxDocuments)
            return;
        m_documents.removeIf([](const auto &entry) {
            return entry.value()->state == Document::State::ready && entry.value().use_count() == 1;
        });
    }

    std::mutex m_mutex;
    std::condition_variable m_parsed;
    QHash<QString, std::shared_ptr<Document>> m_documents;
    std::deque<Pending> m_queue;
    bool m_draining = false;
};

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

    // Has the drawings the icon will paint read on the pool; a control is often built disabled
    // until it has something to act on.
    void prefetch() const
    {
        const QString drawn = resolvedSymbol(m_symbol);
        SvgDocuments::instance().prefetch(drawn, colorFor(QIcon::Normal));
        SvgDocuments::instance().prefetch(drawn, colorFor(QIcon::Disabled));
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
        painter->save();
        painter->setOpacity(painter->opacity() * color.alphaF());
        SvgDocuments::instance().render(painter, resolvedSymbol(m_symbol), color, rect);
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

    // `size` is already in device pixels: QIcon scales the size it was asked for before asking.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap result = pixmap(size, mode, state);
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

namespace {

// An icon is usually made well before its first paint: while the window is built.
QIcon prefetchedIcon(TintedSvgIconEngine *engine)
{
    engine->prefetch();
    return QIcon(engine);
}

} // namespace

QIcon icon(const QString &symbol, const QColor &color)
{
    return prefetchedIcon(new TintedSvgIconEngine(symbol, color));
}

QIcon icon(const QString &symbol, const QColor &color, const QColor &disabledColor)
{
    return prefetchedIcon(new TintedSvgIconEngine(symbol, color, disabledColor));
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
    // Drawn at once: nothing is gained by reading its drawing on the pool.
    cached =
        QIcon(new TintedSvgIconEngine(symbol, ink)).pixmap(QSize(size, size), devicePixelRatio);
    QPixmapCache::insert(key, cached);
    return cached;
}

} // namespace quenla::QuenlaIcons
