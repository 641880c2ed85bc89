/*
 * Shows one speech model's install state as a card: what it is, how far an install has come, and
 * whether memory suffices. The constructor builds every part once, and show() then fills them and
 * switches their visibility, so one banner can serve changing models and states. An install with
 * progress appears either as a measured bar or as a spinner with a phase text, never both. The
 * install button hands the model from the latest show() call to onInstall.
 */
#include "ui/composer/InstallBanner.h"

#include "ui/design/Spinner.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

namespace {

// Hands the label back through the out parameter so that the caller can change its text later; the
// pointer must not be null. The spinner is a child of the returned row, which is how the capsule
// finds it to recolour it.
QWidget *spinnerRow(const QString &text, QLabel **label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *spinner = new Spinner(12, row, Spinner::Look::steppedSpokes);
    spinner->setObjectName(QStringLiteral("spinner"));
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    *label = QuenlaDesign::pointTextLabel(text, 8.5, QFont::Normal, Foreground::secondary, row);
    layout->addWidget(*label, 1);
    return row;
}

} // namespace

InstallBanner::InstallBanner(QWidget *parent)
    : CardFrame(12, parent)
{
    setObjectName(QStringLiteral("installBanner"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(symbolLabel(QStringLiteral("arrow.down.circle"), accent(this), 18, this), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = QuenlaDesign::pointTextLabel(QString(), 10, QFont::Medium, Foreground::primary, this);
    m_title->setObjectName(QStringLiteral("installTitle"));
    texts->addWidget(m_title);
    m_subtitle =
        QuenlaDesign::pointTextLabel(QString(), 8.5, QFont::Normal, Foreground::secondary, this);
    texts->addWidget(m_subtitle);
    m_unavailableReason =
        QuenlaDesign::pointTextLabel(QString(), 8.5, QFont::Normal, Foreground::tertiary, this);
    m_unavailableReason->setObjectName(QStringLiteral("installUnavailableReason"));
    m_unavailableReason->setWordWrap(true);
    QuenlaDesign::selectableByMouse(m_unavailableReason);
    texts->addWidget(m_unavailableReason);

    // The phase, percentage, bar and detail share one container, so a single setVisible() switches
    // the whole measured display.
    m_measured = new QWidget(this);
    auto *measured = new QVBoxLayout(m_measured);
    measured->setContentsMargins(0, 0, 0, 0);
    measured->setSpacing(6);
    auto *phaseRow = new QHBoxLayout;
    phaseRow->setSpacing(12);
    m_phase = QuenlaDesign::pointTextLabel(QString(), 8.5, QFont::Normal, Foreground::secondary,
                                           m_measured);
    m_percent = QuenlaDesign::pointTextLabel(QString(), 8.5, QFont::DemiBold, Foreground::secondary,
                                             m_measured);
    m_phase->setObjectName(QStringLiteral("installPhase"));
    m_percent->setObjectName(QStringLiteral("installPercent"));
    phaseRow->addWidget(m_phase);
    phaseRow->addStretch(1);
    phaseRow->addWidget(m_percent);
    measured->addLayout(phaseRow);
    m_bar = new QProgressBar(m_measured);
    // The bar counts in thousandths, so it moves in steps of a tenth of a percent.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setObjectName(QStringLiteral("installProgress"));
    measured->addWidget(m_bar);
    m_detail =
        QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::tertiary, m_measured);
    m_detail->setObjectName(QStringLiteral("installDetail"));
    measured->addWidget(m_detail);
    texts->addWidget(m_measured);

    m_waiting = spinnerRow(QString(), &m_waitingText, this);
    m_waiting->setObjectName(QStringLiteral("installWaiting"));
    m_waitingText->setObjectName(QStringLiteral("installWaitingText"));
    m_waitingText->setWordWrap(true);
    texts->addWidget(m_waiting);
    row->addLayout(texts, 1);

    m_capsule = new QWidget(this);
    m_capsule->setObjectName(QStringLiteral("installCapsule"));
    // The rule is bound to the object name so that the tinted background and the round corners
    // stay on the capsule and are not inherited by the label and spinner inside it.
    m_capsule->setStyleSheet(
        QStringLiteral("#installCapsule { background: rgba(%1,%2,%3,0.14); border-radius: 14px; }")
            .arg(accent(this).red())
            .arg(accent(this).green())
            .arg(accent(this).blue()));
    auto *capsule = new QHBoxLayout(m_capsule);
    capsule->setContentsMargins(12, 8, 12, 8);
    QWidget *capsuleRow = spinnerRow(QString(), &m_capsuleText, m_capsule);
    QuenlaDesign::setTextColor(m_capsuleText, accent(this));
    // The capsule's spinner and text both take the accent colour, unlike the waiting row, which
    // keeps the look that spinnerRow() gives it.
    capsuleRow->findChild<Spinner *>()->setColor(accent(this));
    m_capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont semibold = m_capsuleText->font();
    semibold.setWeight(QFont::DemiBold);
    m_capsuleText->setFont(semibold);
    capsule->addWidget(capsuleRow);
    row->addWidget(m_capsule, 0, Qt::AlignVCenter);

    m_install =
        prominentButton(QStringLiteral("Install"), QStringLiteral("arrow.down.circle"), this);
    m_install->setObjectName(QStringLiteral("installButton"));
    // The callback is looked up at the click, so it can be set after construction, and an empty
    // one makes the click do nothing.
    connect(m_install, &QPushButton::clicked, this, [this] {
        if (onInstall)
            onInstall(m_model);
    });
    row->addWidget(m_install, 0, Qt::AlignVCenter);
    outer->addLayout(row);

    m_memoryRow = new QWidget(this);
    auto *memory = new QHBoxLayout(m_memoryRow);
    // The gap above the warning is a margin of this row, as the outer layout has no spacing. It
    // disappears together with the row when there is no warning.
    memory->setContentsMargins(0, 8, 0, 0);
    memory->setSpacing(8);
    m_memoryIcon = new QLabel(m_memoryRow);
    m_memoryIcon->setFixedSize(12, 12);
    memory->addWidget(m_memoryIcon, 0, Qt::AlignTop);
    m_memoryText = QuenlaDesign::pointTextLabel(QString(), 8.5, QFont::Normal,
                                                Foreground::secondary, m_memoryRow);
    m_memoryText->setWordWrap(true);
    memory->addWidget(m_memoryText, 1);
    outer->addWidget(m_memoryRow);
}

// Rebuilds the whole state from its arguments, and no visibility carries over from the call
// before. An install without progress keeps the size line and shows the capsule; with progress,
// the bar or the waiting row takes the place of the size line.
void InstallBanner::show(const SpeechModelDescriptor &model, ContentViewWorkspaceMode mode,
                         SpeechModelInstallState state, const std::optional<Progress> &progress,
                         bool prefersLowMemoryVariant, int systemMemoryGB,
                         const std::optional<QString> &unavailableReason)
{
    using namespace ComposerRules;
    // Kept for the install button, so that a click installs the model the banner describes at that
    // moment.
    m_model = model;
    m_title->setText(installBannerTitle(mode, state, model.displayName));

    const bool installing = state == SpeechModelInstallState::installing;
    // Both flags below require progress to hold a value, so the branches that depend on them can
    // read it without another check.
    const bool measured = installing && progress &&
                          ComposerRules::showsMeasuredProgress(progress->status, progress->percent,
                                                               progress->totalBytes);
    const bool waiting = installing && progress && !measured;
    m_measured->setVisible(measured);
    m_waiting->setVisible(waiting);
    // A model this installation cannot install is no download: the line says so, and why.
    const std::optional<QString> size =
        unavailableReason ? std::optional(QString::fromLatin1(kNotAvailableInThisBuild))
                          : downloadSizeText(model, prefersLowMemoryVariant);
    // The size line gives way once progress is known. It is also hidden when there is no size text
    // to show.
    m_subtitle->setVisible(!(installing && progress) && size.has_value());
    m_subtitle->setText(size.value_or(QString()));
    m_unavailableReason->setVisible(unavailableReason.has_value());
    m_unavailableReason->setText(unavailableReason.value_or(QString()));
    if (measured) {
        // The percentage and the detail are optional even in a measured install; each label is
        // hidden when its text is absent, so no empty line remains.
        m_phase->setText(progress->phaseDescription);
        m_percent->setText(progress->formattedPercent.value_or(QString()));
        m_percent->setVisible(progress->formattedPercent.has_value());
        // The fraction is scaled to the bar's range of 1000 and rounded: 0.4567 becomes 457.
        m_bar->setValue(static_cast<int>(
            std::lround(installProgressFraction(progress->downloadedBytes, progress->totalBytes,
                                                progress->percent) *
                        1000)));
        m_detail->setText(progress->detailLine.value_or(QString()));
        m_detail->setVisible(progress->detailLine.has_value());
    }
    if (waiting)
        m_waitingText->setText(progress->phaseDescription);

    // The capsule and the install button exclude each other, so a second install cannot be started
    // from here while one runs or while the model is being removed.
    const bool busy = installing || state == SpeechModelInstallState::removing;
    m_capsule->setVisible(busy);
    // Any state other than installing gets "Removing", which is seen only in the removing state
    // because the capsule is hidden otherwise.
    m_capsuleText->setText(installing ? QStringLiteral("Installing") : QStringLiteral("Removing"));
    m_install->setVisible(!busy);
    // Two things can disable the button: a reason why the model is unavailable, or the check of
    // its features against the system's memory. Only the first is explained in the tooltip and the
    // accessible description.
    m_install->setEnabled(!unavailableReason &&
                          installButtonEnabled(model.features, systemMemoryGB));
    m_install->setToolTip(unavailableReason.value_or(QString()));
    m_install->setAccessibleDescription(unavailableReason.value_or(QString()));

    const std::optional<MemoryWarning> warning =
        modelMemoryWarning(model.features, systemMemoryGB, prefersLowMemoryVariant);
    m_memoryRow->setVisible(warning.has_value());
    if (warning) {
        // Green stays for any level not named below. The icon and the message take the same
        // colour.
        QColor color = green();
        if (warning->level == MemoryWarning::Level::caution)
            color = QColor(0xEA, 0xB3, 0x08);
        else if (warning->level == MemoryWarning::Level::slow)
            color = orange();
        else if (warning->level == MemoryWarning::Level::insufficient)
            color = QuenlaDesign::Colors::error();
        // The icon is drawn for the pixel ratio the banner has during this call, so that it stays
        // sharp on a high-density screen.
        m_memoryIcon->setPixmap(
            QuenlaIcons::pixmap(warning->symbol, color, 12, devicePixelRatioF()));
        m_memoryText->setText(warning->message);
        QuenlaDesign::setTextColor(m_memoryText, color);
    }
}

QString InstallBanner::title() const
{
    return m_title->text();
}

// Asks isHidden() and not isVisible(), since a part that was switched on still counts as not
// visible while the banner itself is not on screen.
bool InstallBanner::showsMeasuredProgress() const
{
    return !m_measured->isHidden();
}

// In thousandths, 0 to 1000 once set. The bar keeps its last value after the measured part is
// hidden, so this has meaning only while showsMeasuredProgress() is true.
int InstallBanner::progressValue() const
{
    return m_bar->value();
}

} // namespace quenla
