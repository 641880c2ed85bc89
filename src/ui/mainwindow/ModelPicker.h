#pragma once

#include "domain/ChatterboxVariant.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quenla {

class ContentViewModel;
class PickerGlyph;

// The toolbar button that names the selected model; a click toggles the model popover.
class ModelPickerButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ModelPickerButton(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

// One model of the popover: name and description, the install indicator (download size with an
// arrow, a turning indicator while installing, nothing when ready) and the check mark of the
// selected model. The whole row is one button.
class ModelPopoverRow : public QAbstractButton {
    Q_OBJECT

public:
    enum class Indicator { none, download, installing, unavailable };

    // `prefersLowMemory`: whether the model would install its low-memory variant on this
    // machine with these settings (the download size shown follows it). `unavailableReason`:
    // why this installation cannot install the model; the row then says "Not available in this
    // build" instead of offering a download, and gives the reason as its tooltip and description.
    ModelPopoverRow(const SpeechModelDescriptor &model, SpeechModelInstallState state,
                    bool selected, bool prefersLowMemory,
                    const std::optional<QString> &unavailableReason = std::nullopt,
                    QWidget *parent = nullptr);

    const QString &modelID() const { return m_modelID; }
    Indicator indicator() const { return m_indicator; }
    // The download size text ("2.5 GB"), empty when the row shows none.
    QString downloadSizeText() const;
    bool isSelectedModel() const { return m_selected; }

    static Indicator indicatorFor(const SpeechModelDescriptor &model, SpeechModelInstallState state,
                                  bool unavailable = false);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_modelID;
    Indicator m_indicator;
    bool m_selected;
    QLabel *m_size = nullptr;
    bool m_hovered = false;
};

// The popover under the picker button, 340 points wide: the current mode's models other than the
// Chatterbox family, then (after a divider when both parts show) the Chatterbox family entry with
// its Turbo / Multilingual switch. It reads the window model when it is rebuilt and writes only
// through the model's picker operations; closing it any way clears the model's open flag.
class ModelPickerPopover : public QWidget {
    Q_OBJECT

public:
    explicit ModelPickerPopover(ContentViewModel *model, QWidget *parent = nullptr);

    // Rebuilds the rows from the model's current state.
    void rebuild();
    // Rebuilds only when the models, their install states, the mode or the selection changed,
    // so that an open popover is not redrawn under the pointer for unrelated changes.
    void rebuildIfChanged();
    void showBelow(QWidget *anchor);

    QList<ModelPopoverRow *> rows() const;
    QAbstractButton *familyHeader() const { return m_familyHeader; }
    QAbstractButton *variantButton(ChatterboxVariant variant) const;
    bool hasDivider() const { return m_divider != nullptr; }
    QString familyDescription() const;

    static constexpr int kWidth = 340;

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildFamilySection();
    QString contentKey() const;

    ContentViewModel *m_model;
    QVBoxLayout *m_layout;
    QWidget *m_divider = nullptr;
    QAbstractButton *m_familyHeader = nullptr;
    QAbstractButton *m_turbo = nullptr;
    QAbstractButton *m_multilingual = nullptr;
    QLabel *m_familyDescription = nullptr;
    QString m_builtKey;
};

} // namespace quenla
