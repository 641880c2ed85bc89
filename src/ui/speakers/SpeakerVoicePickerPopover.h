#pragma once

#include "ui/design/PillPopover.h"
#include "ui/speakers/VoicePickerRowDelegate.h"
#include "workspace/speakers/SpeakerVoicePickerModel.h"

#include <QPointer>

#include <map>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace quenla {

class PaintedRowsListView;
class SpeakersPanelModel;
class SpeakerPickerStatusStrip;
class VoicePickerListModel;

// The voice picker of one project speaker, 460 wide, beside the speaker's row: "Voice for <name>"
// over the tabs on offer, one search field for every tab, the list of the tab (preset, cloned and
// community voices with their stars and previews), and the status strip. A click on a voice
// assigns it and the picker asks to be closed. Made anew at every opening; its model starts from
// its start values each time.
class SpeakerVoicePickerPopover : public PillPopover {
    Q_OBJECT

public:
    struct Services {
        SpeechEngineManager &engine;
        DefaultsStore &defaults;
        VoicePreviewService &preview;
        VoiceExplorerService &catalogue;
    };

    static constexpr int kWidth = 460;
    static constexpr int kListMinimumHeight = 320;
    static constexpr int kListMaximumHeight = 460;
    // What the header, the search bar and a status strip of two lines take besides the list.
    static constexpr int kChromeHeight = 200;

    SpeakerVoicePickerPopover(SpeakerVoicePickerModel::Inputs inputs, Services services,
                              SpeakerVoicePickerModel::Callbacks callbacks, QWidget *anchor,
                              const QRect &anchorRect);

    // Opens the picker of the panel's speaker beside `anchorRect` of `anchor`: its choices go to
    // the panel model, and it follows the cast, the model and the voices while it is open (it
    // closes when its speaker leaves the cast). None when the speaker is not in the cast.
    static SpeakerVoicePickerPopover *presentFor(SpeakersPanelModel &panel, const QUuid &speakerID,
                                                 Services services, QWidget *anchor,
                                                 const QRect &anchorRect);

    SpeakerVoicePickerModel &model() const { return *m_model; }
    QLabel *title() const { return m_title; }
    QPushButton *tabButton(SpeakerVoicePickerModel::Tab tab) const;
    QLineEdit *searchField() const { return m_search; }
    QToolButton *clearButton() const { return m_clear; }
    PaintedRowsListView *list() const { return m_list; }
    VoicePickerListModel *rows() const { return m_rows; }
    VoicePickerRowDelegate *delegate() const { return m_delegate; }
    SpeakerPickerStatusStrip *statusStrip() const { return m_strip; }
    // Where a part of a row lies in the list's viewport.
    QRect partRect(int row, VoicePickerRowDelegate::Part part) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader(QWidget *parent);
    void buildList(QWidget *parent);
    void rebuildTabs();
    // What the picker needs besides its list: at least kChromeHeight, more when its parts ask.
    int chromeHeight() const;
    void refreshTabs();
    void refreshList();
    void activate(int row, VoicePickerRowDelegate::Part part);

    SpeakerVoicePickerModel *m_model;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_tabBar = nullptr;
    std::map<SpeakerVoicePickerModel::Tab, QPushButton *> m_tabs;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    PaintedRowsListView *m_list = nullptr;
    VoicePickerListModel *m_rows = nullptr;
    VoicePickerRowDelegate *m_delegate = nullptr;
    SpeakerPickerStatusStrip *m_strip = nullptr;
    QTimer *m_spinnerTimer = nullptr;
};

} // namespace quenla
