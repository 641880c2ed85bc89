#include "ui/design/QuenlaIcons.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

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

} // namespace
