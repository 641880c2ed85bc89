#pragma once

#include "workspace/settings/SettingsViewModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quenla {

class QuenlaAlert;

// One tab of the settings sidebar: its symbol and title in a rounded row that reacts to a click
// anywhere inside it; the selected row is drawn in the primary colour on an 8 % primary fill.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    SettingsSidebarRow(SettingsTab tab, QWidget *parent = nullptr);
    SettingsTab tab() const { return m_tab; }
    QString symbol() const { return systemImage(m_tab); }
    QSize sizeHint() const override;

    static constexpr int kVerticalPadding = 7;
    static constexpr int kHorizontalPadding = 12;
    static constexpr qreal kCornerRadius = 8;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The symbol drawn once per colour and scale, not parsed again at every paint.
    const QPixmap &iconFor(const QColor &color);

    SettingsTab m_tab;
    QPixmap m_icon;
    QColor m_iconColor;
    qreal m_iconScale = 0;
};

// The settings: a 200-wide sidebar of the five tabs and, beside it, a scrolling column (at most
// 680 wide, leading) with the tab's title, the settings store's problem banner and the tab's
// pane. Shown in the settings window and as the main window's Settings workspace; each view has
// its own state, starting on General.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Opens the documentation in the desktop's browser unless replaced.
        std::function<void(const QUrl &)> openURL;
    };

    // Without a folder panel, the Storage pane asks with a folder dialog over this view's window.
    explicit SettingsView(SettingsViewModel::Collaborators collaborators, Options options = {},
                          QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsViewModel &model() const { return *m_model; }
    SettingsSidebarRow *sidebarRow(SettingsTab tab) const;
    QWidget *sidebar() const { return m_sidebar; }
    QLabel *titleLabel() const { return m_title; }
    QWidget *banner() const { return m_banner; }
    QLabel *bannerText() const { return m_bannerText; }
    QWidget *column() const { return m_column; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *currentPane() const { return m_pane; }
    QuenlaAlert *errorAlert() const { return m_alert; }

    static constexpr int kSidebarWidth = 200;
    static constexpr int kColumnMaximumWidth = 680;
    static constexpr int kColumnPadding = 32;

private:
    void showPane();
    void refreshBanner();
    void refreshAlert();
    QWidget *makePane(SettingsTab tab);

    SettingsViewModel *m_model;
    Options m_options;
    QWidget *m_sidebar;
    std::map<SettingsTab, SettingsSidebarRow *> m_rows;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QLabel *m_title;
    QWidget *m_banner;
    QLabel *m_bannerText;
    QVBoxLayout *m_paneHost;
    QWidget *m_pane = nullptr;
    QuenlaAlert *m_alert = nullptr;
};

// The Storage pane's folder chooser: a folder dialog, window-modal over `window`, that answers
// when it closes.
class FileDialogFolderPanel : public SettingsViewModel::FolderPanel {
public:
    static constexpr const char *kDialogObjectName = "SettingsFolderDialog";
    explicit FileDialogFolderPanel(QWidget *window);
    void chooseFolder(std::function<void(Choice)> answer) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace quenla
