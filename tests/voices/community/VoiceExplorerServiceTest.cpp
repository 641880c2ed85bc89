#include "CatalogueFixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace quenla;
using namespace quenla::test;

namespace {

using ExplorerClient = CatalogueTest;

QStringList ids(const std::vector<CommunityVoice> &voices)
{
    QStringList list;
    for (const CommunityVoice &voice : voices)
        list.append(voice.modelId);
    return list;
}

} // namespace

TEST_F(ExplorerClient, sendsTheFiltersInTheirFixedOrderAndForm)
{
    struct Case {
        const char *what;
        QString query;
        QStringList tags;
        QString language;
        QString sort;
        QString target;
    };
    const Case cases[] = {
        {"defaults", "", {}, "", "popular", "/voices?page=1&limit=50&sort=popular"},
        {"every item",
         " abc ",
         {"b", "a", "b"},
         "ja",
         "likes",
         "/voices?page=1&limit=50&sort=likes&q=abc&tags=a,b&language=ja"},
        {"blank query, empty sort", "  \n", {}, "", "", "/voices?page=1&limit=50&sort="},
        {"a plus sign is escaped",
         "a+b",
         {},
         "",
         "name",
         "/voices?page=1&limit=50&sort=name&q=a%2Bb"},
        {"spaces and reserved characters",
         "a b&c=d",
         {"x y"},
         "pt-BR",
         "popular",
         "/voices?page=1&limit=50&sort=popular&q=a%20b%26c%3Dd&tags=x%20y&language=pt-BR"},
    };
    for (const Case &c : cases) {
        const qsizetype before = catalogue.requests().size();
        awaitTask(service->fetchVoices(1, c.query, c.tags, c.language, c.sort));
        EXPECT_EQ(catalogue.requestsSince(before), QStringList{c.target}) << c.what;
    }
}

TEST_F(ExplorerClient, pagesThroughTheCatalogueToItsEnd)
{
    QSignalSpy voicesChanged(service.get(), &VoiceExplorerService::voicesChanged);
    fetch(1);
    EXPECT_EQ(service->voices().size(), 50u);
    EXPECT_EQ(service->totalVoiceCount(), 120);
    EXPECT_EQ(service->currentPage(), 1);
    EXPECT_TRUE(service->hasMorePages());
    EXPECT_FALSE(service->isLoading());
    EXPECT_FALSE(service->errorMessage());

    loadNext();
    loadNext();
    EXPECT_EQ(service->voices().size(), 120u);
    EXPECT_EQ(service->currentPage(), 3);
    EXPECT_FALSE(service->hasMorePages());
    EXPECT_EQ(ids(service->voices()).removeDuplicates(), 0);

    loadNext();                        // nothing further to fetch
    loadNext(QStringLiteral("likes")); // other filters than the active ones
    EXPECT_EQ(catalogue.requests(), (QStringList{"/voices?page=1&limit=50&sort=popular",
                                                 "/voices?page=2&limit=50&sort=popular",
                                                 "/voices?page=3&limit=50&sort=popular"}));
    EXPECT_EQ(voicesChanged.count(), 3);
}

TEST_F(ExplorerClient, pageArgumentsFollowTheActiveFilters)
{
    fetch(3); // new filters always start at page 1
    EXPECT_EQ(catalogue.requests().last(), "/voices?page=1&limit=50&sort=popular");
    fetch(0); // same filters: at least page 1
    EXPECT_EQ(catalogue.requests().last(), "/voices?page=1&limit=50&sort=popular");
    fetch(-4);
    EXPECT_EQ(catalogue.requests().last(), "/voices?page=1&limit=50&sort=popular");
    fetch(2);
    EXPECT_EQ(service->voices().size(), 100u);

    // A change of filters clears the list before the new first page arrives.
    bool clearedFirst = false;
    QObject::connect(service.get(), &VoiceExplorerService::voicesChanged, [&] {
        if (service->voices().empty())
            clearedFirst = true;
    });
    fetch(3, {}, {}, "ja");
    EXPECT_TRUE(clearedFirst);
    EXPECT_EQ(catalogue.requests().last(), "/voices?page=1&limit=50&sort=popular&language=ja");
    EXPECT_EQ(service->totalVoiceCount(), 12);
    EXPECT_EQ(service->voices().size(), 12u);
    EXPECT_FALSE(service->hasMorePages());
}

TEST_F(ExplorerClient, aRepeatedVoiceKeepsItsFirstPlaceAndValues)
{
    catalogue.setFault("repeat_page", "2");
    fetch(1);
    const CommunityVoice first = service->voices().front();
    loadNext();
    ASSERT_EQ(service->voices().size(), 100u);
    EXPECT_EQ(service->voices().front(), first);
    EXPECT_EQ(ids(service->voices()).count(first.modelId), 1);
}

TEST_F(ExplorerClient, aFailedLaterPageKeepsTheListForARetry)
{
    fetch(1);
    const auto loaded = service->voices();
    catalogue.setFault("fail_page", "2");
    loadNext();
    EXPECT_EQ(service->errorMessage(),
              QString("Couldn't load more voices. Your loaded results are still available."));
    EXPECT_EQ(service->failedPage(), 2);
    EXPECT_EQ(service->voices(), loaded);
    EXPECT_EQ(service->currentPage(), 1);
    EXPECT_TRUE(service->hasMorePages());
    EXPECT_FALSE(service->isLoading());

    catalogue.clearFaults();
    awaitTask(service->fetchVoices(*service->failedPage(), {}, {}, {}, "popular"));
    EXPECT_EQ(catalogue.requests().last(), "/voices?page=2&limit=50&sort=popular");
    EXPECT_EQ(service->voices().size(), 100u);
    EXPECT_FALSE(service->errorMessage());
    EXPECT_FALSE(service->failedPage());
}

TEST_F(ExplorerClient, everyBadFirstPageShowsTheSameFailure)
{
    const std::pair<const char *, const char *> faults[] = {
        {"fail_page", "1"},        {"wrong_echo_page", "1"}, {"numeric_usage_page", "1"},
        {"broken_json_page", "1"}, {"huge_list", "1"},
    };
    for (const auto &[key, value] : faults) {
        service->reset();
        catalogue.clearFaults();
        catalogue.setFault(key, value);
        fetch(1);
        EXPECT_EQ(service->errorMessage(),
                  QString("Couldn't load voices. Check your connection and try again."))
            << key;
        EXPECT_EQ(service->failedPage(), 1) << key;
        EXPECT_TRUE(service->voices().empty()) << key;
        EXPECT_EQ(service->currentPage(), 0) << key;
        EXPECT_FALSE(service->isLoading()) << key;
        service->reset(); // loadNextPage after a failed first page does nothing
        EXPECT_EQ(service->currentPage(), 1);
    }
    // The 9 MiB body was not read to its end.
    EXPECT_TRUE(catalogue.awaitLogLine("INCOMPLETE /voices?page=1"));
}

TEST_F(ExplorerClient, loadNextPageWaitsForAFirstPage)
{
    loadNext(); // no filters are active yet
    catalogue.setFault("fail_page", "1");
    fetch(1);
    catalogue.clearFaults();
    loadNext(); // currentPage is 0
    EXPECT_EQ(catalogue.requests().size(), 1);
}

TEST_F(ExplorerClient, onlyTheNewestOfTwoQuickFetchesApplies)
{
    catalogue.setFault("stall", "/voices");
    catalogue.setFault("stall_seconds", "0.5");
    QSignalSpy loading(service.get(), &VoiceExplorerService::isLoadingChanged);
    QSignalSpy errors(service.get(), &VoiceExplorerService::errorMessageChanged);
    auto first = service->fetchVoices(1, {}, {}, {}, "popular");
    auto second = service->fetchVoices(1, {}, {}, {}, "popular");
    EXPECT_TRUE(service->isLoading());
    awaitTask(std::move(first));
    EXPECT_TRUE(service->isLoading()); // the second fetch still runs
    EXPECT_TRUE(service->voices().empty());
    awaitTask(std::move(second));
    EXPECT_FALSE(service->isLoading());
    EXPECT_EQ(service->voices().size(), 50u);
    EXPECT_EQ(loading.count(), 2); // true once, false once
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(ExplorerClient, cancellingTheCallerOrResettingEndsTheFetchQuietly)
{
    catalogue.setFault("stall", "/voices");
    catalogue.setFault("stall_seconds", "5");
    CancellationToken caller;
    QElapsedTimer clock;
    clock.start();
    auto cancelled = service->fetchVoices(1, {}, {}, {}, "popular", caller);
    // Once the catalogue holds the request, the caller gives up.
    ASSERT_TRUE(catalogue.awaitLogLine("GET /voices?page=1&limit=50&sort=popular"));
    caller.cancel();
    awaitTask(std::move(cancelled));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_FALSE(service->isLoading());
    EXPECT_FALSE(service->errorMessage());
    EXPECT_FALSE(service->failedPage());

    auto running = service->fetchVoices(1, {}, {}, {}, "likes");
    ASSERT_TRUE(catalogue.awaitLogLine("GET /voices?page=1&limit=50&sort=likes"));
    service->reset();
    awaitTask(std::move(running));
    EXPECT_FALSE(service->isLoading());
    EXPECT_FALSE(service->errorMessage());
    EXPECT_EQ(service->currentPage(), 1);
    EXPECT_TRUE(service->hasMorePages());
}

TEST_F(ExplorerClient, aSilentCatalogueFailsThePageAfterTheIdleTimeout)
{
    catalogue.setFault("stall", "/voices");
    catalogue.setFault("stall_seconds", "25");
    QElapsedTimer clock;
    clock.start();
    fetch(1);
    EXPECT_GE(clock.elapsed(), 14000);
    EXPECT_EQ(service->errorMessage(),
              QString("Couldn't load voices. Check your connection and try again."));
    EXPECT_EQ(service->failedPage(), 1);
}

TEST_F(ExplorerClient, aFailedTagFetchKeepsTheEarlierTags)
{
    QSignalSpy tagsChanged(service.get(), &VoiceExplorerService::availableTagsChanged);
    awaitTask(service->fetchTags());
    ASSERT_FALSE(service->availableTags().empty());
    const auto tags = service->availableTags();
    EXPECT_EQ(tags.front().count, 16);

    catalogue.setFault("huge_list", "1");
    awaitTask(service->fetchTags());
    EXPECT_EQ(service->tagsErrorMessage(),
              QString("Tag filters couldn't be loaded. Search and language filters still work."));
    EXPECT_EQ(service->availableTags(), tags);

    catalogue.clearFaults();
    bool clearedAtStart = false;
    QObject::connect(service.get(), &VoiceExplorerService::tagsErrorMessageChanged, [&] {
        clearedAtStart = !service->tagsErrorMessage() && service->availableTags() == tags;
    });
    awaitTask(service->fetchTags());
    EXPECT_TRUE(clearedAtStart);
    EXPECT_FALSE(service->tagsErrorMessage());
    EXPECT_EQ(tagsChanged.count(), 2); // every success notifies, even with equal tags
    EXPECT_EQ(catalogue.requests(), QStringList(3, "/voices/tags"));
}

TEST_F(ExplorerClient, onlySafeBaseAddressesAreUsed)
{
    struct Case {
        QString configured;
        std::optional<QString> used;
    };
    const Case cases[] = {
        {"https://catalogue.example/api/", "https://catalogue.example/api"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:9/", "http://localhost:9"},
        {"http://[::1]:9", "http://[::1]:9"},
        {"http://catalogue.example", std::nullopt},
        {"http://127.0.0.1.example.com", std::nullopt},
        {"ftp://127.0.0.1", std::nullopt},
        {"https://user:secret@catalogue.example", std::nullopt},
        {"not an address", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        defaults->setValue(VoiceExplorerService::kCatalogueBaseURLKey, c.configured);
        const std::optional<QUrl> base = service->catalogueBaseURL();
        EXPECT_EQ(base ? std::optional<QString>(base->toString()) : std::nullopt, c.used)
            << c.configured.toStdString();
    }

    // No address: nothing is requested, and the page says it could not load.
    defaults->setValue(VoiceExplorerService::kCatalogueBaseURLKey, "http://catalogue.example");
    fetch(1);
    EXPECT_EQ(service->failedPage(), 1);
    awaitTask(service->fetchTags());
    EXPECT_FALSE(service->tagsErrorMessage());
    EXPECT_TRUE(catalogue.requests().isEmpty());
}

TEST_F(ExplorerClient, aPolicyFileForcesTheBaseAddress)
{
    const QString root = currentEnvironment().root();
    QFile policy(QDir(root).filePath("forced.conf"));
    ASSERT_TRUE(policy.open(QIODevice::WriteOnly));
    policy.write(QStringLiteral("[General]\ncom.quenla.catalogueBaseURL=%1\n")
                     .arg(catalogue.baseURL())
                     .toUtf8());
    policy.close();
    DefaultsStore forced(QDir(root).filePath("other-user.conf"), policy.fileName());
    forced.setValue(VoiceExplorerService::kCatalogueBaseURLKey, "https://elsewhere.example");
    VoiceExplorerService client(folder, nullptr, forced);
    awaitTask(client.fetchVoices(1, {}, {}, {}, "popular"));
    EXPECT_EQ(client.voices().size(), 50u);
}

TEST_F(ExplorerClient, instancesShareTheSessionButNotTheirState)
{
    VoiceExplorerService other(folder, nullptr, *defaults);
    EXPECT_EQ(&other.session(), &service->session());
    fetch(1);
    EXPECT_TRUE(other.voices().empty());
    EXPECT_EQ(other.currentPage(), 1);
    ASSERT_NE(VoiceExplorerService::sharedSession().cache(), nullptr);
    EXPECT_TRUE(QDir(QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("Quenla")).exists());
}
