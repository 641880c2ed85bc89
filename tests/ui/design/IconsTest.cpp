#include "ui/design/QuenlaIcons.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quenla;

namespace {

// Names that reach the icons through tables and switches the scan below cannot tell from other
// strings: single words carry no dot.
const char *const kListedSymbols[] = {
    "plus",         "folder",          "gearshape",      "trash",         "xmark",
    "ellipsis",     "waveform",        "checkmark",      "clock",         "cpu",
    "bolt",         "pencil",          "calendar",       "globe",         "dice",
    "shuffle",      "sparkles",        "sparkle",        "star",          "book",
    "megaphone",    "bookmark",        "gamecontroller", "accessibility", "keyboard",
    "theatermasks", "magnifyingglass", "terminal",
};

// Where each symbol-like name appears in the sources: every dotted lower-case literal that is
// not a file or reverse-domain name, and every lower-case word literal on a line that hands a
// symbol over.
QMap<QString, QString> symbolNamesInSources(const QString &sourceRoot)
{
    static const QRegularExpression literal(
        QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    static const QRegularExpression symbolContext(
        QStringLiteral(R"(ymbol|QuenlaIcons::|AudioGlyphs::|DocumentsStyle::symbol|iconButton\(|)"
                       R"(addButton\(|plainButton\(|prominentButton\(|borderedButton\()"));
    static const QRegularExpression notASymbol(QStringLiteral(
        R"(^(com|org|io|net|quenla)\.|\.(json|txt|yaml|yml|pt|safetensors|wav|m4a|mp3|flac|svg|png|xml|)"
        R"(settings|plist|db|bin|onnx|zip|log|lock|tmp|ini|qm|cpp|h|py|sh|id|text|marker|previous|token)$)"));
    QMap<QString, QString> found;
    QDirIterator files(sourceRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++lineNumber;
            const bool handsOverSymbol = line.contains(symbolContext);
            auto matches = literal.globalMatch(line);
            while (matches.hasNext()) {
                const QString name = matches.next().captured(1);
                if (name.contains(notASymbol))
                    continue;
                if (!name.contains(u'.') && !handsOverSymbol)
                    continue;
                if (!found.contains(name))
                    found.insert(name, QStringLiteral("%1:%2").arg(path).arg(lineNumber));
            }
        }
    }
    return found;
}

QImage render(const QString &symbol, const QColor &color, int size)
{
    return QuenlaIcons::pixmap(symbol, color, size)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 128;
    return count;
}

TEST(QuenlaIcons, everySymbolNameTheSourcesUseShipsAsAnIcon)
{
    const QMap<QString, QString> used =
        symbolNamesInSources(QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../src"));
    // A scan that finds almost nothing looks in the wrong place rather than proving anything.
    ASSERT_GT(used.size(), 40);
    for (auto it = used.constBegin(); it != used.constEnd(); ++it) {
        SCOPED_TRACE(it.value().toStdString());
        EXPECT_TRUE(QuenlaIcons::exists(it.key())) << it.key().toStdString();
    }
    for (const char *symbol : kListedSymbols) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(QuenlaIcons::exists(QString::fromLatin1(symbol)));
    }
}

TEST(QuenlaIcons, unknownNamesDrawTheirNearestShippedAncestorOrANeutralGlyph)
{
    const QString neutral = QString::fromUtf16(QuenlaIcons::fallbackSymbol);
    struct Case {
        const char *symbol;
        QString drawn;
    };
    const Case cases[] = {
        {"xmark.circle.fill", QStringLiteral("xmark.circle.fill")},
        {"xmark.circle.fill.badge.minus", QStringLiteral("xmark.circle.fill")},
        {"doc.text.magnifyingglass", QStringLiteral("doc.text")},
        {"folder.badge.gearshape", QStringLiteral("folder")},
        {"no.such.symbol", neutral},
        {"nosuchsymbol", neutral},
        {"", neutral},
        {".", neutral},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        const QString symbol = QString::fromLatin1(c.symbol);
        EXPECT_EQ(QuenlaIcons::resolvedSymbol(symbol), c.drawn);
        EXPECT_EQ(QuenlaIcons::exists(symbol), c.drawn == symbol);
        EXPECT_EQ(render(symbol, Qt::black, 24), render(c.drawn, Qt::black, 24));
    }
    ASSERT_TRUE(QuenlaIcons::exists(neutral));
    EXPECT_GT(opaquePixels(render(QStringLiteral("no.such.symbol"), Qt::black, 24)), 20);
}

// Every shipped icon is a 24-unit drawing in one colour that shows up at toolbar size; the
// contact sheet saved beside the screenshots is for looking them over side by side.
TEST(QuenlaIcons, everyShippedIconIsAOneColourDrawingOnTheSharedGrid)
{
    const QStringList symbols = QuenlaIcons::allSymbols();
    ASSERT_GT(symbols.size(), 80);
    // A drawing left out of the resource list would never reach the application.
    const QStringList drawings = QDir(QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../resources/icons"))
                                     .entryList({QStringLiteral("*.svg")}, QDir::Files);
    EXPECT_EQ(drawings.size(), symbols.size());
    for (const QString &drawing : drawings)
        EXPECT_TRUE(symbols.contains(drawing.chopped(4))) << drawing.toStdString();

    QWidget sheet;
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF7));
    sheet.setPalette(palette);
    auto *grid = new QGridLayout(&sheet);
    grid->setSpacing(6);
    constexpr int kColumns = 8;

    const QColor red(255, 0, 0);
    for (qsizetype index = 0; index < symbols.size(); ++index) {
        const QString &symbol = symbols.at(index);
        SCOPED_TRACE(symbol.toStdString());
        QFile file(QStringLiteral(":/quenla/icons/%1.svg").arg(symbol));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray source = file.readAll();
        EXPECT_TRUE(source.contains(R"(viewBox="0 0 24 24")"));
        // A fixed colour would not follow the theme; text would depend on the installed fonts.
        EXPECT_FALSE(source.contains('#'));
        EXPECT_FALSE(source.contains("<text"));
        EXPECT_TRUE(source.contains("currentColor"));

        const QImage image = render(symbol, red, 48);
        const int opaque = opaquePixels(image);
        EXPECT_GT(opaque, 48 * 48 / 25);
        EXPECT_LT(opaque, 48 * 48 * 9 / 10);
        int offColour = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                offColour += pixel.alpha() > 0 && (pixel.green() > 8 || pixel.blue() > 8);
            }
        }
        EXPECT_EQ(offColour, 0);

        auto *cell = new QWidget(&sheet);
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(4, 4, 4, 4);
        cellLayout->setSpacing(2);
        auto *icons = new QHBoxLayout;
        for (const int size : {32, 16}) {
            auto *glyph = new QLabel(cell);
            glyph->setPixmap(QuenlaIcons::pixmap(symbol, QColor(0x1D, 0x1D, 0x1F), size));
            icons->addWidget(glyph, 0, Qt::AlignBottom);
        }
        icons->addStretch(1);
        cellLayout->addLayout(icons);
        auto *name = new QLabel(symbol, cell);
        QFont font = name->font();
        font.setPointSizeF(6.5);
        name->setFont(font);
        cellLayout->addWidget(name);
        grid->addWidget(cell, int(index / kColumns), int(index % kColumns));
    }
    sheet.resize(kColumns * 150, sheet.sizeHint().height());
    test::saveScreenshot(&sheet, QStringLiteral("icons-contact-sheet"));
}

// What an icon is: its shipped drawing with "currentColor" in the colour's RGB, drawn at the
// colour's opacity, read afresh from the source for every picture.
void drawReference(QPainter *painter, const QString &symbol, const QColor &color, const QRect &rect)
{
    QFile file(QStringLiteral(":/quenla/icons/%1.svg").arg(QuenlaIcons::resolvedSymbol(symbol)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray source = file.readAll();
    source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    ASSERT_TRUE(renderer.isValid());
    painter->save();
    painter->setOpacity(painter->opacity() * color.alphaF());
    renderer.render(painter, rect);
    painter->restore();
}

// A backdrop that no two colours blend onto alike: drawn over it, a wrong colour or a misplaced
// stroke shows in the pixels.
QImage backdrop()
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 40, 40);
    gradient.setColorAt(0, QColor(240, 240, 236));
    gradient.setColorAt(1, QColor(30, 60, 200));
    painter.fillRect(image.rect(), gradient);
    return image;
}

QImage paintedIcon(const QIcon &icon, const QRect &rect, QIcon::Mode mode = QIcon::Normal)
{
    QImage image = backdrop();
    QPainter painter(&image);
    icon.paint(&painter, rect, Qt::AlignCenter, mode);
    return image;
}

QImage referenceIcon(const QString &symbol, const QColor &color, const QRect &rect)
{
    QImage image = backdrop();
    QPainter painter(&image);
    drawReference(&painter, symbol, color, rect);
    return image;
}

struct DrawCase {
    const char *symbol;
    QColor color;
    int size;
};

// The same symbol in other colours and sizes, one after another, so that a picture kept for one
// would be served for the next; alpha, a disabled look and a name drawn through its ancestor too.
const DrawCase kDrawCases[] = {
    {"plus", QColor(255, 0, 0), 16},
    {"plus", QColor(0, 0, 255), 16},
    {"plus", QColor(0, 0, 255, 128), 16},
    {"plus", QColor(0, 0, 255), 24},
    {"plus", QColor(255, 0, 0), 15},
    {"folder", QColor(0, 0, 0, 0x80), 15},
    {"folder", QColor(0, 0, 0, 0xd9), 15},
    {"play.fill", QColor(0xbe, 0xbe, 0xbe), 16},
    {"play.fill", Qt::white, 16},
    {"doc.text.magnifyingglass", QColor(10, 132, 255), 13},
    {"no.such.symbol", QColor(10, 132, 255), 13},
};

TEST(QuenlaIcons, aPaintedIconDrawsItsSourceInItsColourAndSizeEveryTime)
{
    for (const DrawCase &c : kDrawCases) {
        SCOPED_TRACE(testing::Message()
                     << c.symbol << " " << c.color.name(QColor::HexArgb).toStdString() << " "
                     << c.size);
        const QString symbol = QString::fromLatin1(c.symbol);
        const QRect rect(7, 5, c.size, c.size);
        const QImage expected = referenceIcon(symbol, c.color, rect);
        // The first paint reads the drawing, the later ones draw what was kept.
        for (int paint = 0; paint < 3; ++paint)
            EXPECT_EQ(paintedIcon(QuenlaIcons::icon(symbol, c.color), rect), expected);
        EXPECT_EQ(paintedIcon(QuenlaIcons::icon(symbol, Qt::green, c.color), rect, QIcon::Disabled),
                  expected);
    }
}

TEST(QuenlaIcons, aPixmapIsTheDrawingAtItsSizeColourAndPixelRatio)
{
    const qreal ratios[] = {1.0, 2.0, 1.5};
    for (const DrawCase &c : kDrawCases) {
        for (const qreal ratio : ratios) {
            SCOPED_TRACE(testing::Message()
                         << c.symbol << " " << c.color.name(QColor::HexArgb).toStdString() << " "
                         << c.size << " @" << ratio);
            const QString symbol = QString::fromLatin1(c.symbol);
            const int pixels = qRound(c.size * ratio);
            QImage expected(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::transparent);
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing);
                drawReference(&painter, symbol, c.color, expected.rect());
            }
            for (int draw = 0; draw < 2; ++draw) {
                const QPixmap pixmap = QuenlaIcons::pixmap(symbol, c.color, c.size, ratio);
                EXPECT_EQ(pixmap.size(), QSize(pixels, pixels));
                EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
                EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                          expected);
            }
        }
    }
}

// Icons made while the window is built have their drawings read on the pool meanwhile; one
// painted before or while that happens, or from several painters at once, draws the same.
TEST(QuenlaIcons, iconsPaintedWhileTheirDrawingsAreReadElsewhereDrawTheSame)
{
    const QStringList symbols = QuenlaIcons::allSymbols();
    ASSERT_GT(symbols.size(), 40);
    const QColor color(200, 40, 90);
    const QRect rect(4, 6, 20, 20);
    std::vector<QImage> expected;
    for (const QString &symbol : symbols)
        expected.push_back(referenceIcon(symbol, color, rect));

    std::vector<QIcon> icons;
    for (const QString &symbol : symbols)
        icons.push_back(QuenlaIcons::icon(symbol, color));
    constexpr int kPainters = 4;
    std::vector<std::vector<QImage>> painted(kPainters);
    std::vector<std::thread> painters;
    for (int p = 0; p < kPainters; ++p) {
        painters.emplace_back([&, p] {
            // Each painter goes through the symbols from a different place.
            for (qsizetype i = 0; i < symbols.size(); ++i) {
                const qsizetype index = (i + p * symbols.size() / kPainters) % symbols.size();
                painted[p].push_back(paintedIcon(icons[index], rect));
            }
        });
    }
    for (std::thread &painter : painters)
        painter.join();
    for (int p = 0; p < kPainters; ++p) {
        for (qsizetype i = 0; i < symbols.size(); ++i) {
            const qsizetype index = (i + p * symbols.size() / kPainters) % symbols.size();
            EXPECT_EQ(painted[p][i], expected[index]) << symbols[index].toStdString();
        }
    }
}

} // namespace
