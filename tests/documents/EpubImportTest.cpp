/*
 * Tests the EPUB import, mainly from end to end: a book is written with writeEpub or writeZip,
 * importEPUBSynchronously reads it, and the joined chunk text, the page count or the error is
 * compared. Some checks call the parser, the name ordering and the unpacking directly. Books go
 * into the test environment's temporary folder, while leftoverUnpackFolders searches
 * QDir::tempPath() for what an import left behind, after failures as well as successes. The last
 * two tests read the Debian live manual and are skipped when it is not to be had.
 */
#include "documents/DocumentImportService.h"
#include "documents/EpubReader.h"

#include "DocumentTestFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quenla;
using Service = DocumentImportService;

namespace {

QString tempFile(const QString &name)
{
    return test::currentEnvironment().tempDir() + u'/' + name;
}

QString importFailure(const QString &path)
{
    // A successful import gives an empty string, so comparing with an expected message also fails
    // when nothing was thrown.
    try {
        Service().importEPUBSynchronously(path);
        return {};
    } catch (const std::exception &error) {
        return userFacingDescription(error);
    }
}

QStringList leftoverUnpackFolders()
{
    // The pattern must match the folders the importer unpacks into, or the checks built on this
    // would pass without testing anything. A folder left by an earlier run counts too.
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("QuenlaEPUB-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
}

QString item(const QString &id, const QString &href,
             const QString &type = QStringLiteral("application/xhtml+xml"))
{
    return QStringLiteral("id=\"%1\" href=\"%2\" media-type=\"%3\"").arg(id, href, type);
}

QString joinedText(const Service::ImportResult &result)
{
    // The separator is the blank line that also stands between paragraphs, so a comparison does
    // not depend on which paragraphs share a chunk.
    QStringList texts;
    for (const auto &chunk : result.chunks)
        texts << chunk.text;
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace

TEST(EpubImport, readsContentDocumentsInSpineOrderAsSections)
{
    const QString path = tempFile(QStringLiteral("My.Book.epub"));
    // The spine puts c2 before c1, against the manifest, so the text shows which order was
    // followed. It also names a stylesheet, which must add neither text nor a page. The href
    // two%20words.xhtml has to be decoded to find the file, whose name has a real space.
    test::writeEpub(
        path,
        test::packageXml(
            {item(QStringLiteral("c1"), QStringLiteral("one.xhtml")),
             item(QStringLiteral("c2"), QStringLiteral("two%20words.xhtml")),
             item(QStringLiteral("empty"), QStringLiteral("empty.xhtml")),
             item(QStringLiteral("css"), QStringLiteral("style.css"), QStringLiteral("text/css"))},
            {QStringLiteral("c2"), QStringLiteral("empty"), QStringLiteral("css"),
             QStringLiteral("c1")}),
        {{QStringLiteral("one.xhtml"),
          test::xhtml(QStringLiteral("<h1>Chapter One</h1><p>First line<br/>second line</p>"
                                     "<p>Wait&hellip; a&nbsp;space &amp; more</p>"))},
         {QStringLiteral("two words.xhtml"),
          test::xhtml(QStringLiteral("<p>Hello <b>world</b>!</p><script>hidden()</script>"
                                     "<div>Caf&#233;s and cr&#232;me.</div>"))},
         {QStringLiteral("empty.xhtml"), test::xhtml(QStringLiteral("<style>p{}</style>"))},
         {QStringLiteral("style.css"), "p { color: red }"}});

    const auto result = Service().importEPUBSynchronously(path);
    EXPECT_EQ(result.documentKind, Service::DocumentKind::epub);
    EXPECT_EQ(result.documentName, QStringLiteral("My.Book"));
    // The empty document takes a page number but is not counted.
    EXPECT_EQ(result.pageCount, 2);
    // Fatal, because the next lines read chunks[0]. Both documents are short enough to share one
    // chunk, which carries the number of the page it starts on.
    ASSERT_EQ(result.chunks.size(), 1u);
    EXPECT_EQ(result.chunks[0].pageNumber, 1);
    // The space before the exclamation mark comes from the end of the b element: text on either
    // side of a tag is joined with a space. A br separates like a paragraph, the script is
    // dropped, and the ellipsis and the no-break space become plain ASCII.
    EXPECT_EQ(result.chunks[0].text,
              QStringLiteral("Hello world !\n\nCaf\u00e9s and cr\u00e8me.\n\nChapter One\n\n"
                             "First line\n\nsecond line\n\nWait... a space & more"));
    EXPECT_TRUE(leftoverUnpackFolders().isEmpty());
}

TEST(EpubImport, joinsTextThatTheParserDeliversInPieces)
{
    EPUBTextParser parser;
    // CDATA and character references can make an XML parser hand over one word in several pieces.
    // No tag lies between them, so they are joined without a space, unlike around the b element in
    // the test above. The title in the head stays out of the buffer.
    parser.parseData(test::xhtml(QStringLiteral("<p>Hel<![CDATA[lo wor]]>ld, don&#8217;t "
                                                "cut</p>")));
    EXPECT_EQ(parser.buffer, QStringLiteral("Hello world, don\u2019t cut\n\n"));
    // Entity references are replaced only in valid UTF-8.
    EXPECT_EQ(EPUBTextParser::normalizedContentData(QByteArray("a&nbsp;b&mdash;c")),
              QByteArray("a b-c"));
    // The byte 0xE9 starts a longer UTF-8 sequence that does not follow, so the data comes back
    // unchanged, with its entity left in place.
    EXPECT_EQ(EPUBTextParser::normalizedContentData(QByteArray("a&nbsp;\xe9")),
              QByteArray("a&nbsp;\xe9"));
}

TEST(EpubImport, readsPrefixedPackageElementsAndDropsFragments)
{
    const QString path = tempFile(QStringLiteral("prefixed.epub"));
    // The elements are written as opf:package, opf:item and so on. The href ch.xhtml#part2 comes
    // down to ch.xhtml, which was already read, and end.xhtml?x=1 to end.xhtml.
    test::writeEpub(
        path,
        test::packageXml({item(QStringLiteral("a"), QStringLiteral("ch.xhtml")),
                          item(QStringLiteral("a1"), QStringLiteral("ch.xhtml#part2")),
                          item(QStringLiteral("b"), QStringLiteral("end.xhtml?x=1"))},
                         {QStringLiteral("a"), QStringLiteral("a1"), QStringLiteral("b")},
                         QStringLiteral("opf")),
        {{QStringLiteral("ch.xhtml"), test::xhtml(QStringLiteral("<p>Middle</p>"))},
         {QStringLiteral("end.xhtml"), test::xhtml(QStringLiteral("<p>End</p>"))}});
    const auto result = Service().importEPUBSynchronously(path);
    // Each file once, though the spine names the first one twice.
    EXPECT_EQ(result.pageCount, 2);
    EXPECT_EQ(joinedText(result), QStringLiteral("Middle\n\nEnd"));
}

TEST(EpubImport, fallsBackToNaturalOrderWhenTheSpineNamesNoText)
{
    const QString path = tempFile(QStringLiteral("fallback.epub"));
    // The spine names only an image, so the order has to come from the file names. Neither the
    // manifest (10, 2, 1) nor plain string order would give the expected text: by character codes
    // the capital C puts Chapter2 first, and without regard to case chapter10 comes before
    // Chapter2.
    test::writeEpub(
        path,
        test::packageXml({item(QStringLiteral("x10"), QStringLiteral("chapter10.xhtml")),
                          item(QStringLiteral("x2"), QStringLiteral("Chapter2.xhtml")),
                          item(QStringLiteral("x1"), QStringLiteral("chapter1.xhtml")),
                          item(QStringLiteral("img"), QStringLiteral("cover.svg"),
                               QStringLiteral("image/svg+xml"))},
                         {QStringLiteral("img")}),
        {{QStringLiteral("chapter10.xhtml"), test::xhtml(QStringLiteral("<p>Ten</p>"))},
         {QStringLiteral("Chapter2.xhtml"), test::xhtml(QStringLiteral("<p>Two</p>"))},
         {QStringLiteral("chapter1.xhtml"), test::xhtml(QStringLiteral("<p>One</p>"))},
         {QStringLiteral("cover.svg"), "<svg/>"}});
    const auto result = Service().importEPUBSynchronously(path);
    EXPECT_EQ(joinedText(result), QStringLiteral("One\n\nTwo\n\nTen"));

    struct Case {
        const char *a;
        const char *b;
    };
    // In each pair the first name sorts first. Digits compare as numbers, letters without case;
    // equal numbers such as 1 and 01 let the rest decide, here "." against "b"; and a name that
    // ends first comes first.
    const Case ordered[] = {{"chapter2", "chapter10"},
                            {"Chapter2", "chapter10"},
                            {"a", "B"},
                            {"file1.xhtml", "file01b.xhtml"},
                            {"x9", "x09a"},
                            {"part", "part1"}};
    for (const Case &c : ordered) {
        EXPECT_TRUE(naturalLessThan(QString::fromUtf8(c.a), QString::fromUtf8(c.b))) << c.a;
        // The reverse must be false: sorting needs a strict order, and a function that returned
        // true for everything would pass the first check.
        EXPECT_FALSE(naturalLessThan(QString::fromUtf8(c.b), QString::fromUtf8(c.a))) << c.b;
    }
}

TEST(EpubImport, neverReadsOutsideTheBook)
{
    // The link further down points at this real file, so its text would appear if the link were
    // followed.
    const QString secret = tempFile(QStringLiteral("secret.xhtml"));
    QFile secretFile(secret);
    ASSERT_TRUE(secretFile.open(QIODevice::WriteOnly));
    secretFile.write(test::xhtml(QStringLiteral("<p>TOPSECRET</p>")));
    secretFile.close();

    const QString path = tempFile(QStringLiteral("crafted.epub"));
    // Paths out of the book do not fail the import; ok.xhtml is still read. The extra entries keep
    // their names as given, without OEBPS/, so ../escaped.xhtml would land beside the unpack
    // folder, where the check below looks.
    test::writeEpub(
        path,
        test::packageXml({item(QStringLiteral("ok"), QStringLiteral("ok.xhtml")),
                          item(QStringLiteral("up"), QStringLiteral("../../../secret.xhtml"))},
                         {QStringLiteral("ok"), QStringLiteral("up")}),
        {{QStringLiteral("ok.xhtml"), test::xhtml(QStringLiteral("<p>Inside</p>"))}},
        {{QStringLiteral("../escaped.xhtml"), "written outside"},
         {QStringLiteral("/tmp-absolute.xhtml"), "absolute"}});
    const auto result = Service().importEPUBSynchronously(path);
    EXPECT_EQ(joinedText(result), QStringLiteral("Inside"));
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + QStringLiteral("/escaped.xhtml")));

    // A content document that is a link to a file outside the book.
    const QString linked = tempFile(QStringLiteral("linked.epub"));
    test::writeEpub(linked,
                    test::packageXml({item(QStringLiteral("ok"), QStringLiteral("ok.xhtml")),
                                      item(QStringLiteral("link"), QStringLiteral("link.xhtml"))},
                                     {QStringLiteral("ok"), QStringLiteral("link")}),
                    {{QStringLiteral("ok.xhtml"), test::xhtml(QStringLiteral("<p>Inside</p>"))}},
                    {{QStringLiteral("OEBPS/link.xhtml"), secret.toUtf8(), true}});
    // Both outcomes are accepted: the import may succeed without the linked text, or refuse the
    // book, but then only with a fileError.
    try {
        const auto linkedResult = Service().importEPUBSynchronously(linked);
        EXPECT_FALSE(joinedText(linkedResult).contains(QStringLiteral("TOPSECRET")));
    } catch (const std::exception &error) {
        EXPECT_EQ(Service::errorKindName(error), QStringLiteral("fileError"));
    }

    // A package document named outside the book.
    const QString outsidePackage = tempFile(QStringLiteral("outside-package.epub"));
    // writeEpub always names the same package path, so this container is written by hand. A path
    // leading out of the book gives the same message as a package missing inside it.
    test::writeZip(outsidePackage,
                   {{QStringLiteral("META-INF/container.xml"),
                     "<container><rootfiles><rootfile full-path=\"../../x.opf\"/></rootfiles>"
                     "</container>"}});
    EXPECT_EQ(importFailure(outsidePackage),
              QStringLiteral("Text extraction failed: EPUB package document could not be found"));
    EXPECT_TRUE(leftoverUnpackFolders().isEmpty());
}

TEST(EpubImport, boundsWhatAnArchiveMayUnpack)
{
    const QString tooLarge =
        QStringLiteral("Text extraction failed: Failed to unpack EPUB: archive "
                       "too large");
    const QString bomb = tempFile(QStringLiteral("bomb.epub"));
    // Deflate shrinks 600 MiB of zeros to a small fraction, so the archive itself is small and the
    // limit has to act on the unpacked size.
    test::writeZip(bomb, {{QStringLiteral("META-INF/container.xml"), "<container/>"},
                          {QStringLiteral("OEBPS/zeros.xhtml"), {}, false, qint64(600) << 20}});
    EXPECT_EQ(importFailure(bomb), tooLarge);

    std::vector<test::ZipEntry> many;
    // The <= makes one entry more than the limit: with a limit of 3 the names would run from f0 to
    // f3, four files.
    for (int i = 0; i <= EpubArchiveLimits().maxEntries; ++i)
        many.push_back({QStringLiteral("f%1.txt").arg(i), "x"});
    const QString crowded = tempFile(QStringLiteral("crowded.epub"));
    test::writeZip(crowded, many);
    EXPECT_EQ(importFailure(crowded), tooLarge);

    // Bytes actually written count, not what the headers claim.
    const QString destination = tempFile(QStringLiteral("unpacked"));
    QDir().mkpath(destination);
    const QString modest = tempFile(QStringLiteral("modest.epub"));
    // Each file alone stays below 5000 bytes; only the sum of 6000 passes it, so the count has to
    // run across entries.
    test::writeZip(modest, {{QStringLiteral("a.bin"), {}, false, 3000},
                            {QStringLiteral("b.bin"), {}, false, 3000}});
    EXPECT_THROW(extractEPUBArchive(modest, destination, {}, {5000, 10}), Service::ImportError);
    EXPECT_TRUE(leftoverUnpackFolders().isEmpty());
}

TEST(EpubImport, aFileThatIsNotAZipArchiveSaysSo)
{
    const QString book = tempFile(QStringLiteral("whole.epub"));
    test::writeEpub(book,
                    test::packageXml({item(QStringLiteral("a"), QStringLiteral("a.xhtml"))},
                                     {QStringLiteral("a")}),
                    {{QStringLiteral("a.xhtml"),
                      test::xhtml(QStringLiteral("<p>%1</p>").arg(test::sentenceText(3000)))}});
    QFile whole(book);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // A ZIP archive is found by the record at its very end, 22 bytes long when there is no
    // comment. Cutting 30 bytes removes all of it, so the intact entries at the front do not help.
    // The empty file does exist, so it must not be reported as not found.
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"plain text", "just some text, not a zip archive"},
        {"a PDF", "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n"},
        {"cut short", bytes.left(bytes.size() / 2)},
        {"its end cut off", bytes.left(bytes.size() - 30)},
    };
    for (const auto &[what, data] : cases) {
        const QString path = tempFile(QStringLiteral("broken.epub"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        file.close();
        EXPECT_EQ(importFailure(path),
                  QStringLiteral("Text extraction failed: Failed to unpack EPUB: the file is not a "
                                 "zip archive"))
            << what;
    }
    EXPECT_TRUE(leftoverUnpackFolders().isEmpty());
}

TEST(EpubImport, failsWithTheFixedTexts)
{

    // The first four archives get further each time: no container, a container without a root
    // file, a root file that does not exist, and a package whose document has no text. Each
    // message thus belongs to its own stage of the import.
    const QString noContainer = tempFile(QStringLiteral("nocontainer.epub"));
    test::writeZip(noContainer, {{QStringLiteral("mimetype"), "application/epub+zip"}});
    EXPECT_EQ(importFailure(noContainer),
              QStringLiteral("Text extraction failed: EPUB container metadata is missing"));

    const QString noRoot = tempFile(QStringLiteral("noroot.epub"));
    test::writeZip(noRoot, {{QStringLiteral("META-INF/container.xml"), "<container/>"}});
    EXPECT_EQ(importFailure(noRoot),
              QStringLiteral("Text extraction failed: EPUB package document is missing"));

    const QString missingPackage = tempFile(QStringLiteral("nopackage.epub"));
    test::writeZip(missingPackage,
                   {{QStringLiteral("META-INF/container.xml"),
                     "<container><rootfiles><rootfile full-path=\"OEBPS/none.opf\"/>"
                     "</rootfiles></container>"}});
    EXPECT_EQ(importFailure(missingPackage),
              QStringLiteral("Text extraction failed: EPUB package document could not be found"));

    const QString onlyHead = tempFile(QStringLiteral("onlyhead.epub"));
    // The xhtml helper still adds a title and a style rule in the head, and neither may count as
    // text.
    test::writeEpub(
        onlyHead,
        test::packageXml({item(QStringLiteral("a"), QStringLiteral("a.xhtml"))},
                         {QStringLiteral("a")}),
        {{QStringLiteral("a.xhtml"), test::xhtml(QStringLiteral("<script>x</script>"))}});
    EXPECT_EQ(importFailure(onlyHead), QStringLiteral("Document contains no text"));

    // A content document that is not well-formed XML is read as HTML, all of it; an empty one
    // is a section without text; one that is not even HTML fails the book.
    const QByteArray notXml =
        "<html><body><p class=>Read all the same</p><p>Write to "
        "<debian-live@lists.debian.org> &copy; 2015</p><p>The licence &amp; the rest</p>"
        "</body></html>";
    const QString tolerant = tempFile(QStringLiteral("tolerant.epub"));
    test::writeEpub(
        tolerant,
        test::packageXml({item(QStringLiteral("a"), QStringLiteral("a.xhtml")),
                          item(QStringLiteral("e"), QStringLiteral("empty.xhtml")),
                          item(QStringLiteral("b"), QStringLiteral("b.xhtml"))},
                         {QStringLiteral("a"), QStringLiteral("e"), QStringLiteral("b")}),
        {{QStringLiteral("a.xhtml"), notXml},
         {QStringLiteral("empty.xhtml"), " \n"},
         {QStringLiteral("b.xhtml"),
          "<html><body><p>Kept</p><p>Unclosed <b>bold</p></body></html>"}});
    const auto read = Service().importEPUBSynchronously(tolerant);
    EXPECT_EQ(joinedText(read), QStringLiteral("Read all the same\n\nWrite to \u00a9 2015\n\nThe "
                                               "licence & the rest\n\nKept\n\nUnclosed bold"));
    EXPECT_EQ(read.pageCount, 2);

    const QString broken = tempFile(QStringLiteral("broken.epub"));
    // The explicit length 4 keeps the NUL bytes, where the string would otherwise end. a.xhtml is
    // readable, yet the whole book must fail instead of coming back with a part missing.
    test::writeEpub(broken,
                    test::packageXml({item(QStringLiteral("a"), QStringLiteral("a.xhtml")),
                                      item(QStringLiteral("b"), QStringLiteral("b.xhtml"))},
                                     {QStringLiteral("a"), QStringLiteral("b")}),
                    {{QStringLiteral("a.xhtml"), test::xhtml(QStringLiteral("<p>Good</p>"))},
                     {QStringLiteral("b.xhtml"), QByteArray("<\0\0\0", 4)}});
    // An error of no known import kind gets this name, so the parseError expected below cannot be
    // a mere default.
    EXPECT_EQ(Service::errorKindName(QuenlaError({}, 0, {})), QStringLiteral("unknown"));
    try {
        Service().importEPUBSynchronously(broken);
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "a book with an unreadable content document imported";
    } catch (const std::exception &error) {
        EXPECT_EQ(Service::errorKindName(error), QStringLiteral("parseError"));
    }

    EXPECT_EQ(importFailure(tempFile(QStringLiteral("missing.epub"))),
              QStringLiteral("File not found"));
    EXPECT_TRUE(leftoverUnpackFolders().isEmpty());
}

TEST(EpubImport, readsDebiansLiveManualInSpineOrder)
{
    QString book = QStringLiteral("/usr/share/doc/live-manual/epub/live-manual.en.epub");
    // Without an installed copy the package is downloaded and unpacked in the temporary folder,
    // but not installed.
    if (!QFile::exists(book)) {
        const QString folder = tempFile(QStringLiteral("live-manual"));
        QDir().mkpath(folder);
        QProcess download;
        download.setWorkingDirectory(folder);
        download.start(QStringLiteral("apt-get"),
                       {QStringLiteral("download"), QStringLiteral("live-manual-epub")});
        // A failed download only skips the test; once the package is there, failing to unpack it
        // is a real failure.
        if (!download.waitForFinished(60000) || download.exitCode() != 0)
            GTEST_SKIP() << "live-manual-epub is not installed and cannot be downloaded";
        const QStringList packages = QDir(folder).entryList({QStringLiteral("*.deb")});
        ASSERT_EQ(packages.size(), 1);
        QProcess unpack;
        unpack.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), folder + u'/' + packages[0],
                                                  folder + QStringLiteral("/root")});
        ASSERT_TRUE(unpack.waitForFinished(60000) && unpack.exitCode() == 0);
        // dpkg-deb -x keeps the package's own paths below the target, so the installed path is
        // appended to root.
        book = folder + QStringLiteral("/root") + book;
    }
    const auto result = Service().importEPUBSynchronously(book);
    EXPECT_GT(result.pageCount, 15);
    const QString text = joinedText(result);
    const QStringList chapters = {
        QStringLiteral("1. About this manual"), QStringLiteral("2. About the Live Systems Project"),
        QStringLiteral("3. Installation"), QStringLiteral("4. The basics")};
    // indexOf gives -1 for a missing chapter, which is not greater than this start value, so
    // missing and misplaced chapters both fail, while a hit at 0 would pass.
    qsizetype previous = -1;
    for (const QString &chapter : chapters) {
        const qsizetype at = text.indexOf(chapter);
        EXPECT_GT(at, previous) << chapter.toStdString();
        previous = at;
    }
    // Fragments of one file are read once.
    EXPECT_EQ(text.count(QStringLiteral("This manual serves as a single access point")), 1);
    EXPECT_TRUE(leftoverUnpackFolders().isEmpty());
}

TEST(EpubImport, readsTheLiveManualsMetadataPastItsBareMailAddress)
{
    // The metadata page of every translation has "<debian-live@lists.debian.org>" written bare,
    // which no XML parser accepts; what follows it (the licence, the source file) is read too.
    const QStringList books =
        QDir(QStringLiteral("/usr/share/doc/live-manual/epub"))
            .entryList({QStringLiteral("live-manual.*.epub")}, QDir::Files, QDir::Name);
    // Without the skip the loop would run zero times and the test would pass with nothing read.
    // Unlike the test above, this one downloads nothing.
    if (books.isEmpty())
        GTEST_SKIP() << "live-manual-epub is not installed";
    for (const QString &name : books) {
        const auto result = Service().importEPUBSynchronously(
            QStringLiteral("/usr/share/doc/live-manual/epub/") + name);
        const QString text = joinedText(result);
        // EXPECT lets the loop go on after a failure, and the file name in the message tells which
        // translation it was.
        EXPECT_TRUE(text.contains(QStringLiteral("live-manual.ssm.sst"))) << name.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("SiSU"))) << name.toStdString();
    }
    EXPECT_TRUE(leftoverUnpackFolders().isEmpty());
}
