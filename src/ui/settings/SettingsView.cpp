#include "ui/settings/SettingsView.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/PaintBands.h"
#include "ui/design/PanelActivation.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/settings/AutomationPane.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/ModelsPane.h"
#include "ui/settings/StoragePane.h"
#include "ui/settings/UpdatesPane.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace quenla {

using namespace QuenlaDesign;

namespace {

const QColor &orange()
{
    static const QColor color(255, 149, 0);
    return color;
}

// The banner's rounded orange tint.
class BannerFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(orange(), 0.1));
        PaintBands::drawRoundedRect(painter, QRectF(rect()), 10);
    }
};

// The page's vertical scroll bar: a thin rounded handle over no groove, as the platform's settings
// panes show it. The handle sits where the style places it, so a press and a drag work as in any
// scroll bar; the drawing is one small shape in place of the style's groove, arrows and gradients.
class ThinScrollBar : public QScrollBar {
public:
    explicit ThinScrollBar(QWidget *parent)
        : QScrollBar(Qt::Vertical, parent)
    {
    }
    QSize sizeHint() const override { return {kWidth, QScrollBar::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (maximum() <= minimum())
            return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette().color(QPalette::WindowText),
                                     isSliderDown() || underMouse() ? 0.45 : 0.3));
        const QRectF shape = QRectF(handle).adjusted(2.5, 2, -2.5, -2);
        // In bands: a long handle is taller than the raster engine keeps on this thread.
        PaintBands::drawRoundedRect(painter, shape, shape.width() / 2);
    }

private:
    static constexpr int kWidth = 11;
};

// Fills its background with a palette role (the sidebar's control background, the window's).
class FilledWidget : public QWidget {
public:
    FilledWidget(QPalette::ColorRole role, QWidget *parent)
        : QWidget(parent)
        , m_role(role)
    {
        // It covers all of itself in one colour, so nothing beneath it is painted first: not the
        // window's background, and not the fill a scroll area gives the page it holds.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // In bands, as one tall fill would go to the raster engine's threads.
        QPainter painter(this);
        PaintBands::fillRect(painter, rect(), palette().color(m_role));
    }

private:
    QPalette::ColorRole m_role;
};

} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsTab tab, QWidget *parent)
    : QAbstractButton(parent)
    , m_tab(tab)
{
    setCheckable(true);
    setText(title(tab));
    setAccessibleName(title(tab));
    setFont(systemFont(13.5));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsSidebarRow::sizeHint() const
{
    const int height = std::max(fontMetrics().height(), 18) + 2 * kVerticalPadding;
    return {kHorizontalPadding * 2 + 22 + 10 + fontMetrics().horizontalAdvance(text()), height};
}

void SettingsSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text =
        foreground(isChecked() ? Foreground::primary : Foreground::secondary, palette());
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(foreground(Foreground::primary, palette()), 0.08));
        painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(palette().color(QPalette::Highlight), 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius,
                                kCornerRadius);
    }
    const QRect content = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                                          -kVerticalPadding);
    const QRect iconFrame(content.left(), content.top(), 22, content.height());
    const QPixmap &icon = iconFor(text);
    const QSize iconSize = icon.deviceIndependentSize().toSize();
    painter.drawPixmap(QRect(QPoint(iconFrame.center().x() - iconSize.width() / 2 + 1,
                                    iconFrame.center().y() - iconSize.height() / 2 + 1),
                             iconSize),
                       icon);
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(content.adjusted(22 + 10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     this->text());
}

const QPixmap &SettingsSidebarRow::iconFor(const QColor &color)
{
    if (m_icon.isNull() || color != m_iconColor || devicePixelRatioF() != m_iconScale) {
        m_icon = QuenlaIcons::pixmap(symbol(), color, 14, devicePixelRatioF());
        m_iconColor = color;
        m_iconScale = devicePixelRatioF();
    }
    return m_icon;
}

SettingsView::SettingsView(SettingsViewModel::Collaborators collaborators, Options options,
                           QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("SettingsView"));
    if (!collaborators.folderPanel)
        collaborators.folderPanel = std::make_shared<FileDialogFolderPanel>(this);
    if (!m_options.openURL)
        m_options.openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    m_model = new SettingsViewModel(std::move(collaborators), this);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_sidebar = new FilledWidget(QPalette::Base, this);
    m_sidebar->setObjectName(QStringLiteral("SettingsSidebar"));
    m_sidebar->setFixedWidth(kSidebarWidth);
    QVBoxLayout *rows = vStack(m_sidebar, 2, QMargins(10, 10, 10, 0));
    for (SettingsTab tab : allCases<SettingsTab>()) {
        auto *row = new SettingsSidebarRow(tab, m_sidebar);
        rows->addWidget(row);
        m_rows[tab] = row;
        connect(row, &QAbstractButton::clicked, this, [this, tab] {
            m_model->setSelectedTab(tab);
            // A click on the selected row leaves it selected.
            m_rows[tab]->setChecked(m_model->selectedTab() == tab);
        });
    }
    rows->addStretch(1);
    root->addWidget(m_sidebar);
    root->addWidget(divider(this, Qt::Vertical));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBar(new ThinScrollBar(m_scroll));
    // The page is no stop of its own: Tab goes from the sidebar straight to the pane's first
    // control, and the page scrolls to whichever control takes the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto *page = new FilledWidget(QPalette::Window, m_scroll);
    QHBoxLayout *pageRow = hStack(page, 0);
    m_column = new QWidget(page);
    m_column->setObjectName(QStringLiteral("SettingsColumn"));
    m_column->setMaximumWidth(kColumnMaximumWidth);
    QVBoxLayout *column = vStack(
        m_column, 24, QMargins(kColumnPadding, kColumnPadding, kColumnPadding, kColumnPadding));
    m_title = textLabel({}, TextRole::title2, QFont::DemiBold, Foreground::primary, m_column);
    // A screen reader reads the pane's title as it is shown.
    column->addWidget(m_title);

    m_banner = new BannerFrame(m_column);
    m_banner->setObjectName(QStringLiteral("SettingsStoreBanner"));
    QHBoxLayout *bannerRow = hStack(m_banner, 8, QMargins(12, 12, 12, 12));
    auto *warning = new QLabel(m_banner);
    warning->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                           orange(), 14, devicePixelRatioF()));
    bannerRow->addWidget(warning, 0, Qt::AlignTop);
    m_bannerText = textLabel({}, TextRole::callout, m_banner);
    setTextColor(m_bannerText, orange());
    m_bannerText->setWordWrap(true);
    bannerRow->addWidget(m_bannerText, 1);
    column->addWidget(m_banner);

    m_paneHost = vStack(nullptr, 0);
    column->addLayout(m_paneHost);
    column->addStretch(1);
    pageRow->addWidget(m_column, 1);
    pageRow->addStretch(0);
    m_scroll->setWidget(page);
    root->addWidget(m_scroll, 1);

    connect(m_model, &SettingsViewModel::selectedTabChanged, this, &SettingsView::showPane);
    connect(m_model, &SettingsViewModel::storeErrorChanged, this, &SettingsView::refreshBanner);
    connect(m_model, &SettingsViewModel::errorMessageChanged, this, &SettingsView::refreshAlert);
    showPane();
    refreshBanner();
}

SettingsView::~SettingsView()
{
    // The panes go before the model they draw.
    delete m_pane;
    m_pane = nullptr;
}

SettingsSidebarRow *SettingsView::sidebarRow(SettingsTab tab) const
{
    const auto found = m_rows.find(tab);
    return found == m_rows.end() ? nullptr : found->second;
}

QWidget *SettingsView::makePane(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralPane(*m_model, m_column);
    case SettingsTab::models:
        return new ModelsPane(*m_model, m_column);
    case SettingsTab::automation:
        return new AutomationPane(*m_model, m_options.openURL, m_column);
    case SettingsTab::storage:
        return new StoragePane(*m_model, m_column);
    case SettingsTab::updates:
        return new UpdatesPane(*m_model, m_column);
    }
    return new QWidget(m_column);
}

void SettingsView::showPane()
{
    const SettingsTab tab = m_model->selectedTab();
    for (const auto &[rowTab, row] : m_rows)
        row->setChecked(rowTab == tab);
    m_title->setText(title(tab));
    // One pane at a time: the one of the tab left goes, and the new one starts afresh.
    if (m_pane) {
        m_pane->hide();
        m_pane->deleteLater();
    }
    m_pane = makePane(tab);
    m_paneHost->addWidget(m_pane);
    // A pane made before the view is on screen shows with it, laid out once at its real width;
    // shown now, it would be laid out first at a size it never has.
    if (isVisible())
        m_pane->show();
    m_scroll->verticalScrollBar()->setValue(0);
}

void SettingsView::refreshBanner()
{
    const std::optional<QString> problem = m_model->storeErrorMessage();
    m_bannerText->setText(problem.value_or(QString()));
    m_banner->setVisible(problem.has_value());
}

void SettingsView::refreshAlert()
{
    if (!m_model->errorMessage()) {
        if (m_alert)
            m_alert->reject();
        return;
    }
    if (m_alert) {
        m_alert->setMessage(m_model->alertMessage());
        return;
    }
    m_alert = new QuenlaAlert(SettingsViewModel::alertTitle(), m_model->alertMessage(), this);
    m_alert->addButton(QStringLiteral("OK"), QuenlaAlert::Role::confirm);
    QPointer<SettingsView> self(this);
    // "OK" and every other way of closing it clear the failure.
    m_alert->ask([self](QAbstractButton *) {
        if (!self)
            return;
        self->m_alert = nullptr;
        self->m_model->dismissError();
    });
}

FileDialogFolderPanel::FileDialogFolderPanel(QWidget *window)
    : m_window(window)
{
}

void FileDialogFolderPanel::chooseFolder(std::function<void(Choice)> answer)
{
    auto *dialog = new QFileDialog(m_window ? m_window->window() : nullptr);
    dialog->setObjectName(QString::fromLatin1(kDialogObjectName));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (m_window)
        dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A folder's path typed and taken with Return would leave the window unheard by a screen
    // reader, and deaf to the keyboard.
    QuenlaDesign::restoreActivationAfter(*dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        Choice choice;
        choice.accepted = result == QDialog::Accepted;
        const QList<QUrl> chosen = dialog->selectedUrls();
        if (choice.accepted && !chosen.isEmpty())
            choice.folder = chosen.first();
        answer(choice);
    });
    dialog->open();
}

} // namespace quenla
