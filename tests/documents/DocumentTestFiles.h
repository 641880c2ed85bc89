#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <vector>

namespace quenla::test {

// Small documents made at test time, so each test shows the fault it guards against.

// One PDF page per entry; each page's paragraphs are laid out as flowing text, one blank line of
// space between paragraphs. An empty entry makes a page without text.
void writeTextPdf(const QString &path, const std::vector<QStringList> &pages);
// One page with two columns of paragraphs side by side.
void writeTwoColumnPdf(const QString &path, const QStringList &left, const QStringList &right);
// Pages that hold only a picture.
void writeImageOnlyPdf(const QString &path, int pageCount);
// Encrypts `source` with qpdf (AES-256); an empty user password gives a file that opens without
// one. Returns false when qpdf is not available.
bool encryptPdf(const QString &source, const QString &destination, const QString &userPassword,
                const QString &ownerPassword);

struct ZipEntry {
    QString name;
    QByteArray data;
    bool isSymbolicLink = false; // data is then the link's target
    qint64 repeatZeros = 0;      // when > 0, the entry holds this many zero bytes instead
};
void writeZip(const QString &path, const std::vector<ZipEntry> &entries);

// A book with the usual container, a package with the given manifest and spine markup, and the
// given content files under OEBPS/.
struct BookFile {
    QString name;
    QByteArray content;
};
QByteArray xhtml(const QString &bodyMarkup);
void writeEpub(const QString &path, const QByteArray &packageXml,
               const std::vector<BookFile> &files, const std::vector<ZipEntry> &extraEntries = {});
QByteArray packageXml(const QStringList &manifestItems, const QStringList &spineIdrefs,
                      const QString &prefix = {});

// A text of `length` ASCII characters made of words, ending with a full stop.
QString sentenceText(int length, char letter = 'a');

// The unpacked copy of /usr/share/doc/bzip2/manual.pdf.gz in the test's temporary folder.
QString bzip2ManualPdf();

// Waits for a task in a nested event loop and hands back its value or its exception (the
// library's own waitFor never returns when the task throws).
template <class T> T runTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            result = co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace quenla::test
