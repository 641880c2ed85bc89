#pragma once

// Header-only: the settings tests of the view model and of the widgets share it.

#include "automation/QuenlaCLIInstallService.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "reporting/SoftwareUpdater.h"
#include "reporting/UpdateService.h"
#include "reporting/UsageEventService.h"
#include "workspace/settings/SettingsViewModel.h"

#include "support/PolicyFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPromise>

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <optional>
#include <vector>

namespace quenla::test {

// A speech server that installs what it is asked: it reports its scripted progress records,
// waits for the test when it holds a gate, then fails with `installError` or succeeds.
class SettingsFakeBridge : public BridgeServerEngine {
public:
    QSet<QString> installed;
    std::vector<BridgeInstallProgress> progressToReport;
    std::optional<QuenlaError> installError;
    std::shared_ptr<QPromise<void>> gate;
    // The running install's progress callback, for records the test sends later.
    BridgeInstallProgressHandler reporter;

    // Holds every later install and removal until release().
    void hold()
    {
        gate = std::make_shared<QPromise<void>>();
        gate->start();
    }
    void release()
    {
        if (gate) {
            gate->finish();
            gate.reset();
        }
    }

    QCoro::Task<SpeechGenerationResult> generate(SpeechGenerationRequest, SpeechModelDescriptor,
                                                 std::optional<QString>,
                                                 std::optional<QString>) override
    {
        co_return SpeechGenerationResult{};
    }
    QCoro::Task<void> install(SpeechModelDescriptor model,
                              BridgeInstallProgressHandler progress) override
    {
        reporter = progress;
        for (const BridgeInstallProgress &record : progressToReport)
            progress(record);
        if (gate) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        if (installError)
            throw *installError;
        installed.insert(model.id);
    }
    QCoro::Task<void> remove(SpeechModelDescriptor model) override
    {
        if (gate) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        installed.remove(model.id);
    }
    QCoro::Task<std::optional<BridgeHealthResponse>> health() override
    {
        BridgeHealthResponse response;
        response.ok = true;
        co_return response;
    }
    void cancelCurrentGeneration() override {}
    QSet<QString> installedModelIDs() const override { return installed; }
};

// The software updater as a script: what it can do and what it was told.
class SettingsScriptedUpdater : public SoftwareUpdater {
public:
    void setDelegate(SoftwareUpdaterDelegate *d) override { delegate = d; }
    void start() override {}
    void checkForUpdates() override { ++userChecks; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        automaticChecks = on;
        ++writes;
    }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override
    {
        automaticDownloads = on;
        ++writes;
    }
    qint64 updateCheckInterval() const override { return 86400; }
    void setUpdateCheckInterval(qint64) override {}
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }

    SoftwareUpdaterDelegate *delegate = nullptr;
    int userChecks = 0;
    int writes = 0;
    bool canCheck = true;
    bool automaticChecks = true;
    bool automaticDownloads = false;
    std::optional<QDateTime> lastCheck;
};

// Runs the view model's delayed work when the test moves the time on.
struct ManualTimer {
    struct Pending {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    std::chrono::milliseconds now{0};
    std::vector<Pending> pending;

    SettingsViewModel::Timer timer()
    {
        return
            [this](std::chrono::milliseconds delay, QObject *context, std::function<void()> fire) {
                pending.push_back({now + delay, context, std::move(fire)});
            };
    }
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        std::vector<Pending> waiting;
        std::vector<Pending> due;
        for (Pending &p : pending)
            (p.due <= now ? due : waiting).push_back(std::move(p));
        pending = std::move(waiting);
        for (Pending &p : due)
            if (p.context)
                p.fire();
    }
};

// Answers the Storage pane's folder chooser as the test says, when the test says.
struct ScriptedFolderPanel : SettingsViewModel::FolderPanel {
    std::vector<std::function<void(Choice)>> asked;
    void chooseFolder(std::function<void(Choice)> answer) override
    {
        asked.push_back(std::move(answer));
    }
    void answer(Choice choice)
    {
        auto next = std::move(asked.front());
        asked.erase(asked.begin());
        next(choice);
    }
};

// The settings' real services on the test's own files: the settings store and the defaults
// (with a policy file the test may write), the engine manager with scripted speech servers on a
// small catalogue, the update service on a scripted updater, and the usage-event buffer.
struct SettingsFixture {
    QString policy = QDir(currentEnvironment().root()).filePath(QStringLiteral("policy.conf"));
    DefaultsStore defaults{QDir(currentEnvironment().configHome()).filePath("Quenla/Quenla.conf"),
                           policy};
    SettingsService settings{defaults};
    SettingsFakeBridge *audio = nullptr;
    SettingsFakeBridge *omni = nullptr;
    bool lowMemory = false;
    std::unique_ptr<SpeechEngineManager> engine;
    SettingsScriptedUpdater updater;
    std::unique_ptr<UpdateService> updates;
    QNetworkAccessManager network;
    std::unique_ptr<UsageEventService> usage;
    ManualTimer clock;
    std::shared_ptr<ScriptedFolderPanel> folders = std::make_shared<ScriptedFolderPanel>();
    std::vector<QString> clipboard;
    QString linkPath = QDir(currentEnvironment().home()).filePath(".local/bin/quenla");
    QString toolPath = QDir(currentEnvironment().root()).filePath("prefix/libexec/quenla/quenla");
    bool feedConfigured = true;
    std::optional<QUrl> localDocumentation;

    // Kokoro, then Chatterbox Turbo (cloning, no size), Chatterbox Multilingual (3.4 GB), Voice
    // Design (design only, 4.5 GB or 2.3 GB in its low-memory variant) and OmniVoice.
    static std::vector<SpeechModelDescriptor> catalog()
    {
        const QStringList ids = {"kokoro", "chatterbox-turbo", "chatterbox", "qwen3-voice-design",
                                 "omnivoice"};
        std::vector<SpeechModelDescriptor> models;
        for (const QString &id : ids)
            for (const SpeechModelDescriptor &model : SpeechModelDescriptor::catalogForHost(true))
                if (model.id == id)
                    models.push_back(model);
        return models;
    }

    SettingsFixture()
    {
        SpeechEngineManager::Dependencies deps;
        deps.catalog = catalog();
        deps.makeAudioBridge = [this](int) {
            auto bridge = std::make_unique<SettingsFakeBridge>();
            audio = bridge.get();
            return bridge;
        };
        deps.makeSpeechBridge = [](int) { return std::make_unique<SettingsFakeBridge>(); };
        deps.makeOmniBridge = [this](int) -> std::unique_ptr<SpeechServerEngine> {
            auto bridge = std::make_unique<SettingsFakeBridge>();
            omni = bridge.get();
            return bridge;
        };
        deps.physicalMemoryBytes = [] { return 64ull << 30; };
        deps.prefersLowMemoryVariant = [this](const SpeechModelDescriptor &model) {
            return lowMemory && model.lowMemoryRepoID.has_value();
        };
        engine = std::make_unique<SpeechEngineManager>(defaults, std::move(deps));
        updates = std::make_unique<UpdateService>(UpdateService::Dependencies{
            .defaults = defaults, .updater = updater, .shortVersion = "1.4.0", .build = "212"});
        usage = std::make_unique<UsageEventService>(UsageEventService::Dependencies{
            .defaults = defaults,
            .session = [this]() -> QNetworkAccessManager & { return network; },
            .endpoint = std::nullopt,
            .appVersion = "1.4.0"});
    }

    SettingsViewModel::Collaborators collaborators()
    {
        return {.settings = settings,
                .engine = *engine,
                .updates = *updates,
                .usage = *usage,
                .folderPanel = folders,
                .isCLIInstalled =
                    [this] { return QuenlaCLIInstallService::isInstalled(linkPath, toolPath); },
                .installCLI = [this] { QuenlaCLIInstallService::install(linkPath, toolPath); },
                .toolPath = toolPath,
                .updateFeedConfigured = feedConfigured,
                .localDocumentation = localDocumentation,
                .copyToClipboard = [this](const QString &text) { clipboard.push_back(text); },
                .after = clock.timer()};
    }

    std::unique_ptr<SettingsViewModel> makeModel()
    {
        return std::make_unique<SettingsViewModel>(collaborators());
    }

    void writePolicy(const QByteArray &text) { test::replacePolicyFile(policy, text); }

    // The client that a real install links to: an executable file at `toolPath`.
    void makeTool()
    {
        QDir().mkpath(QFileInfo(toolPath).path());
        QFile tool(toolPath);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n");
        tool.close();
        tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    }
};

} // namespace quenla::test
