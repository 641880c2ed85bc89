#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quenla {

class DefaultsStore;

// How every project editor is laid out: the timeline's height, whether the inspector is hidden
// and whether the tips were dismissed. The program has one, shared by every editor it opens, and
// keeps each value in the defaults, which it follows whoever writes them.
class ProjectEditorLayout : public QObject {
    Q_OBJECT

public:
    static constexpr double kDefaultTimelineHeight = 380;
    static constexpr double kMinimumTimelineHeight = 180;
    static constexpr double kMaximumTimelineHeight = 680;
    static constexpr double kTimelineHeightStep = 40;
    // A drag on the inspector's divider hides it past this many points towards the trailing
    // edge; one on the collapsed handle shows it past the other towards the leading edge.
    static constexpr double kInspectorHideDistance = 36;
    static constexpr double kInspectorShowDistance = -28;

    static const QString kTimelineHeightKey;
    static const QString kTipsDismissedKey;
    static const QString kInspectorHiddenKey;

    explicit ProjectEditorLayout(DefaultsStore &defaults, QObject *parent = nullptr);

    double timelineHeight() const { return m_timelineHeight; }
    // Whether the user has set the timeline's height (it is stored); until then the height is
    // the default one, which a short window gives to the script first.
    bool isTimelineHeightChosen() const { return m_timelineHeightChosen; }
    bool tipsDismissed() const { return m_tipsDismissed; }
    bool isProjectInspectorHidden() const { return m_inspectorHidden; }
    const std::optional<double> &resizeBaselineHeight() const { return m_resizeBaseline; }

    void setProjectInspectorHidden(bool hidden);
    // The end of a drag on the inspector's divider or on its collapsed handle.
    void endInspectorDividerDrag(double horizontalTranslation);
    void endInspectorHandleDrag(double horizontalTranslation);
    void setTipsDismissed(bool dismissed);
    // A move of the resize drag, by its vertical translation since it began (up is negative),
    // from `shownHeight` (the height the editor shows, which a short window can make less than
    // the stored one) or else the stored height.
    void resizeTimeline(double verticalTranslation, std::optional<double> shownHeight = {});
    void endTimelineResize();
    // A step of 40 points up or down from `shownHeight`, or else from the stored height.
    void incrementTimelineHeight(std::optional<double> shownHeight = {});
    void decrementTimelineHeight(std::optional<double> shownHeight = {});
    void setTimelineHeight(double height);

signals:
    void timelineHeightChanged();
    void tipsDismissedChanged();
    void isProjectInspectorHiddenChanged();

private:
    void readDefault(const QString &key);

    DefaultsStore &m_defaults;
    double m_timelineHeight = kDefaultTimelineHeight;
    bool m_timelineHeightChosen = false;
    bool m_tipsDismissed = false;
    bool m_inspectorHidden = false;
    std::optional<double> m_resizeBaseline;
};

} // namespace quenla
