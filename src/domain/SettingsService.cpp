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
