/*
 * Shows one recording as a toolbar above a stack of three pages: loading, failed and the
 * recording's content. The HistoryDetailController holds the record and the load state and carries
 * out export, reveal and delete; the widget reads that state back and draws it. Showing the page
 * starts a load and hiding it cancels one, while showRecord redraws everything from the controller
 * after each such change. Leaving the page and generating again are only requested through
 * signals, so the owner of the page must act on them. The static helpers turn a record's text and
 * settings into display strings without touching the widget.
 */
#include "ui/history/HistoryPlayerView.h"

#include "audio/AudioPlayerManager.h"
#include "audio/HistoryService.h"
#include "domain/AudioExportFormat.h"
#include "domain/SpeechLanguage.h"
#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/history/HistoryWidgets.h"
#include "ui/player/FileDialogExportSavePanel.h"
#include "ui/design/Spinner.h"
#include "workspace/SidebarText.h"
#include "workspace/ToastManager.h"
#include "workspace/history/FileRevealer.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

// Gives fixed two-place text, so 0.5 reads "0.50" and neighbouring values line up in form.
QString twoDecimals(float value)
{
    return QString::asprintf("%.2f", double(value));
}

// Lays a small tinted icon and a caption side by side; the trailing stretch keeps both at the left
// edge. The icon's colour is taken from the parent's palette once, when the row is built.
QWidget *cardHeader(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, parent->palette());
    auto *icon = new QLabel(row);
    icon->setPixmap(QuenlaIcons::icon(symbol, secondary).pixmap(12, 12));
    layout->addWidget(icon);
    auto *label = QuenlaDesign::textLabel({}, TextRole::caption, Foreground::secondary, row);
    label->setText(title);
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

// One tile of the details grid: an icon beside a small label with its value beneath. Tiles are
// never updated in place; showRecord deletes them and builds new ones.
QWidget *metadataCell(const HistoryPlayerView::MetadataItem &item, QWidget *parent)
{
    auto *cell = new RoundedPanel(8, RoundedPanel::Look::fill, parent);
    cell->setFillColor(QuenlaDesign::withOpacity(
        QuenlaDesign::foreground(Foreground::primary, parent->palette()), 0.03));
    cell->setObjectName(QStringLiteral("MetadataCell"));
    cell->setMinimumWidth(10);
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(cell);
    icon->setFixedWidth(16);
    icon->setPixmap(
        QuenlaIcons::icon(item.symbol, QuenlaDesign::Colors::voicePrimary()).pixmap(13, 13));
    row->addWidget(icon);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *label = QuenlaDesign::textLabel({}, TextRole::caption2, Foreground::tertiary, cell);
    label->setText(item.label);
    auto *value =
        QuenlaDesign::textLabel({}, TextRole::callout, QFont::Medium, Foreground::primary, cell);
    value->setObjectName(QStringLiteral("MetadataValue"));
    value->setText(item.value);
    value->setMinimumWidth(0);
    // With the Ignored policy and a minimum of 0, the text's own width has no say in the layout. A
    // long model or voice name therefore cannot push its column wider than the other two.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(label);
    column->addWidget(value);
    row->addLayout(column, 1);
    return cell;
}

} // namespace

// The controller is a child of the page and so dies with it, but it gets plain pointers to the
// services and the toast manager, which must outlive the page. No load starts here; that waits for
// showEvent.
HistoryPlayerView::HistoryPlayerView(GenerationRecord record,
                                     AudioPlayerManager &audioPlayerService,
                                     HistoryService &historyService, ToastManager &toasts,
                                     QString backButtonTitle, QWidget *parent)
    : QWidget(parent)
    , m_controller(new HistoryDetailController(
          std::move(record),
          {&historyService, &audioPlayerService, std::make_shared<FileDialogExportSavePanel>(),
           std::make_shared<FreedesktopFileRevealer>(), &toasts},
          this))
    , m_backButtonTitle(std::move(backButtonTitle))
{
    setObjectName(QStringLiteral("HistoryPlayerView"));
    // The page must be able to hold the keyboard focus itself for keyPressEvent to see Escape when
    // no child has it.
    setFocusPolicy(Qt::StrongFocus);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *toolbar = new RoundedPanel(0, RoundedPanel::Look::fill, this);
    QColor material = palette().color(QPalette::Window).lighter(104);
    material.setAlphaF(0.9);
    toolbar->setFillColor(material);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(20, 12, 20, 12);
    QToolButton *back = historyBackButton(m_backButtonTitle, toolbar);
    connect(back, &QToolButton::clicked, this, &HistoryPlayerView::closeRequested);
    bar->addWidget(back);
    bar->addStretch(1);
    m_date = QuenlaDesign::textLabel({}, TextRole::subheadline, Foreground::secondary, toolbar);
    m_date->setObjectName(QStringLiteral("RecordingRelativeDate"));
    bar->addWidget(m_date);
    bar->addStretch(1);
    // Fixed room at the right, opposite the back button, so that the two equal stretches leave the
    // date nearer the middle of the bar.
    bar->addSpacing(80);
    page->addWidget(toolbar);

    // The order in which pages are added matters: loading is 0, failed is 1 and the scrolled
    // content is 2, and showRecord selects the last one by that number.
    m_body = new QStackedWidget(this);
    m_loadingView = new QWidget(m_body);
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->setSpacing(16);
    loading->addStretch(1);
    loading->addWidget(new Spinner(24, m_loadingView, Spinner::Look::arc), 0, Qt::AlignHCenter);
    auto *loadingText =
        QuenlaDesign::textLabel({}, TextRole::subheadline, Foreground::secondary, m_loadingView);
    loadingText->setText(QStringLiteral("Loading..."));
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_body->addWidget(m_loadingView);

    m_errorView = new QWidget(m_body);
    auto *failed = new QVBoxLayout(m_errorView);
    failed->setSpacing(16);
    failed->addStretch(1);
    auto *warning = new QLabel(m_errorView);
    warning->setPixmap(QuenlaIcons::icon(QStringLiteral("exclamationmark.triangle"),
                                         QColor(QStringLiteral("#FF9500")))
                           .pixmap(40, 40));
    failed->addWidget(warning, 0, Qt::AlignHCenter);
    auto *headline =
        QuenlaDesign::textLabel({}, TextRole::headline, Foreground::primary, m_errorView);
    headline->setText(QStringLiteral("Failed to load audio"));
    failed->addWidget(headline, 0, Qt::AlignHCenter);
    m_errorMessage =
        QuenlaDesign::textLabel({}, TextRole::caption, Foreground::secondary, m_errorView);
    m_errorMessage->setObjectName(QStringLiteral("LoadErrorMessage"));
    m_errorMessage->setAlignment(Qt::AlignCenter);
    m_errorMessage->setWordWrap(true);
    failed->addWidget(m_errorMessage);
    auto *goBack = new QuenlaButton(QStringLiteral("Go Back"),
                                    QuenlaButtonStyle::Variant::secondary, m_errorView);
    connect(goBack, &QPushButton::clicked, this, &HistoryPlayerView::closeRequested);
    failed->addWidget(goBack, 0, Qt::AlignHCenter);
    failed->addStretch(1);
    m_body->addWidget(m_errorView);

    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // buildContent returns a widget without a parent; the scroll area takes ownership of it in
    // setWidget. m_content must be set before showRecord runs, because the metadata tiles are
    // created as its children and read its palette.
    m_content = buildContent();
    scroll->setWidget(m_content);
    m_body->addWidget(scroll);
    page->addWidget(m_body, 1);

    // A load can end long after it was started, so the change signal is what moves the page from
    // loading to failed or shown. The direct call after it fills the labels and picks a first
    // page.
    connect(m_controller, &HistoryDetailController::isLoadingChanged, this,
            &HistoryPlayerView::showRecord);
    showRecord();
}

HistoryPlayerView::~HistoryPlayerView() = default;

// Builds the text card, the details card and the action row once. Labels and grid stay empty here
// and are filled by showRecord, so a change of record needs no new widgets apart from the tiles.
QWidget *HistoryPlayerView::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("RecordingContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto *textCard = new RoundedPanel(12, RoundedPanel::Look::card, content);
    auto *textColumn = new QVBoxLayout(textCard);
    textColumn->setContentsMargins(20, 20, 20, 20);
    textColumn->setSpacing(8);
    textColumn->addWidget(
        cardHeader(QStringLiteral("text.quote"), QStringLiteral("Text"), textCard));
    m_text = new QLabel(textCard);
    m_text->setObjectName(QStringLiteral("RecordingText"));
    // The label is given HTML from highlightedHtml, which escapes the recording's own text first.
    // Raw text must not be set here, or characters such as "<" would be read as markup.
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(QuenlaDesign::font(TextRole::title3));
    textColumn->addWidget(m_text);
    column->addWidget(textCard);

    auto *detailsCard = new RoundedPanel(12, RoundedPanel::Look::card, content);
    auto *detailsColumn = new QVBoxLayout(detailsCard);
    detailsColumn->setContentsMargins(20, 20, 20, 20);
    detailsColumn->setSpacing(12);
    detailsColumn->addWidget(
        cardHeader(QStringLiteral("info.circle"), QStringLiteral("Details"), detailsCard));
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    // Equal stretch gives three columns of the same share even when the last row is only partly
    // filled.
    for (int i = 0; i < 3; ++i)
        m_grid->setColumnStretch(i, 1);
    detailsColumn->addLayout(m_grid);
    m_omitted = new QLabel(detailsCard);
    m_omitted->setObjectName(QStringLiteral("RecordingOmittedSentences"));
    // Unlike the main text, this string is set without escaping, so the label must not interpret
    // it as rich text.
    m_omitted->setTextFormat(Qt::PlainText);
    m_omitted->setWordWrap(true);
    m_omitted->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette warning = m_omitted->palette();
    warning.setColor(QPalette::WindowText, QuenlaDesign::Colors::error());
    m_omitted->setPalette(warning);
    detailsColumn->addWidget(m_omitted);
    column->addWidget(detailsCard);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    // Creates a button and appends it to the row, so the order of the calls is the order on
    // screen. The lambda captures locals by reference and must not be kept beyond this function.
    auto addAction = [&](const QString &title, const QString &symbol, const QColor &color) {
        auto *button = new QuenlaButton(title, QuenlaButtonStyle::Variant::secondary, content);
        button->setIcon(QuenlaIcons::icon(symbol, color));
        button->setIconSize(QSize(14, 14));
        actions->addWidget(button);
        return button;
    };
    const QColor primary = QuenlaDesign::foreground(Foreground::primary, palette());
    QuenlaButton *edit =
        addAction(QStringLiteral("Open in Editor"), QStringLiteral("pencil"), primary);
    QuenlaButton *regenerate =
        addAction(QStringLiteral("Regenerate"), QStringLiteral("arrow.clockwise"), primary);
    QuenlaButton *exportButton =
        addAction(QStringLiteral("Export Audio"), QStringLiteral("square.and.arrow.up"), primary);
    QuenlaButton *reveal =
        addAction(QStringLiteral("Show in file manager"), QStringLiteral("folder"), primary);
    actions->addStretch(1);
    const QColor red = QuenlaDesign::Colors::error();
    QuenlaButton *remove = addAction(QStringLiteral("Delete"), QStringLiteral("trash"), red);
    QPalette redText = remove->palette();
    redText.setColor(QPalette::ButtonText, red);
    remove->setPalette(redText);
    column->addLayout(actions);
    column->addStretch(1);

    // Both buttons emit the same signal. The record is read at the moment of the click, so after
    // setRecord they send the new recording and not the one the page was built with.
    for (QuenlaButton *button : {edit, regenerate})
        connect(button, &QPushButton::clicked, this,
                [this] { emit regenerateRequested(m_controller->record()); });
    connect(exportButton, &QPushButton::clicked, this, &HistoryPlayerView::exportAudio);
    connect(reveal, &QPushButton::clicked, this, &HistoryPlayerView::revealInFileManager);
    connect(remove, &QPushButton::clicked, this, &HistoryPlayerView::requestDelete);
    return content;
}

// Redraws the whole page from the controller's current state. It can be called at any time and any
// number of times, since it replaces what the previous call put there.
void HistoryPlayerView::showRecord()
{
    const GenerationRecord &record = m_controller->record();
    m_date->setText(SidebarText::relativeTime(record.createdAt, QDateTime::currentDateTimeUtc()));
    m_text->setText(highlightedHtml(record.text));
    // takeAt hands over the layout item only. The tile is a child of m_content and would stay on
    // screen, so it is deleted separately and before its item.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<MetadataItem> items = metadataItems(record);
    // Fills row by row, three to a row: the item at index 7 goes to row 2, column 1, both counted
    // from 0.
    for (size_t i = 0; i < items.size(); ++i)
        m_grid->addWidget(metadataCell(items[i], m_content), int(i / 3), int(i % 3));
    m_omitted->setText(omittedSentencesText(record.omittedSentences));
    m_omitted->setAccessibleName(m_omitted->text());
    m_omitted->setVisible(!record.omittedSentences.empty());
    // Loading is tested first, so an error still held while a load runs does not show. shownState
    // makes its tests in the same order and has to stay in step with this.
    if (isLoading())
        m_body->setCurrentWidget(m_loadingView);
    else if (loadError())
        m_body->setCurrentWidget(m_errorView);
    else
        m_body->setCurrentIndex(2);
    // Without an error the label is emptied, so an old message cannot reappear with a later
    // failure.
    m_errorMessage->setText(loadError().value_or(QString()));
}

QString HistoryPlayerView::shownState() const
{
    if (isLoading())
        return QStringLiteral("loading");
    return loadError() ? QStringLiteral("failed") : QStringLiteral("shown");
}

void HistoryPlayerView::setRecord(GenerationRecord record)
{
    // The ids must be compared before the next line, which moves the new record away and replaces
    // the old one in the controller.
    const bool other = record.id != m_controller->record().id;
    m_controller->setRecord(std::move(record));
    // A hidden page does not load now, because showEvent will do so when it appears. For the same
    // id the new record data is still stored and drawn, but without a load.
    if (other && isVisible())
        m_controller->load();
    showRecord();
}

void HistoryPlayerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Those must not load the recording again; only a show made by the program does.
    if (!event->spontaneous()) {
        m_controller->load();
        // Draws whatever state load() left behind, without relying on a change signal having been
        // sent.
        showRecord();
    }
}

void HistoryPlayerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The counterpart of showEvent: minimising the window lets a load go on, while leaving the
    // page cancels it.
    if (!event->spontaneous())
        m_controller->cancelLoad();
}

void HistoryPlayerView::exportAudio()
{
    m_controller->exportAudio();
}

void HistoryPlayerView::revealInFileManager()
{
    m_controller->reveal();
}

// Only puts the question. The deletion happens in the buttonClicked handler, and only for the
// destructive button; any other button leaves the recording and the page as they are.
void HistoryPlayerView::requestDelete()
{
    auto *alert = new QuenlaAlert(QStringLiteral("Delete Recording"),
                                  QStringLiteral("This will permanently delete this recording "
                                                 "from history."),
                                  this);
    alert->setObjectName(QStringLiteral("DeleteRecordingAlert"));
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    QPushButton *remove =
        alert->addButton(QStringLiteral("Delete"), QuenlaAlert::Role::destructive);
    connect(alert, &QuenlaAlert::buttonClicked, this, [this, remove](QAbstractButton *button) {
        if (button != remove)
            return;
        // The deletion is started first, since the receiver of closeRequested may dispose of this
        // page and its controller.
        m_controller->deleteRecording();
        emit closeRequested();
    });
    alert->ask({});
}

void HistoryPlayerView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event keeps Escape from travelling on to the parent widgets, which could
        // otherwise act on it too. Other keys take the normal QWidget route.
        event->accept();
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Scans from left to right and loses nothing: the runs joined together give the text again,
// brackets included. "Hi [laugh] there" has its brackets at 3 and 9, giving "Hi ", the tag
// "[laugh]" and, from 10 on, " there". Empty text gives no runs.
std::vector<HistoryPlayerView::TextRun> HistoryPlayerView::highlightRuns(const QString &text)
{
    std::vector<TextRun> runs;
    qsizetype cursor = 0;
    while (cursor < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), cursor);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open);
        // With no "[" left, or one that is never closed, the whole rest is one plain run. An inner
        // "[" does not start a new tag: "[a [b]" is a single tag.
        if (close < 0) {
            runs.push_back({text.mid(cursor), false});
            break;
        }
        // Skips the empty plain run that would arise when a tag opens the text or directly follows
        // another tag.
        if (open > cursor)
            runs.push_back({text.mid(cursor, open - cursor), false});
        runs.push_back({text.mid(open, close - open + 1), true});
        cursor = close + 1;
    }
    return runs;
}

QString HistoryPlayerView::highlightedHtml(const QString &text)
{
    QString html = QStringLiteral("<div style=\"line-height: 130%;\">");
    for (const TextRun &run : highlightRuns(text)) {
        // Escaping has to precede the newline replacement, or the inserted "<br/>" would itself be
        // escaped and appear as text.
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        // Passing colour and text in one arg() call fills both places at once, so a "%1" or "%2"
        // inside the tag text is left untouched.
        if (run.isTag)
            html += QStringLiteral("<span style=\"color: %1; font-family: monospace;\">%2</span>")
                        .arg(Color::hex(u"8B5CF6").name(), escaped);
        else
            html += escaped;
    }
    return html + QStringLiteral("</div>");
}

QString HistoryPlayerView::formatSpeed(float value)
{
    // Infinity equals its own floor, so it is kept out by isfinite before the cast to an integer,
    // which is undefined for it. Whole values drop the decimals: 2.0 gives "2x".
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(qint64(value)) + QLatin1Char('x');
    char text[32];
    // Two significant digits, not two decimals: 0.75 stays "0.75x", but 1.26 becomes "1.3x".
    std::snprintf(text, sizeof text, "%.2gx", double(value));
    return QString::fromLatin1(text);
}

// Lists six items for any record, then adds those settings of the stored request that differ from
// their neutral value. The order of the list is the order of the tiles in the grid.
std::vector<HistoryPlayerView::MetadataItem>
HistoryPlayerView::metadataItems(const GenerationRecord &record)
{
    const QLocale locale;
    const QDateTime local = record.createdAt.toLocalTime();
    // Medium date and short time: hours and minutes, whatever the locale's short form adds.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    const QString date = locale.toString(local.date(), QStringLiteral("d MMM yyyy")) +
                         QStringLiteral(", ") + locale.toString(local.time(), timeFormat);
    std::vector<MetadataItem> items = {
        {QStringLiteral("Model"), QStringLiteral("cpu"), record.modelName},
        {QStringLiteral("Voice"), QStringLiteral("person.wave.2"), record.voiceLabel},
        {QStringLiteral("Duration"), QStringLiteral("clock"), record.formattedDuration()},
        {QStringLiteral("Generated In"), QStringLiteral("bolt"),
         QString::asprintf("%.1fs", record.generationTimeSeconds)},
        {QStringLiteral("Sample Rate"), QStringLiteral("waveform"),
         QString::number(record.sampleRate / 1000) + QStringLiteral(" kHz")},
        {QStringLiteral("Date"), QStringLiteral("calendar"), date},
    };
    // A record without its request has no settings to compare, so the basic six are the full list.
    if (!record.request)
        return items;
    // A default-constructed VoiceSettings supplies the values that count as unchanged, so a new
    // default there also changes which tiles appear. Speed, fade-out and seed are compared with
    // fixed values instead.
    const VoiceSettings defaults;
    const VoiceSettings &settings = record.request->voiceSettings;
    if (settings.pacing != 1.0f)
        items.push_back({QStringLiteral("Speed"),
                         QStringLiteral("gauge.with.dots.needle.33percent"),
                         formatSpeed(settings.pacing)});
    if (record.request->language)
        items.push_back({QStringLiteral("Language"), QStringLiteral("globe"),
                         displayName(*record.request->language)});
    // The value is shown as a percentage without decimals, so 0.75 reads "75%".
    if (settings.emotionEnergy != defaults.emotionEnergy)
        items.push_back({QStringLiteral("Emotion"), QStringLiteral("theatermasks"),
                         QString::asprintf("%.0f%%", double(settings.emotionEnergy) * 100)});
    if (settings.fadeOutLength > 0)
        items.push_back({QStringLiteral("Fade Out"), QStringLiteral("speaker.wave.2"),
                         QString::asprintf("%.1fs", double(settings.fadeOutLength))});
    if (settings.chatterboxExaggeration != defaults.chatterboxExaggeration)
        items.push_back({QStringLiteral("Exaggeration"), QStringLiteral("theatermasks"),
                         twoDecimals(settings.chatterboxExaggeration)});
    if (settings.chatterboxCFGWeight != defaults.chatterboxCFGWeight)
        items.push_back({QStringLiteral("CFG Weight"), QStringLiteral("slider.horizontal.3"),
                         twoDecimals(settings.chatterboxCFGWeight)});
    if (settings.chatterboxTemperature != defaults.chatterboxTemperature)
        items.push_back({QStringLiteral("Temperature"), QStringLiteral("thermometer.medium"),
                         twoDecimals(settings.chatterboxTemperature)});
    // A seed of 0 gets no tile.
    if (settings.chatterboxSeed != 0)
        items.push_back({QStringLiteral("Seed"), QStringLiteral("dice"),
                         QString::number(settings.chatterboxSeed)});
    return items;
}

} // namespace quenla
