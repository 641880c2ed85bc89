/*
 * Shows the updater's messages as alerts, keeping track of the latest one. Each public method gets
 * a fresh alert from makeAlert(), adds its buttons and then calls ask() with a handler, or with
 * none for a plain notice. Where there is a choice, the handler compares the clicked button with
 * the confirming one.
 */
#include "ui/reporting/UpdateAlerts.h"

#include "ui/design/QuenlaAlert.h"

#include <QPushButton>

namespace quenla {

UpdateAlerts::UpdateAlerts(WindowProvider parentWindow, Revealer reveal)
    : m_parentWindow(std::move(parentWindow))
    , m_reveal(std::move(reveal))
{
}

// Only creates and records the alert; the caller still has to add buttons and call ask(). m_open
// is a QPointer and turns null when its alert is deleted, so the test below cannot reach a dead
// one.
QuenlaAlert *UpdateAlerts::makeAlert(const QString &title, const QString &message, const char *name)
{
    // One update window at a time: a newer one replaces what is still open.
    if (m_open)
        m_open->reject();
    auto *alert = new QuenlaAlert(title, message, m_parentWindow ? m_parentWindow() : nullptr);
    alert->setObjectName(QString::fromLatin1(name));
    m_open = alert;
    return alert;
}

void UpdateAlerts::showNotice(const QString &title, const QString &message, const char *name)
{
    QuenlaAlert *alert = makeAlert(title, message, name);
    alert->addButton(QStringLiteral("OK"), QuenlaAlert::Role::cancel);
    alert->ask({});
}

void UpdateAlerts::showUpdateFound(const UpdateItem &update, const Running &running,
                                   std::function<void(bool download)> answer)
{
    QuenlaAlert *alert = makeAlert(foundTitle(), foundMessage(update, running), "UpdateFoundAlert");
    alert->addButton(QStringLiteral("Later"), QuenlaAlert::Role::cancel);
    QPushButton *download =
        alert->addButton(QStringLiteral("Download"), QuenlaAlert::Role::confirm);
    // Only the Download button answers true. Any other button, or a null one, counts as Later.
    alert->ask([download, answer = std::move(answer)](QAbstractButton *clicked) {
        if (answer)
            answer(clicked && clicked == download);
    });
}

void UpdateAlerts::showUpdateDownloaded(const UpdateItem &update, const QString &packagePath)
{
    QuenlaAlert *alert =
        makeAlert(downloadedTitle(update), downloadedMessage(), "UpdateDownloadedAlert");
    alert->addButton(QStringLiteral("OK"), QuenlaAlert::Role::cancel);
    QPushButton *show =
        alert->addButton(QStringLiteral("Show in File Manager"), QuenlaAlert::Role::confirm);
    // The path is captured by value, so the handler does not depend on the caller's string. It
    // does use this object, which must outlive the open alert.
    alert->ask([this, show, packagePath](QAbstractButton *clicked) {
        if (clicked && clicked == show && m_reveal)
            m_reveal(packagePath);
    });
}

void UpdateAlerts::showUpToDate(const Running &running)
{
    showNotice(upToDateTitle(), upToDateMessage(running), "UpToDateAlert");
}

void UpdateAlerts::showCheckFailed(const QString &description)
{
    showNotice(checkFailedTitle(), description, "UpdateCheckFailedAlert");
}

void UpdateAlerts::showDownloadFailed(const QString &description)
{
    showNotice(downloadFailedTitle(), description, "UpdateDownloadFailedAlert");
}

} // namespace quenla
