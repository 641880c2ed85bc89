#pragma once

#include "reporting/UpdatePrompts.h"
#include "ui/design/QuenlaAlert.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace quenla {

// The updater's windows as the studio's alerts, over the main window that is active (or the
// first one), each window-modal and closed with Escape like any alert.
class UpdateAlerts : public UpdatePrompts {
public:
    using WindowProvider = std::function<QWidget *()>;
    // Shows a file selected in the file manager.
    using Revealer = std::function<void(const QString &path)>;

    UpdateAlerts(WindowProvider parentWindow, Revealer reveal);

    void showUpdateFound(const UpdateItem &update, const Running &running,
                         std::function<void(bool download)> answer) override;
    void showUpdateDownloaded(const UpdateItem &update, const QString &packagePath) override;
    void showUpToDate(const Running &running) override;
    void showCheckFailed(const QString &description) override;
    void showDownloadFailed(const QString &description) override;

    // The alert on screen, if any (for tests and screenshots).
    QuenlaAlert *openAlert() const { return m_open; }

private:
    QuenlaAlert *makeAlert(const QString &title, const QString &message, const char *name);
    void showNotice(const QString &title, const QString &message, const char *name);

    WindowProvider m_parentWindow;
    Revealer m_reveal;
    QPointer<QuenlaAlert> m_open;
};

} // namespace quenla
