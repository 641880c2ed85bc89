#include "domain/SettingsService.h"

#include "foundation/Dates.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"

#include <QDateTime>

namespace quenla {

namespace {

QByteArray storedData(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

} // namespace

SettingsService::SettingsService(DefaultsStore &userDefaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&userDefaults)
{
    load();
}

SettingsService::~SettingsService() = default;

void SettingsService::load()
{
    const QString key = settingsKey();
    m_defaults->refreshManagedValues();
    if (const std::optional<QVariant> forced = m_defaults->forcedValue(key)) {
        // The organisation's value stands in for the user's own, which stays in the file as it
        // is for the day the policy is lifted: nothing is read from it, kept aside or written.
        m_fromPolicy = true;
        try {
            m_settings = decodeJsonData<AppSettings>(storedData(*forced));
        } catch (const QuenlaError &error) {
            qCWarning(lcSettings) << "The settings set by the organization could not be decoded";
            m_settings = AppSettings::defaults();
            m_errorMessage = QStringLiteral("The settings set by your organization could not be "
                                            "read. Defaults are in use. ") +
                             error.description();
        }
        return;
    }
    if (!m_defaults->contains(key)) {
        m_settings = AppSettings::defaults();
        return;
    }
    const QByteArray data = storedData(m_defaults->value(key));
    try {
        m_settings = decodeJsonData<AppSettings>(data);
    } catch (const QuenlaError &error) {
        // The first save would replace these data and with them every model preference and
        // saved voice; keep them where a user or a later version can still recover them.
        const QString aside = QString::fromLatin1(kUnreadableKey);
        if (!m_defaults->contains(aside) || storedData(m_defaults->value(aside)) != data) {
            m_defaults->setValue(aside, QString::fromUtf8(data));
            m_defaults->setValue(QString::fromLatin1(kUnreadableSavedAtKey),
                                 toIso8601(QDateTime::currentDateTimeUtc()));
        }
        qCWarning(lcSettings) << "Stored settings could not be decoded; kept aside under" << aside;
        m_settings = AppSettings::defaults();
        m_errorMessage =
            QStringLiteral("Saved settings could not be read. Defaults were restored. ") +
            error.description();
    }
}

void SettingsService::setSettings(const AppSettings &settings)
{
    if (settings == m_settings) {
        m_settings = settings;
        save();
        return;
    }
    emit settingsAboutToChange();
    m_settings = settings;
    save();
    emit settingsChanged();
}

void SettingsService::update(const std::function<void(AppSettings &)> &change)
{
    emit settingsAboutToChange();
    change(m_settings);
    save();
    emit settingsChanged();
}

void SettingsService::save()
{
    // While the organisation forces the value, or when this run's value came from it, a change
    // lasts for the run: written, it would replace the user's own settings for good.
    m_defaults->refreshManagedValues();
    if (m_fromPolicy || m_defaults->isForced(settingsKey()))
        return;
    QByteArray data;
    try {
        data = encodeJsonData(m_settings);
    } catch (const QuenlaError &error) {
        qCWarning(lcSettings) << "Settings could not be encoded:" << error.detail();
        setErrorMessage(QStringLiteral("Settings could not be saved. ") + error.description());
        return;
    }
    if (!m_defaults->setValue(settingsKey(), QString::fromUtf8(data))) {
        setErrorMessage(QStringLiteral("Settings could not be saved. Quenla could not write ") +
                        m_defaults->userFile() + QStringLiteral("."));
        return;
    }
    setErrorMessage(std::nullopt);
}

void SettingsService::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

} // namespace quenla
