#pragma once

#include "domain/AppSettings.h"
#include "foundation/DefaultsStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// The one store of AppSettings for the run. Reads the stored value once, saves the whole value
// after every change, and reports read and save failures through errorMessage instead of throwing.
// Stored data that cannot be read are kept aside under "com.quenla.settings.unreadable" before
// anything can replace them. A value that the organisation's policy forces is read in place of
// the user's own, which is then neither read nor written for the run.
class SettingsService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kSettingsKey = "com.quenla.settings";
    static constexpr const char *kUnreadableKey = "com.quenla.settings.unreadable";
    static constexpr const char *kUnreadableSavedAtKey = "com.quenla.settings.unreadableSavedAt";

    explicit SettingsService(DefaultsStore &userDefaults, QObject *parent = nullptr);
    ~SettingsService() override;

    DefaultsStore &userDefaults() const { return *m_defaults; }
    QString settingsKey() const { return QString::fromLatin1(kSettingsKey); }

    const AppSettings &settings() const { return m_settings; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Replaces the whole value and saves it; observers hear of it only when it differs.
    void setSettings(const AppSettings &settings);
    // Changes the value in place and saves it; observers always hear of it.
    void update(const std::function<void(AppSettings &)> &change);

signals:
    void settingsAboutToChange();
    void settingsChanged();
    void errorMessageChanged();

private:
    void load();
    void save();
    void setErrorMessage(const std::optional<QString> &message);

    QPointer<DefaultsStore> m_defaults;
    AppSettings m_settings;
    std::optional<QString> m_errorMessage;
    bool m_fromPolicy = false;
};

} // namespace quenla
