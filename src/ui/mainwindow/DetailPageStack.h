#pragma once

#include "ui/mainwindow/ContentView.h"

#include <QStackedWidget>
#include <QString>

#include <functional>
#include <map>

namespace quenla {

// The detail column's pages under the toolbar: the composer and the plain pages, made with the
// column; the clone editor and the history browser, made when first shown and kept; the player
// of the open recording, and the My Voices, Explore, Projects, Queue and Settings workspaces,
// made anew each time they are shown and let go as soon as another page shows.
class DetailPageStack : public QStackedWidget {
    Q_OBJECT

public:
    // What the pages ask of the window beside its model.
    struct Hooks {
        // The callbacks of the history browser (true) or of a recording's player (false).
        std::function<ContentView::HistoryViewCallbacks(bool browser)> historyCallbacks;
        // Explore's Use, once the voice's sample is on disk.
        std::function<void(const CommunityVoice &voice, const QString &audioPath)> useVoice;
    };

    DetailPageStack(ContentViewModel &model, ContentView::Collaborators collaborators,
                    const ContentView::Options &options, Hooks hooks, QWidget *parent);
    ~DetailPageStack() override;

    // Shows the page that the window's state asks for, sliding it in when `slide`; true when
    // that brought the composer back.
    bool showCurrent(bool slide);

    ComposerView *composer() const { return m_composer; }
    QWidget *historyBrowser() const { return m_historyBrowser; }
    QWidget *historyPlayer() const { return m_historyPlayer; }
    MyVoicesView *myVoices() const { return m_myVoices; }
    VoiceExplorerView *explore() const { return m_explore; }
    QWidget *projects() const { return m_projects; }
    QWidget *queue() const { return m_queue; }
    QWidget *settings() const { return m_settings; }
    QWidget *cloneEditor() const { return m_cloneEditor; }
    PlaceholderPage *placeholder(NavigationItem item) const;

private:
    QWidget *pageForState();
    QWidget *historyPlayerPage(const GenerationRecord &record);
    QWidget *historyBrowserPage();
    QWidget *cloneEditorPage();
    MyVoicesView *myVoicesPage();
    VoiceExplorerView *explorePage();
    QWidget *projectsPage();
    QWidget *queuePage();
    QWidget *settingsPage();
    void addPlaceholder(NavigationItem item);

    ContentViewModel &m_model;
    ContentView::Collaborators m_collaborators;
    ContentView::Options m_options;
    Hooks m_hooks;
    ComposerView *m_composer = nullptr;
    std::map<NavigationItem, PlaceholderPage *> m_placeholders;
    QWidget *m_queueLoading = nullptr;
    QWidget *m_cloneEditor = nullptr;
    QWidget *m_historyBrowser = nullptr;
    QWidget *m_historyPlayer = nullptr;
    QString m_historyPlayerKey;
    MyVoicesView *m_myVoices = nullptr;
    VoiceExplorerView *m_explore = nullptr;
    QWidget *m_projects = nullptr;
    QWidget *m_queue = nullptr;
    QWidget *m_settings = nullptr;
};

} // namespace quenla
