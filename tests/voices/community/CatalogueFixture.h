#pragma once

#include "foundation/DefaultsStore.h"
#include "support/CatalogueStandIn.h"
#include "support/TestEnvironment.h"
#include "voices/community/VoiceExplorerService.h"

#include <QDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace quenla::test {

// A client on the test's own defaults, pointed at a fresh loopback catalogue.
class CatalogueTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString root = currentEnvironment().root();
        defaults = std::make_unique<DefaultsStore>(QDir(root).filePath("user.conf"),
                                                   QDir(root).filePath("policy.conf"));
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // service.
        ASSERT_TRUE(catalogue.isRunning());
        defaults->setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
        folder = QDir(currentEnvironment().dataHome()).filePath("Quenla/CommunityVoices");
        service = std::make_unique<VoiceExplorerService>(folder, nullptr, *defaults);
    }

    void fetch(int page, const QString &query = {}, const QStringList &tags = {},
               const QString &language = {}, const QString &sort = QStringLiteral("popular"))
    {
        awaitTask(service->fetchVoices(page, query, tags, language, sort));
    }
    void loadNext(const QString &sort = QStringLiteral("popular"))
    {
        awaitTask(service->loadNextPage({}, {}, {}, sort));
    }

    static CommunityVoice voiceWithId(const QString &id, const QString &name = "Sample voice")
    {
        CommunityVoice voice;
        voice.modelId = id;
        voice.name = name;
        voice.audioFile = QStringLiteral("sample.mp3");
        return voice;
    }

    // Members are destroyed in reverse order, so the service goes before the defaults and the
    // catalogue it was set up with.
    CatalogueStandIn catalogue;
    std::unique_ptr<DefaultsStore> defaults;
    QString folder;
    std::unique_ptr<VoiceExplorerService> service;
};

} // namespace quenla::test
