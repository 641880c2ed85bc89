/*
 * Writes small PDFs, ZIP archives and EPUB books to disk for the document tests. The PDF writers
 * draw through a PdfCanvas, whose destructor finishes the file, so a PDF is complete once the
 * function has returned. For a book, packageXml and xhtml build the parts, writeEpub adds the
 * container and the OEBPS/ paths, and writeZip does the writing. Two helpers run qpdf and gzip
 * instead.
 */
#include "DocumentTestFiles.h"

#include "support/TestEnvironment.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quenla::test {

namespace {

struct PdfCanvas {
    explicit PdfCanvas(const QString &path)
        : writer(path)
    {
        // At 72 dots per inch one unit is one point, so A4 is about 595 by 842 units, and without
        // margins (0, 0) is the paper's corner. This is set before begin(), which opens the first
        // page.
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        painter.begin(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    }
    ~PdfCanvas() { painter.end(); }

    // Lays out paragraphs in a column; returns the y below the last one.
    int column(const QStringList &paragraphs, int x, int width, int y)
    {
        const int lineHeight = painter.fontMetrics().height();
        for (const QString &paragraph : paragraphs) {
            QRect bounds;
            // The rectangle is taller than the page, and text past the bottom edge does not move
            // to a new one. bounds receives the space used: 26 units at y 72 with a line height of
            // 13 puts the next paragraph at 111.
            painter.drawText(QRect(x, y, width, 2000), Qt::TextWordWrap | Qt::AlignLeft, paragraph,
                             &bounds);
            y += bounds.height() + lineHeight;
        }
        return y;
    }

    // Declared before the painter so that it outlives it.
    QPdfWriter writer;
    QPainter painter;
};

} // namespace

void writeTextPdf(const QString &path, const std::vector<QStringList> &pages)
{
    PdfCanvas canvas(path);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // begin() has opened page one already, so an empty list still gives one blank page.
        if (i > 0)
            canvas.writer.newPage();
        canvas.column(pages[i], 72, 595 - 144, 72);
    }
}

void writeTwoColumnPdf(const QString &path, const QStringList &left, const QStringList &right)
{
    PdfCanvas canvas(path);
    canvas.column(left, 50, 230, 72);
    canvas.column(right, 320, 230, 72);
}

void writeImageOnlyPdf(const QString &path, int pageCount)
{
    PdfCanvas canvas(path);
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The words become pixels in the bitmap, so the PDF holds no text to extract.
    QPainter imagePainter(&image);
    imagePainter.setPen(Qt::black);
    imagePainter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Scanned words"));
    imagePainter.end();
    for (int i = 0; i < pageCount; ++i) {
        if (i > 0)
            canvas.writer.newPage();
        canvas.painter.drawImage(QRect(72, 72, 400, 240), image);
    }
}

bool encryptPdf(const QString &source, const QString &destination, const QString &userPassword,
                const QString &ownerPassword)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        return false;
    QProcess process;
    process.start(qpdf, {QStringLiteral("--encrypt"), userPassword, ownerPassword,
                         QStringLiteral("256"), QStringLiteral("--"), source, destination});
    // A failed start, a run over 30 seconds and a non-zero exit code give false too, just like a
    // missing qpdf.
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

void writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    QuaZip zip(path);
    // A failed ASSERT leaves only writeZip; the test is marked as failed, but the caller runs on.
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const ZipEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        // The upper 16 bits hold the Unix mode; 0120777 is a symbolic link with all permissions.
        if (entry.isSymbolicLink)
            info.externalAttr = quint32(0120777) << 16;
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, 1));
        if (entry.repeatZeros > 0) {
            const QByteArray block(1 << 20, '\0');
            // Zeros go out in blocks of 1 MiB, so a huge entry needs little memory; 3000 zeros
            // take one short write.
            for (qint64 left = entry.repeatZeros; left > 0; left -= block.size())
                file.write(block.constData(), std::min<qint64>(left, block.size()));
        } else {
            file.write(entry.data);
        }
        file.close();
        ASSERT_EQ(file.getZipError(), 0);
    }
    zip.close();
    ASSERT_EQ(zip.getZipError(), 0);
}

QByteArray xhtml(const QString &bodyMarkup)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title>"
                           "<style>p { color: red; }</style></head><body>") +
            bodyMarkup + QStringLiteral("</body></html>"))
        .toUtf8();
}

QByteArray packageXml(const QStringList &manifestItems, const QStringList &spineIdrefs,
                      const QString &prefix)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    const QString p = prefix.isEmpty() ? QString() : prefix + u':';
    xml += QStringLiteral("<%1package xmlns%2=\"http://www.idpf.org/2007/opf\" version=\"2.0\">")
               .arg(p, prefix.isEmpty() ? QString() : u':' + prefix);
    xml += QStringLiteral("<%1manifest>").arg(p);
    // The two-argument arg() fills both places in one pass, so a %20 inside an item is kept and
    // not taken for a place marker.
    for (const QString &item : manifestItems)
        xml += QStringLiteral("<%1item %2/>").arg(p, item);
    xml += QStringLiteral("</%1manifest><%1spine>").arg(p);
    for (const QString &idref : spineIdrefs)
        xml += QStringLiteral("<%1itemref idref=\"%2\"/>").arg(p, idref);
    xml += QStringLiteral("</%1spine></%1package>").arg(p);
    return xml.toUtf8();
}

void writeEpub(const QString &path, const QByteArray &package, const std::vector<BookFile> &files,
               const std::vector<ZipEntry> &extraEntries)
{
    std::vector<ZipEntry> entries = {
        {QStringLiteral("mimetype"), "application/epub+zip"},
        {QStringLiteral("META-INF/container.xml"),
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
         "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"},
        {QStringLiteral("OEBPS/content.opf"), package},
    };
    for (const BookFile &file : files)
        entries.push_back({QStringLiteral("OEBPS/") + file.name, file.content});
    for (const ZipEntry &entry : extraEntries)
        entries.push_back(entry);
    writeZip(path, entries);
}

QString sentenceText(int length, char letter)
{
    QString text;
    while (text.size() < length - 1) {
        if (!text.isEmpty())
            text += u' ';
        text += QString(std::min<qsizetype>(7, length - 1 - text.size()), QChar(letter));
    }
    text.truncate(length - 1);
    // If the space filled the last free place, no letters followed it. For length 9, seven letters
    // and a space make 8, so the space becomes the eighth letter and the full stop follows.
    if (text.endsWith(u' '))
        text[text.size() - 1] = QChar(letter);
    return text + u'.';
}

QString bzip2ManualPdf()
{
    const QString target = currentEnvironment().tempDir() + QStringLiteral("/bzip2-manual.pdf");
    if (QFile::exists(target))
        return target;
    QProcess gzip;
    gzip.setStandardOutputFile(target);
    gzip.start(QStringLiteral("gzip"),
               {QStringLiteral("-dc"), QStringLiteral("/usr/share/doc/bzip2/manual.pdf.gz")});
    // An empty path tells the caller that the manual could not be unpacked, for example because it
    // is not installed.
    if (!gzip.waitForFinished(30000) || gzip.exitCode() != 0)
        return {};
    return target;
}

} // namespace quenla::test
