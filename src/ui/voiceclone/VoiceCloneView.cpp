#include "ui/voiceclone/VoiceCloneView.h"

#include "audio/BackgroundTask.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "audio/PlaybackEngine.h"
#include "domain/SpeechHardware.h"
#include "foundation/AudioFocus.h"
#include "foundation/Text.h"
#include "reporting/AnalyticsService.h"
#include "ui/design/Color.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voiceclone/FlowLayout.h"
#include "voices/ReferenceAudioValidator.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/ToastManager.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

namespace {

constexpr int kColumnWidth = 560;
using QuenlaDesign::Foreground;

QColor violet()
{
    return Color::hex(u"8B5CF6");
}
QColor cyan()
{
    return Color::hex(u"06B6D4");
}
QColor deepViolet()
{
    return Color::hex(u"7C3AED");
}

// The palette's text colour at `opacity`: the faint fills and borders the design gives as white
// at a few percent, legible on light and dark themes alike.
QColor faint(const QWidget *widget, double opacity)
{
    return QuenlaDesign::withOpacity(widget->palette().color(QPalette::WindowText), opacity);
}

QLabel *plainLabel(const QString &text, qreal size, QFont::Weight weight, QWidget *parent,
                   Foreground level = Foreground::primary)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(QuenlaDesign::systemFont(size, weight));
    if (level != Foreground::primary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QuenlaDesign::foreground(level, palette));
        label->setPalette(palette);
    }
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setOpacity(QWidget *widget, double opacity)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// A block centred in the page column, at most 560 wide.
QWidget *column(QWidget *content, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    content->setParent(holder);
    content->setMaximumWidth(kColumnWidth);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    layout->addWidget(content, 100);
    layout->addStretch();
    return holder;
}

// A rounded card on a faint fill with a hairline border.
class CardFrame : public QWidget {
public:
    CardFrame(qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(faint(this, 0.06), 1));
        painter.setBrush(faint(this, 0.035));
        painter.drawRoundedRect(box, m_radius, m_radius);
    }

private:
    qreal m_radius;
};

// The violet-to-cyan circle behind the page's microphone symbol.
class HeaderIcon : public QWidget {
public:
    explicit HeaderIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient glow(QPointF(32, 32), 40);
        glow.setColorAt(0, QuenlaDesign::withOpacity(violet(), 0.2));
        glow.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(rect());
        const QPixmap symbol = QuenlaIcons::pixmap(QStringLiteral("mic.badge.plus"), violet(), 28,
                                                   devicePixelRatioF());
        painter.drawPixmap(18, 18, symbol);
    }
};

// The dashed drop target; its look follows whether a usable drag is over it.
class DropZoneFrame : public QWidget {
public:
    explicit DropZoneFrame(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(300);
        setAcceptDrops(true);
    }
    void setDragging(bool dragging)
    {
        m_dragging = dragging;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, QuenlaDesign::withOpacity(violet(), m_dragging ? 0.15 : 0.06));
        fill.setColorAt(0.5, QuenlaDesign::withOpacity(cyan(), m_dragging ? 0.10 : 0.03));
        fill.setColorAt(1, QuenlaDesign::withOpacity(violet(), m_dragging ? 0.08 : 0.02));
        QPen border(m_dragging ? violet() : faint(this, 0.12), m_dragging ? 2.5 : 1.5);
        border.setDashPattern({12 / border.widthF(), 8 / border.widthF()});
        border.setCapStyle(Qt::FlatCap);
        painter.setPen(border);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 24, 24);
    }

private:
    bool m_dragging = false;
};

// The track, fill and marks of the duration block.
class DurationBar : public QWidget {
public:
    explicit DurationBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(double seconds, const QColor &color)
    {
        m_seconds = seconds;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double top = (height() - 8) / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(faint(this, 0.06));
        painter.drawRoundedRect(QRectF(0, top, w, 8), 4, 4);
        const double fill = VoiceCloneView::durationFillWidth(m_seconds, w);
        if (fill > 0) {
            QLinearGradient gradient(0, 0, fill, 0);
            gradient.setColorAt(0, m_color);
            gradient.setColorAt(1, QuenlaDesign::withOpacity(m_color, 0.7));
            painter.setBrush(gradient);
            painter.drawRoundedRect(QRectF(0, top, fill, 8), 4, 4);
        }
        for (const double x : {w * 0.1, w / 3.0, w - 2}) {
            const QPointF centre(x, height() / 2.0 - 1);
            painter.setBrush(faint(this, 0.25));
            painter.drawEllipse(centre, 5, 5);
            painter.setBrush(faint(this, 0.5));
            painter.drawEllipse(centre, 2, 2);
        }
    }

private:
    double m_seconds = 0;
    QColor m_color;
};

// One item of the step indicator: the numbered (or ticked) badge and the step's label.
class StepButton : public QPushButton {
public:
    StepButton(int number, const QString &label, QWidget *parent)
        : QPushButton(parent)
        , m_number(number)
        , m_label(label)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(30);
        setMinimumWidth(
            40 +
            QFontMetrics(QuenlaDesign::systemFont(13, QFont::DemiBold)).horizontalAdvance(label));
        setAccessibleName(label);
    }
    void setState(bool reached, bool current)
    {
        m_reached = reached;
        m_current = current;
        setAccessibleDescription(current ? QStringLiteral("Current step") : QString());
        update();
    }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF badge(0, (height() - 26) / 2.0, 26, 26);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_reached ? violet()
                                   : QuenlaDesign::foreground(Foreground::quaternary, palette()));
        painter.drawEllipse(badge);
        if (m_reached && !m_current) {
            painter.drawPixmap(badge.center() - QPointF(5.5, 5.5),
                               QuenlaIcons::pixmap(QStringLiteral("checkmark"), Qt::white, 11,
                                                   devicePixelRatioF()));
        } else {
            painter.setFont(QuenlaDesign::systemFont(12, QFont::Bold));
            painter.setPen(m_reached ? QColor(Qt::white)
                                     : QuenlaDesign::foreground(Foreground::secondary, palette()));
            painter.drawText(badge, Qt::AlignCenter, QString::number(m_number));
        }
        painter.setFont(QuenlaDesign::systemFont(13, m_current ? QFont::DemiBold : QFont::Normal));
        painter.setPen(QuenlaDesign::foreground(
            m_current ? Foreground::primary : Foreground::secondary, palette()));
        painter.drawText(QRectF(34, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         m_label);
    }

private:
    int m_number;
    QString m_label;
    bool m_reached = false;
    bool m_current = false;
};

// The dotted line between the two steps.
class Connector : public QWidget {
public:
    explicit Connector(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(8 * 7 + 16, 10);
    }
    void setActive(bool active)
    {
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_active ? QuenlaDesign::withOpacity(violet(), 0.6)
                                  : palette().color(QPalette::Mid));
        for (int i = 0; i < 8; ++i)
            painter.drawEllipse(QRectF(8 + 2 + i * 7, 3.5, 3, 3));
    }

private:
    bool m_active = false;
};

// A button drawn on the violet gradient: Import Audio, Continue, Save Voice Sample.
class GradientButton : public QPushButton {
public:
    GradientButton(const QString &text, const QString &symbol, bool symbolFirst, QSize size,
                   qreal radius, QWidget *parent)
        : QPushButton(parent)
        , m_symbol(symbol)
        , m_symbolFirst(symbolFirst)
        , m_radius(radius)
    {
        setText(text);
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
        setFont(QuenlaDesign::systemFont(13, QFont::DemiBold));
    }
    void setBusy(bool busy)
    {
        m_busy = busy;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), 0);
        fill.setColorAt(0, QuenlaDesign::Colors::voicePrimary());
        fill.setColorAt(1, deepViolet());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        if (hasFocus()) {
            painter.setPen(QPen(QuenlaDesign::withOpacity(Qt::white, 0.6), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), m_radius - 2,
                                    m_radius - 2);
        }
        if (m_busy) {
            // A small spinner standing in for the label while the save runs.
            const int phase = int(QDateTime::currentMSecsSinceEpoch() / 80 % 12);
            const QPointF centre = QRectF(rect()).center();
            for (int i = 0; i < 12; ++i) {
                painter.save();
                painter.translate(centre);
                painter.rotate(i * 30.0);
                painter.setPen(
                    QPen(QuenlaDesign::withOpacity(Qt::white, ((i + 12 - phase) % 12 + 1) / 12.0),
                         2, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(QPointF(0, -5), QPointF(0, -9));
                painter.restore();
            }
            QTimer::singleShot(80, this, [this] { update(); });
            return;
        }
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        const int symbolSize = 13;
        const int gap = m_symbol.isEmpty() ? 0 : 7;
        const int total = textWidth + (m_symbol.isEmpty() ? 0 : symbolSize + gap);
        int x = (width() - total) / 2;
        const QPixmap symbol =
            m_symbol.isEmpty()
                ? QPixmap()
                : QuenlaIcons::pixmap(m_symbol, Qt::white, symbolSize, devicePixelRatioF());
        painter.setPen(Qt::white);
        painter.setFont(font());
        if (m_symbolFirst && !symbol.isNull()) {
            painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
            x += symbolSize + gap;
        }
        painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
        x += textWidth + gap;
        if (!m_symbolFirst && !symbol.isNull())
            painter.drawPixmap(x, (height() - symbolSize) / 2, symbol);
    }

private:
    QString m_symbol;
    bool m_symbolFirst;
    qreal m_radius;
    bool m_busy = false;
};

QString chipStyle(bool selected, const QWidget *widget)
{
    const QColor text = selected ? violet() : faint(widget, 0.8);
    const QColor fill = selected ? QuenlaDesign::withOpacity(violet(), 0.18) : faint(widget, 0.05);
    const QColor border = selected ? QuenlaDesign::withOpacity(violet(), 0.4) : faint(widget, 0.08);
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                          "border-radius: 14px; padding: 6px 14px; }")
        .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), border.name(QColor::HexArgb));
}

QString genderTitle(SpeechVoiceGender gender)
{
    switch (gender) {
    case SpeechVoiceGender::male:
        return QStringLiteral("Male");
    case SpeechVoiceGender::female:
        return QStringLiteral("Female");
    default:
        return QStringLiteral("Neutral");
    }
}

QString ageTitle(VoiceProfileAge age)
{
    switch (age) {
    case VoiceProfileAge::young:
        return QStringLiteral("Young");
    case VoiceProfileAge::middleAged:
        return QStringLiteral("Middle Aged");
    case VoiceProfileAge::old:
        break;
    }
    return QStringLiteral("Old");
}

QString useCaseTitle(VoiceProfileUseCase useCase)
{
    switch (useCase) {
    case VoiceProfileUseCase::conversational:
        return QStringLiteral("Conversational");
    case VoiceProfileUseCase::narration:
        return QStringLiteral("Narration");
    case VoiceProfileUseCase::characterVoice:
        return QStringLiteral("Character Voice");
    case VoiceProfileUseCase::socialMedia:
        return QStringLiteral("Social Media");
    case VoiceProfileUseCase::educational:
        return QStringLiteral("Educational");
    case VoiceProfileUseCase::advertisement:
        return QStringLiteral("Advertisement");
    case VoiceProfileUseCase::audiobook:
        break;
    }
    return QStringLiteral("Audiobook");
}

QString qualityTitle(VoiceProfileQuality quality)
{
    QString raw = rawValue(quality);
    raw[0] = raw[0].toUpper();
    return raw;
}

bool defaultConfirm(QWidget *parent, const QString &title, const QString &message,
                    const QString &destructiveTitle, const QString &cancelTitle)
{
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *destructive = box.addButton(destructiveTitle, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(cancelTitle, QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == destructive;
}

} // namespace

void VoiceCloneView::openAudioFilePanel(QWidget *parent,
                                        std::function<void(std::optional<QString>)> answer)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral(
        "Audio files (*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.aif *.aiff *.caf)"));
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first())
                                                               : std::nullopt);
    });
    dialog->open();
}

namespace {

// Inspects a staged copy and accepts it into the draft, unless the import went stale meanwhile;
// works on after the editor itself is gone.
QCoro::Task<void> loadAudio(QPointer<VoiceCloneView> view, QPointer<VoiceCloneDraft> draft,
                            QString url, QUuid importToken)
{
    auto isCurrent = [&] { return draft && draft->importToken() == importToken; };
    auto fail = [&](const QString &message) {
        VoiceCloneDraft::removeStagedAudio(url);
        if (isCurrent()) {
            draft->setImporting(false);
            draft->setSaveError(message);
        }
    };
    try {
        if (!isCurrent()) {
            VoiceCloneDraft::removeStagedAudio(url);
            co_return;
        }
        ReferenceAudioInspection inspection;
        try {
            auto inspecting =
                ReferenceAudioValidator::inspect(url, ReferenceAudioValidator::kMaximumFileSize);
            inspection = co_await std::move(inspecting);
        } catch (const std::exception &error) {
            fail(userFacingDescription(error));
            co_return;
        }
        if (!isCurrent()) {
            VoiceCloneDraft::removeStagedAudio(url);
            co_return;
        }
        if (view)
            view->stopPreviewPlayback();
        try {
            draft->acceptAudio(url, inspection.durationSeconds);
        } catch (const std::exception &error) {
            fail(userFacingDescription(error));
            co_return;
        }
        draft->setImporting(false);
    } catch (...) {
        fail(QStringLiteral("Couldn\u2019t import the recording."));
    }
}

struct SaveContext {
    QPointer<VoiceCloneView> view;
    QPointer<VoiceCloneDraft> draft;
    QPointer<ReferenceVoiceProfileStore> store;
    QPointer<ToastManager> toasts;
    std::function<void(const std::vector<ReferenceVoiceProfile> &)> publishProfiles;
    std::function<void(const QString &, const std::map<QString, QString> &)> track;
    std::function<void(const std::exception &, const std::map<QString, QVariant> &)> captureError;
    quint64 physicalMemoryBytes = 0;
    std::function<bool()> isVisible;
};

QCoro::Task<void> saveVoiceClone(SaveContext context, VoiceCloneDraft::SaveRequest request)
{
    std::optional<ReferenceVoiceProfile> saved;
    std::exception_ptr failure;
    try {
        if (!context.store)
            throw CancellationError();
        ReferenceVoiceProfileStore::ImportRequest import;
        import.sourcePath = request.sourceURL;
        import.name = request.name;
        import.transcript = request.transcript;
        import.profileDescription = request.profileDescription;
        import.gender = request.gender;
        import.age = request.age;
        import.tags = request.tags;
        import.useCase = request.useCase;
        import.voiceQualities = request.voiceQualities;
        auto importing = context.store->importProfile(std::move(import));
        saved = co_await std::move(importing);
        if (context.store && context.publishProfiles)
            context.publishProfiles(context.store->profiles());
    } catch (...) {
        failure = std::current_exception();
    }
    if (saved) {
        if (context.draft)
            context.draft->setSaving(false);
        context.track(QStringLiteral("Voice.sampleSaved"), {});
        if (context.toasts)
            context.toasts->show(ToastType::success,
                                 QStringLiteral("Voice sample '%1' saved").arg(saved->name), 3);
        if (context.view)
            context.view->stopPreviewPlayback();
        if (context.draft) {
            context.draft->reset();
            context.draft->setSavedVoiceName(saved->name);
        }
        co_return;
    }
    QString description = QStringLiteral("Couldn\u2019t save the voice sample.");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        description = userFacingDescription(error);
        if (context.draft) {
            context.draft->setSaving(false);
            context.draft->setSaveError(description);
        }
        if (!context.isVisible() && context.toasts)
            context.toasts->show(ToastType::error,
                                 QStringLiteral("Couldn't save the voice sample. Your draft is "
                                                "kept in Clone Voice for retry."),
                                 5);
        context.track(QStringLiteral("Voice.cloneFailed"),
                      {{QStringLiteral("error"), description}});
        context.captureError(
            error,
            {{QStringLiteral("action"), QStringLiteral("voiceSampleImport")},
             {QStringLiteral("durationSeconds"), request.duration},
             {QStringLiteral("fileExtension"), QFileInfo(request.sourceURL).suffix().toLower()},
             {QStringLiteral("transcriptProvided"), !request.transcript.isEmpty()},
             {QStringLiteral("unifiedMemoryGB"),
              qulonglong((context.physicalMemoryBytes + 536'870'912ull) / 1'073'741'824ull)}});
    } catch (...) {
        if (context.draft) {
            context.draft->setSaving(false);
            context.draft->setSaveError(description);
        }
    }
}

} // namespace

struct VoiceCloneView::PreviewCard {
    QWidget *frame = nullptr;
    QPushButton *play = nullptr;
    QLabel *fileName = nullptr;
    QLabel *duration = nullptr;
    QLabel *dot = nullptr;
    QLabel *message = nullptr;
    QPushButton *remove = nullptr;
};

VoiceCloneView::VoiceCloneView(VoiceCloneDraft *draft, Services services, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_services(std::move(services))
{
    if (!m_services.toasts)
        m_services.toasts = &ToastManager::shared();
    if (!m_services.track)
        m_services.track = [](const QString &name, const std::map<QString, QString> &parameters) {
            AnalyticsService::track(name, parameters);
        };
    if (!m_services.captureError)
        m_services.captureError = [](const std::exception &, const std::map<QString, QVariant> &) {
        };
    if (!m_services.chooseAudioFile)
        m_services.chooseAudioFile = &VoiceCloneView::openAudioFilePanel;
    if (!m_services.players)
        m_services.players = std::make_shared<DefaultPlaybackEngineFactory>();
    if (!m_services.confirm)
        m_services.confirm = &defaultConfirm;
    if (!m_services.physicalMemoryBytes)
        m_services.physicalMemoryBytes = [] { return SpeechHardware::physicalMemoryBytes(); };

    build();
    connect(m_draft, &VoiceCloneDraft::changed, this, &VoiceCloneView::refresh);
    // Another player starting stops this preview; this preview's own notices name its player.
    auto onStop = [this](QObject *origin) {
        if (origin == static_cast<QObject *>(m_previewPlayer.get()))
            return;
        stopPreviewPlayback();
    };
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback, this, onStop);
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPreview, this, onStop);
    refresh();
}

VoiceCloneView::~VoiceCloneView()
{
    stopPreviewPlayback();
}

void VoiceCloneView::build()
{
    setObjectName(QStringLiteral("VoiceCloneView"));
    setStyleSheet(
        QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; border: 1px solid %2; "
                       "border-radius: 8px; }"
                       "QLineEdit { padding: 10px; } QPlainTextEdit { padding: 8px; }")
            .arg(faint(this, 0.04).name(QColor::HexArgb), faint(this, 0.08).name(QColor::HexArgb)));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *page = new QWidget(m_scroll);
    page->setObjectName(QStringLiteral("VoiceClonePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 40, 48, 48);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addSpacing(28);
    layout->addWidget(buildStepIndicator(), 0, Qt::AlignHCenter);
    layout->addSpacing(36);
    layout->addWidget(buildNotices());
    // Both steps sit in one column and only the current one shows, so the page is as tall as
    // the step on screen.
    m_steps = new QWidget(page);
    auto *steps = new QVBoxLayout(m_steps);
    steps->setContentsMargins(0, 0, 0, 0);
    m_sourceStep = buildSourceAudioStep();
    m_detailsStep = buildVoiceDetailsStep();
    steps->addWidget(m_sourceStep);
    steps->addWidget(m_detailsStep);
    layout->addWidget(m_steps);
    layout->addStretch(1);
    m_scroll->setWidget(page);
}

QWidget *VoiceCloneView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new HeaderIcon(header), 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(plainLabel(QStringLiteral("Create Voice Profile"), 22, QFont::Bold, header),
                      0, Qt::AlignHCenter);
    layout->addWidget(plainLabel(QStringLiteral("Save a clean sample and exact transcript for "
                                                "cloning models"),
                                 13, QFont::Normal, header, Foreground::secondary),
                      0, Qt::AlignHCenter);
    return header;
}

QWidget *VoiceCloneView::buildStepIndicator()
{
    m_indicator = new QWidget(this);
    auto *layout = new QHBoxLayout(m_indicator);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sourceStepButton = new StepButton(1, QStringLiteral("Source Audio"), m_indicator);
    m_sourceStepButton->setToolTip(QStringLiteral("Source Audio"));
    m_connector = new Connector(m_indicator);
    m_detailsStepButton = new StepButton(2, QStringLiteral("Voice Details"), m_indicator);
    layout->addWidget(m_sourceStepButton);
    layout->addWidget(m_connector);
    layout->addWidget(m_detailsStepButton);
    connect(m_sourceStepButton, &QPushButton::clicked, this,
            [this] { goToStep(VoiceCloneDraft::Step::sourceAudio); });
    connect(m_detailsStepButton, &QPushButton::clicked, this, [this] {
        if (m_draft->isSourceAudioValid())
            goToStep(VoiceCloneDraft::Step::voiceDetails);
    });
    return m_indicator;
}

QWidget *VoiceCloneView::buildNotices()
{
    auto *notices = new QWidget(this);
    auto *layout = new QVBoxLayout(notices);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_draftNotice = new QWidget(notices);
    auto *draftRow = new QHBoxLayout(m_draftNotice);
    draftRow->setContentsMargins(0, 0, 0, 16);
    draftRow->setSpacing(12);
    draftRow->addWidget(plainLabel(QStringLiteral("Draft kept while this window is open."), 11,
                                   QFont::Normal, m_draftNotice, Foreground::secondary));
    draftRow->addStretch();
    m_discardButton = new QPushButton(QStringLiteral("Discard draft"), m_draftNotice);
    m_discardButton->setFlat(true);
    m_discardButton->setCursor(Qt::PointingHandCursor);
    setTextColor(m_discardButton, QuenlaDesign::Colors::error());
    draftRow->addWidget(m_discardButton);
    connect(m_discardButton, &QPushButton::clicked, this, &VoiceCloneView::requestDiscard);
    layout->addWidget(column(m_draftNotice, notices));

    m_importNotice = new QWidget(notices);
    auto *importRow = new QHBoxLayout(m_importNotice);
    importRow->setContentsMargins(0, 0, 0, 16);
    importRow->setSpacing(10);
    auto *spinner = new QProgressBar(m_importNotice);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    importRow->addWidget(spinner);
    importRow->addWidget(
        plainLabel(QString::fromUtf8("Checking audio…"), 11, QFont::Normal, m_importNotice));
    importRow->addStretch();
    m_cancelImportButton = new QuenlaButton(QStringLiteral("Cancel import"),
                                            QuenlaButtonStyle::Variant::secondary, m_importNotice);
    importRow->addWidget(m_cancelImportButton);
    connect(m_cancelImportButton, &QPushButton::clicked, this, &VoiceCloneView::cancelImport);
    layout->addWidget(column(m_importNotice, notices));
    return notices;
}

VoiceCloneView::PreviewCard *VoiceCloneView::buildPreviewCard(QWidget *parent)
{
    auto *card = new PreviewCard;
    card->frame = new CardFrame(14, parent);
    auto *row = new QHBoxLayout(card->frame);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    card->play = new QPushButton(card->frame);
    card->play->setFixedSize(44, 44);
    card->play->setIconSize(QSize(16, 16));
    card->play->setCursor(Qt::PointingHandCursor);
    card->play->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 22px; background: "
                       "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
            .arg(QuenlaDesign::withOpacity(violet(), 0.2).name(QColor::HexArgb),
                 QuenlaDesign::withOpacity(cyan(), 0.1).name(QColor::HexArgb)));
    row->addWidget(card->play);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    card->fileName = plainLabel(QString(), 13, QFont::Medium, card->frame);
    texts->addWidget(card->fileName);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    card->duration = plainLabel(QString(), 11, QFont::Medium, card->frame);
    card->dot =
        plainLabel(QString::fromUtf8("·"), 11, QFont::Normal, card->frame, Foreground::tertiary);
    card->message = plainLabel(QString(), 11, QFont::Normal, card->frame, Foreground::secondary);
    line->addWidget(card->duration);
    line->addWidget(card->dot);
    line->addWidget(card->message);
    line->addStretch();
    texts->addLayout(line);
    row->addLayout(texts, 1);
    card->remove = new QPushButton(card->frame);
    card->remove->setFlat(true);
    card->remove->setIcon(
        QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                          QuenlaDesign::foreground(Foreground::tertiary, palette())));
    card->remove->setIconSize(QSize(18, 18));
    card->remove->setCursor(Qt::PointingHandCursor);
    card->remove->setAccessibleName(QStringLiteral("Remove source audio"));
    card->remove->setToolTip(QStringLiteral("Remove source audio"));
    row->addWidget(card->remove);
    connect(card->play, &QPushButton::clicked, this, [this] {
        if (m_draft->sourceAudioURL())
            togglePreview(*m_draft->sourceAudioURL());
    });
    connect(card->remove, &QPushButton::clicked, this, &VoiceCloneView::requestRemoveAudio);
    return card;
}

QWidget *VoiceCloneView::buildDurationBlock()
{
    auto *block = new QWidget(this);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->addWidget(plainLabel(QStringLiteral("Source audio:"), 12, QFont::Normal, block,
                              Foreground::secondary));
    m_durationValue = plainLabel(QStringLiteral("0s"), 12, QFont::DemiBold, block);
    QFont mono = m_durationValue->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_durationValue->setFont(mono);
    row->addWidget(m_durationValue);
    row->addStretch();
    layout->addLayout(row);
    m_durationBar = new DurationBar(block);
    layout->addWidget(m_durationBar);
    auto *legend = new QHBoxLayout;
    for (const char *text : {"3s minimum", "", "10–30s recommended", "", "3m 30s maximum"}) {
        if (*text)
            legend->addWidget(
                plainLabel(QString::fromUtf8(text), 9, QFont::Medium, block, Foreground::tertiary));
        else
            legend->addStretch();
    }
    layout->addLayout(legend);
    return block;
}

QWidget *VoiceCloneView::buildSourceAudioStep()
{
    auto *step = new QWidget(this);
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_savedLine = plainLabel(QString(), 13, QFont::Normal, step, Foreground::secondary);
    m_savedLine->setWordWrap(true);
    m_savedLine->setAlignment(Qt::AlignCenter);
    layout->addWidget(column(m_savedLine, step));

    m_dropZone = new DropZoneFrame(step);
    m_dropZone->installEventFilter(this);
    auto *zone = new QVBoxLayout(m_dropZone);
    zone->setContentsMargins(32, 44, 32, 44);
    zone->setSpacing(6);
    auto *symbol = new QLabel(m_dropZone);
    symbol->setPixmap(QuenlaIcons::pixmap(QStringLiteral("waveform.badge.plus"), violet(), 34,
                                          devicePixelRatioF()));
    symbol->setFixedSize(72, 72);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 36px;")
            .arg(QuenlaDesign::withOpacity(violet(), 0.12).name(QColor::HexArgb)));
    zone->addWidget(symbol, 0, Qt::AlignHCenter);
    zone->addSpacing(14);
    zone->addWidget(
        plainLabel(QStringLiteral("Add your source recording"), 15, QFont::DemiBold, m_dropZone), 0,
        Qt::AlignHCenter);
    zone->addWidget(plainLabel(QStringLiteral("Drop one audio file here, or choose a file. It "
                                              "stays on this computer."),
                               12, QFont::Normal, m_dropZone, Foreground::secondary),
                    0, Qt::AlignHCenter);
    zone->addSpacing(2);
    zone->addWidget(plainLabel(QString::fromUtf8("MP3, WAV, M4A, FLAC — MAX 32MB · 3S–3M 30S"), 10,
                               QFont::Medium, m_dropZone, Foreground::tertiary),
                    0, Qt::AlignHCenter);
    zone->addSpacing(18);
    m_importButton =
        new GradientButton(QStringLiteral("Import Audio"), QStringLiteral("arrow.up.doc.fill"),
                           true, QSize(140, 38), 10, m_dropZone);
    zone->addWidget(m_importButton, 0, Qt::AlignHCenter);
    connect(m_importButton, &QPushButton::clicked, this, &VoiceCloneView::pickAudioFile);
    layout->addWidget(column(m_dropZone, step));

    m_sourceCard = buildPreviewCard(step);
    layout->addWidget(column(m_sourceCard->frame, step));
    layout->addSpacing(20);
    m_durationBlock = buildDurationBlock();
    layout->addWidget(column(m_durationBlock, step));
    layout->addSpacing(24);
    m_continueButton = new GradientButton(QStringLiteral("Continue"), QStringLiteral("arrow.right"),
                                          false, QSize(180, 40), 10, step);
    layout->addWidget(m_continueButton, 0, Qt::AlignHCenter);
    connect(m_continueButton, &QPushButton::clicked, this,
            [this] { goToStep(VoiceCloneDraft::Step::voiceDetails); });
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), step);
    returnKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, this, [this] {
        if (m_continueButton->isVisible() && m_continueButton->isEnabled())
            m_continueButton->click();
    });

    m_sourceErrorLine = plainLabel(QString(), 13, QFont::Normal, step);
    m_sourceErrorLine->setWordWrap(true);
    m_sourceErrorLine->setAlignment(Qt::AlignCenter);
    setTextColor(m_sourceErrorLine, QuenlaDesign::Colors::error());
    layout->addSpacing(16);
    layout->addWidget(column(m_sourceErrorLine, step));
    layout->addStretch(1);
    return step;
}

QWidget *VoiceCloneView::buildVoiceDetailsStep()
{
    auto *step = new QWidget(this);
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *backRow = new QWidget(step);
    auto *back = new QHBoxLayout(backRow);
    back->setContentsMargins(0, 0, 0, 24);
    m_backButton = new QPushButton(QStringLiteral("Back to audio"), backRow);
    m_backButton->setIcon(
        QuenlaIcons::icon(QStringLiteral("chevron.left"),
                          QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_backButton->setIconSize(QSize(10, 10));
    m_backButton->setFont(QuenlaDesign::systemFont(12, QFont::Medium));
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 13px; "
                       "padding: 6px 10px; background: %1; color: %2; }")
            .arg(faint(this, 0.04).name(QColor::HexArgb),
                 QuenlaDesign::foreground(Foreground::secondary, palette()).name(QColor::HexArgb)));
    back->addWidget(m_backButton);
    back->addStretch();
    connect(m_backButton, &QPushButton::clicked, this,
            [this] { goToStep(VoiceCloneDraft::Step::sourceAudio); });
    layout->addWidget(column(backRow, step));

    m_detailsCard = buildPreviewCard(step);
    layout->addWidget(column(m_detailsCard->frame, step));
    layout->addSpacing(20);

    auto *form = new CardFrame(20, step);
    auto *fields = new QVBoxLayout(form);
    fields->setContentsMargins(24, 24, 24, 24);
    fields->setSpacing(0);
    int fieldCount = 0;
    auto addField = [&](const QString &label, bool optional, QWidget *content) {
        if (fieldCount++ > 0) {
            fields->addSpacing(16);
            auto *divider = new QWidget(form);
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background: %1;").arg(faint(this, 0.04).name(QColor::HexArgb)));
            fields->addWidget(divider);
            fields->addSpacing(16);
        }
        auto *labelRow = new QHBoxLayout;
        labelRow->setSpacing(4);
        QLabel *title =
            plainLabel(label.toUpper(), 12, QFont::DemiBold, form, Foreground::secondary);
        QFont spaced = title->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        title->setFont(spaced);
        labelRow->addWidget(title);
        if (optional)
            labelRow->addWidget(plainLabel(QStringLiteral("(Optional)"), 10, QFont::Normal, form,
                                           Foreground::tertiary));
        labelRow->addStretch();
        fields->addLayout(labelRow);
        fields->addSpacing(8);
        fields->addWidget(content);
    };

    m_nameField = new QLineEdit(form);
    m_nameField->setPlaceholderText(QStringLiteral("Enter Voice Name"));
    m_nameField->setFont(QuenlaDesign::systemFont(14));
    m_nameField->setAccessibleName(QStringLiteral("Voice name, required"));
    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_draft->setVoiceName(text); });
    addField(QStringLiteral("Name"), false, m_nameField);

    auto makeEditor = [&](const QString &accessible) {
        auto *editor = new QPlainTextEdit(form);
        editor->setFont(QuenlaDesign::systemFont(13));
        editor->setMinimumHeight(56);
        editor->setMaximumHeight(80);
        editor->setTabChangesFocus(true);
        editor->setAccessibleName(accessible);
        return editor;
    };
    m_descriptionField = makeEditor(QStringLiteral("Voice description, optional"));
    connect(m_descriptionField, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing)
            m_draft->setVoiceDescription(m_descriptionField->toPlainText());
    });
    addField(QStringLiteral("Description"), true, m_descriptionField);

    auto *transcriptBox = new QWidget(form);
    auto *transcriptLayout = new QVBoxLayout(transcriptBox);
    transcriptLayout->setContentsMargins(0, 0, 0, 0);
    transcriptLayout->setSpacing(5);
    QLabel *hint = plainLabel(QStringLiteral("Enter exactly what is spoken. Fish 8-bit, SparkTTS, "
                                             "Qwen3-TTS, and OmniVoice require this for reliable "
                                             "cloning."),
                              11, QFont::Normal, transcriptBox, Foreground::tertiary);
    hint->setWordWrap(true);
    transcriptLayout->addWidget(hint);
    m_transcriptField = makeEditor(QStringLiteral("Exact spoken transcript, required"));
    m_transcriptField->setParent(transcriptBox);
    transcriptLayout->addWidget(m_transcriptField);
    connect(m_transcriptField, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing)
            m_draft->setTranscript(m_transcriptField->toPlainText());
    });
    addField(QStringLiteral("Exact Transcript"), false, transcriptBox);

    auto *tagBox = new QWidget(form);
    auto *tagLayout = new QVBoxLayout(tagBox);
    tagLayout->setContentsMargins(0, 0, 0, 0);
    tagLayout->setSpacing(8);
    m_tagField = new QLineEdit(tagBox);
    m_tagField->setPlaceholderText(
        QStringLiteral("Add voice tags. Press 'Enter' to add a new tag."));
    m_tagField->setFont(QuenlaDesign::systemFont(13));
    connect(m_tagField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_draft->setCurrentTag(text); });
    connect(m_tagField, &QLineEdit::returnPressed, this, [this] { m_draft->addTag(); });
    tagLayout->addWidget(m_tagField);
    m_tagChips = new QWidget(tagBox);
    m_tagFlow = new FlowLayout(6, m_tagChips);
    tagLayout->addWidget(m_tagChips);
    addField(QStringLiteral("Tags"), true, tagBox);

    auto chipButton = [&](const QString &title, QWidget *parent, std::function<void()> action) {
        auto *chip = new QPushButton(title, parent);
        chip->setFont(QuenlaDesign::systemFont(12, QFont::Medium));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(title);
        connect(chip, &QPushButton::clicked, this, std::move(action));
        m_chips.emplace_back(title, chip);
        return chip;
    };
    auto chipRow = [&](auto values, auto title, auto toggle) {
        auto *row = new QWidget(form);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        for (auto value : values)
            rowLayout->addWidget(chipButton(title(value), row, [=] { toggle(value); }));
        rowLayout->addStretch();
        return row;
    };
    auto chipFlow = [&](auto values, auto title, auto toggle) {
        auto *holder = new QWidget(form);
        auto *flow = new FlowLayout(8, holder);
        for (auto value : values)
            flow->addWidget(chipButton(title(value), holder, [=] { toggle(value); }));
        return holder;
    };
    addField(QStringLiteral("Gender"), true,
             chipRow(std::vector{SpeechVoiceGender::male, SpeechVoiceGender::female,
                                 SpeechVoiceGender::neutral},
                     genderTitle, [this](SpeechVoiceGender g) {
                         m_draft->setSelectedGender(
                             m_draft->selectedGender() == g ? SpeechVoiceGender::unknown : g);
                     }));
    addField(QStringLiteral("Age"), true,
             chipRow(allCases<VoiceProfileAge>(), ageTitle, [this](VoiceProfileAge a) {
                 m_draft->setSelectedAge(m_draft->selectedAge() == a
                                             ? std::nullopt
                                             : std::optional<VoiceProfileAge>(a));
             }));
    addField(QStringLiteral("Use Case"), true,
             chipFlow(allCases<VoiceProfileUseCase>(), useCaseTitle, [this](VoiceProfileUseCase u) {
                 m_draft->setSelectedUseCase(m_draft->selectedUseCase() == u
                                                 ? std::nullopt
                                                 : std::optional<VoiceProfileUseCase>(u));
             }));
    addField(QStringLiteral("Voice Qualities"), true,
             chipFlow(allCases<VoiceProfileQuality>(), qualityTitle, [this](VoiceProfileQuality q) {
                 QSet<VoiceProfileQuality> qualities = m_draft->selectedQualities();
                 if (!qualities.remove(q))
                     qualities.insert(q);
                 m_draft->setSelectedQualities(qualities);
             }));
    layout->addWidget(column(form, step));

    m_detailsErrorLine = plainLabel(QString(), 12, QFont::Normal, step);
    m_detailsErrorLine->setWordWrap(true);
    setTextColor(m_detailsErrorLine, QuenlaDesign::Colors::error());
    layout->addSpacing(12);
    layout->addWidget(column(m_detailsErrorLine, step));
    layout->addSpacing(24);
    m_saveButton =
        new GradientButton(QStringLiteral("Save Voice Sample"),
                           QStringLiteral("waveform.badge.plus"), true, QSize(180, 42), 11, step);
    m_saveButton->setFont(QuenlaDesign::systemFont(14, QFont::DemiBold));
    layout->addWidget(m_saveButton, 0, Qt::AlignHCenter);
    connect(m_saveButton, &QPushButton::clicked, this, &VoiceCloneView::createVoiceClone);
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), step);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (m_saveButton->isEnabled())
            m_saveButton->click();
    });
    m_validationLine = plainLabel(QString(), 11, QFont::Normal, step, Foreground::secondary);
    layout->addSpacing(8);
    layout->addWidget(m_validationLine, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return step;
}

int VoiceCloneView::currentStepIndex() const
{
    return m_detailsStep->isVisibleTo(m_steps) ? 1 : 0;
}

QPushButton *VoiceCloneView::stepButton(VoiceCloneDraft::Step step) const
{
    return step == VoiceCloneDraft::Step::sourceAudio ? m_sourceStepButton : m_detailsStepButton;
}

QPushButton *VoiceCloneView::playButton() const
{
    return m_draft->currentStep() == VoiceCloneDraft::Step::voiceDetails ? m_detailsCard->play
                                                                         : m_sourceCard->play;
}

QPushButton *VoiceCloneView::removeButton() const
{
    return m_draft->currentStep() == VoiceCloneDraft::Step::voiceDetails ? m_detailsCard->remove
                                                                         : m_sourceCard->remove;
}

QLabel *VoiceCloneView::errorLine() const
{
    return m_draft->currentStep() == VoiceCloneDraft::Step::voiceDetails ? m_detailsErrorLine
                                                                         : m_sourceErrorLine;
}

QLabel *VoiceCloneView::qualityLabel() const
{
    return m_sourceCard->message;
}

QPushButton *VoiceCloneView::chip(const QString &title) const
{
    for (const auto &[text, button] : m_chips) {
        if (text == title)
            return button;
    }
    return nullptr;
}

QList<QPushButton *> VoiceCloneView::tagRemoveButtons() const
{
    return m_tagChips->findChildren<QPushButton *>();
}

void VoiceCloneView::refreshPreviewCard(PreviewCard &card)
{
    const QString url = m_draft->sourceAudioURL().value_or(QString());
    card.frame->setVisible(!url.isEmpty());
    card.fileName->setText(QFileInfo(url).fileName());
    const DurationQuality quality = durationQuality();
    card.duration->setText(formatDuration(m_draft->audioDuration()));
    setTextColor(card.duration, durationQualityColor(quality, palette()));
    const QString message = durationQualityMessage(quality);
    card.dot->setVisible(!message.isEmpty());
    card.message->setVisible(!message.isEmpty());
    card.message->setText(message);
    card.play->setIcon(QuenlaIcons::icon(
        m_isPlayingPreview ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), violet()));
    card.play->setAccessibleName(m_isPlayingPreview ? QStringLiteral("Stop source audio preview")
                                                    : QStringLiteral("Play source audio preview"));
}

void VoiceCloneView::refreshTags()
{
    m_tagFlow->clear();
    m_tagChips->setVisible(!m_draft->voiceTags().isEmpty());
    for (const QString &tag : m_draft->voiceTags()) {
        auto *chip = new QWidget(m_tagChips);
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setStyleSheet(
            QStringLiteral("#tagChip { background: %1; border-radius: 12px; }")
                .arg(QuenlaDesign::withOpacity(violet(), 0.12).name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(5);
        QLabel *text = plainLabel(tag, 12, QFont::Medium, chip);
        setTextColor(text, violet());
        row->addWidget(text);
        auto *remove = new QPushButton(chip);
        remove->setFlat(true);
        remove->setIcon(QuenlaIcons::icon(QStringLiteral("xmark"), violet()));
        remove->setIconSize(QSize(8, 8));
        remove->setFixedSize(14, 14);
        remove->setAccessibleName(QStringLiteral("Remove tag ") + tag);
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this, [this, tag] {
            QStringList tags = m_draft->voiceTags();
            tags.removeAll(tag);
            m_draft->setVoiceTags(tags);
        });
        row->addWidget(remove);
        m_tagFlow->addWidget(chip);
        chip->show();
    }
}

void VoiceCloneView::refreshChips()
{
    for (const auto &[title, button] : m_chips) {
        bool selected = false;
        if (m_draft->selectedGender() != SpeechVoiceGender::unknown &&
            title == genderTitle(m_draft->selectedGender()))
            selected = true;
        if (m_draft->selectedAge() && title == ageTitle(*m_draft->selectedAge()))
            selected = true;
        if (m_draft->selectedUseCase() && title == useCaseTitle(*m_draft->selectedUseCase()))
            selected = true;
        for (VoiceProfileQuality quality : m_draft->selectedQualities())
            selected = selected || title == qualityTitle(quality);
        button->setText(selected ? title : QStringLiteral("+ ") + title);
        button->setStyleSheet(chipStyle(selected, this));
        button->setAccessibleDescription(selected ? QStringLiteral("Selected")
                                                  : QStringLiteral("Not selected"));
        button->setProperty("selected", selected);
    }
}

void VoiceCloneView::refresh()
{
    if (!m_draft)
        return;
    m_refreshing = true;
    const VoiceCloneDraft &draft = *m_draft;
    const bool busy = draft.isSaving() || draft.isImporting();
    const bool valid = draft.isSourceAudioValid();
    const bool onDetails = draft.currentStep() == VoiceCloneDraft::Step::voiceDetails;

    m_indicator->setEnabled(!busy);
    static_cast<StepButton *>(m_sourceStepButton)->setState(true, !onDetails);
    static_cast<StepButton *>(m_detailsStepButton)->setState(onDetails, onDetails);
    m_detailsStepButton->setEnabled(valid);
    m_detailsStepButton->setToolTip(valid ? QStringLiteral("Voice Details")
                                          : QStringLiteral("Import a valid audio sample first."));
    static_cast<Connector *>(m_connector)->setActive(onDetails);

    m_draftNotice->parentWidget()->setVisible(draft.hasDraft());
    m_discardButton->setEnabled(!draft.isSaving());
    m_importNotice->parentWidget()->setVisible(draft.isImporting());

    if (m_detailsStep->isVisibleTo(m_steps) != onDetails) {
        m_sourceStep->setVisible(!onDetails);
        m_detailsStep->setVisible(onDetails);
        // A new step starts at the top of the page.
        m_scroll->verticalScrollBar()->setValue(0);
    }
    m_steps->setEnabled(!busy);

    if (draft.savedVoiceName())
        m_savedLine->setText(QString::fromUtf8("\u2713 \u201c") + *draft.savedVoiceName() +
                             QString::fromUtf8("\u201d is saved in My Voices. Choose Use there to "
                                               "create speech."));
    m_savedLine->parentWidget()->setVisible(draft.savedVoiceName().has_value());
    m_savedLine->setContentsMargins(0, 0, 0, 20);
    const bool hasRecording = draft.sourceAudioURL().has_value();
    m_dropZone->parentWidget()->setVisible(!hasRecording);
    refreshPreviewCard(*m_sourceCard);
    refreshPreviewCard(*m_detailsCard);
    m_sourceCard->frame->parentWidget()->setVisible(hasRecording);
    m_detailsCard->frame->parentWidget()->setVisible(hasRecording);
    const DurationQuality quality = durationQuality();
    m_durationValue->setText(formatDuration(draft.audioDuration()));
    setTextColor(m_durationValue, durationQualityColor(quality, palette()));
    static_cast<DurationBar *>(m_durationBar)
        ->setValue(draft.audioDuration(), durationQualityColor(quality, palette()));
    m_continueButton->setVisible(hasRecording);
    m_continueButton->setEnabled(valid);
    setOpacity(m_continueButton, valid ? 1.0 : 0.5);

    for (QLabel *line : {m_sourceErrorLine, m_detailsErrorLine}) {
        line->setText(draft.saveError() ? QString::fromUtf8("\u26A0 ") + *draft.saveError()
                                        : QString());
        line->parentWidget()->setVisible(draft.saveError().has_value());
    }

    if (m_nameField->text() != draft.voiceName())
        m_nameField->setText(draft.voiceName());
    if (m_descriptionField->toPlainText() != draft.voiceDescription())
        m_descriptionField->setPlainText(draft.voiceDescription());
    if (m_transcriptField->toPlainText() != draft.transcript())
        m_transcriptField->setPlainText(draft.transcript());
    if (m_tagField->text() != draft.currentTag())
        m_tagField->setText(draft.currentTag());
    QStringList shownTags;
    for (QLabel *label : m_tagChips->findChildren<QLabel *>())
        shownTags << label->text();
    if (shownTags != draft.voiceTags())
        refreshTags();
    refreshChips();

    const std::optional<QString> validation = draft.validationMessage();
    m_saveButton->setEnabled(!validation);
    static_cast<GradientButton *>(m_saveButton)->setBusy(draft.isSaving());
    setOpacity(m_saveButton, validation && !draft.isSaving() ? 0.5 : 1.0);
    m_saveButton->setAccessibleName(draft.isSaving() ? QStringLiteral("Saving voice sample")
                                                     : QStringLiteral("Save voice sample"));
    m_validationLine->setText(validation.value_or(QString()));
    m_validationLine->setVisible(validation.has_value());
    // The page scrolls rather than squeezing its fields when the window is short.
    QWidget *page = m_scroll->widget();
    page->setMinimumHeight(page->layout()->sizeHint().height());
    m_refreshing = false;
}

void VoiceCloneView::goToStep(VoiceCloneDraft::Step step)
{
    if (step == VoiceCloneDraft::Step::voiceDetails && !m_draft->isSourceAudioValid())
        return;
    m_draft->setCurrentStep(step);
    if (step == VoiceCloneDraft::Step::voiceDetails && m_nameField->isVisible())
        m_nameField->setFocus();
}

VoiceCloneView::DurationQuality VoiceCloneView::durationQuality(double d)
{
    if (!(d > 0))
        return DurationQuality::none;
    if (d < 3)
        return DurationQuality::tooShort;
    if (d < 10)
        return DurationQuality::workable;
    if (d <= 30)
        return DurationQuality::recommended;
    return DurationQuality::long_;
}

QString VoiceCloneView::durationQualityMessage(DurationQuality quality)
{
    switch (quality) {
    case DurationQuality::none:
        return {};
    case DurationQuality::tooShort:
        return QString::fromUtf8("Too short — need at least 3s");
    case DurationQuality::workable:
        return QString::fromUtf8("Works with some models — 10s+ recommended");
    case DurationQuality::recommended:
        return QStringLiteral("Recommended for reliable cloning");
    case DurationQuality::long_:
        break;
    }
    return QString::fromUtf8("Long sample — most models work best with 10–30s");
}

QColor VoiceCloneView::durationQualityColor(DurationQuality quality, const QPalette &palette)
{
    switch (quality) {
    case DurationQuality::none:
        return QuenlaDesign::foreground(Foreground::secondary, palette);
    case DurationQuality::workable:
        return violet();
    case DurationQuality::recommended:
        return QuenlaDesign::Colors::success();
    case DurationQuality::tooShort:
    case DurationQuality::long_:
        break;
    }
    return QColor(255, 149, 0);
}

QString VoiceCloneView::formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0s");
    const auto n = qint64(std::trunc(seconds));
    if (n < 60)
        return QStringLiteral("%1s").arg(n);
    return QStringLiteral("%1m %2s").arg(n / 60).arg(n % 60);
}

double VoiceCloneView::durationFillWidth(double seconds, double width)
{
    if (!(seconds > 0))
        return 0;
    return std::max(width * std::min(seconds / 30.0, 1.0), 8.0);
}

void VoiceCloneView::stopPreviewPlayback()
{
    m_previewPlaybackToken = QUuid::createUuid();
    if (m_previewPlayer) {
        std::unique_ptr<PlaybackEngine> player = std::move(m_previewPlayer);
        player->disconnect(this);
        player->stop();
    }
    if (m_isPlayingPreview) {
        m_isPlayingPreview = false;
        if (m_draft)
            refresh();
    }
}

void VoiceCloneView::togglePreview(const QString &url)
{
    if (m_isPlayingPreview) {
        stopPreviewPlayback();
        return;
    }
    try {
        m_previewPlayer = m_services.players->openFile(url);
    } catch (const std::exception &error) {
        stopPreviewPlayback();
        m_draft->setSaveError(QStringLiteral("Could not play audio: ") +
                              userFacingDescription(error));
        return;
    }
    const QUuid token = QUuid::createUuid();
    m_previewPlaybackToken = token;
    QObject *origin = m_previewPlayer.get();
    AudioFocus::instance().postStopAllAudioPlayback(origin);
    AudioFocus::instance().postStopAllAudioPreview(origin);
    m_previewPlayer->play();
    if (!m_previewPlayer->isPlaying()) {
        stopPreviewPlayback();
        m_draft->setSaveError(
            QStringLiteral("Could not start the preview. Check your audio output and try again."));
        return;
    }
    m_draft->setSaveError(std::nullopt);
    m_isPlayingPreview = true;
    connect(
        m_previewPlayer.get(), &PlaybackEngine::finished, this,
        [this, token](bool) { onPreviewEnded(token); }, Qt::QueuedConnection);
    const int milliseconds = int(std::ceil(m_previewPlayer->duration() * 1000));
    QTimer::singleShot(std::max(milliseconds, 0), this, [this, token] { onPreviewEnded(token); });
    refresh();
}

void VoiceCloneView::onPreviewEnded(QUuid token)
{
    if (token != m_previewPlaybackToken || (m_previewPlayer && m_previewPlayer->isPlaying()))
        return;
    m_previewPlayer.reset();
    if (m_isPlayingPreview) {
        m_isPlayingPreview = false;
        refresh();
    }
}

void VoiceCloneView::removeAudio()
{
    stopPreviewPlayback();
    m_draft->removeAudio();
}

void VoiceCloneView::requestRemoveAudio()
{
    if (isBlank(m_draft->transcript())) {
        removeAudio();
        return;
    }
    if (m_services.confirm(this, QStringLiteral("Remove the source audio?"),
                           QStringLiteral("The transcript belongs to this recording and will also "
                                          "be cleared. Other voice details and your original file "
                                          "will be kept."),
                           QStringLiteral("Remove Audio and Transcript"),
                           QStringLiteral("Keep Audio")))
        removeAudio();
}

void VoiceCloneView::requestDiscard()
{
    if (m_services.confirm(this, QStringLiteral("Discard this voice draft?"),
                           QStringLiteral("The imported copy, transcript, and unsaved voice "
                                          "details will be removed. Your original audio file is "
                                          "not affected."),
                           QStringLiteral("Discard Draft"), QStringLiteral("Keep Editing")))
        resetForm();
}

void VoiceCloneView::resetForm()
{
    stopPreviewPlayback();
    m_draft->reset();
}

void VoiceCloneView::cancelImport()
{
    m_draft->setImportToken(QUuid::createUuid());
    m_draft->setImporting(false);
}

void VoiceCloneView::startStaging(QString path, QUuid token, QString failurePrefix)
{
    QPointer<VoiceCloneView> view(this);
    QPointer<VoiceCloneDraft> draft(m_draft);
    auto run = [](QPointer<VoiceCloneView> view, QPointer<VoiceCloneDraft> draft, QString path,
                  QUuid token, QString failurePrefix) -> QCoro::Task<void> {
        QString staged;
        try {
            auto staging = runInBackground([path] { return VoiceCloneDraft::stageAudio(path); });
            staged = co_await std::move(staging);
        } catch (const std::exception &error) {
            if (draft && draft->importToken() == token) {
                draft->setImporting(false);
                draft->setSaveError(failurePrefix + userFacingDescription(error));
            }
            co_return;
        }
        auto loading = loadAudio(view, draft, staged, token);
        co_await std::move(loading);
    };
    run(view, draft, std::move(path), token, std::move(failurePrefix));
}

void VoiceCloneView::pickAudioFile()
{
    if (m_draft->isSaving() || m_draft->isImporting())
        return;
    QPointer<VoiceCloneView> view(this);
    m_services.chooseAudioFile(this, [view](std::optional<QString> path) {
        if (!view || !path || view->m_draft->isSaving() || view->m_draft->isImporting())
            return;
        const QUuid token = view->m_draft->beginImport();
        view->startStaging(*path, token, QStringLiteral("Couldn't import selected file: "));
    });
}

bool VoiceCloneView::handleDrop(const QMimeData *data)
{
    if (!data || m_draft->isSaving() || m_draft->isImporting())
        return false;
    if (!data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1) {
        m_draft->setSaveError(QStringLiteral("Choose one source recording at a time."));
        return false;
    }
    const QUuid token = m_draft->beginImport();
    // A web address goes on to staging, which refuses it with "Choose a local audio file.".
    const QUrl url = urls.first();
    startStaging(url.isLocalFile() ? url.toLocalFile() : url.toString(), token,
                 QStringLiteral("Couldn't import dropped file: "));
    return true;
}

void VoiceCloneView::createVoiceClone()
{
    const std::optional<VoiceCloneDraft::SaveRequest> request = m_draft->makeSaveRequest();
    if (!request)
        return;
    stopPreviewPlayback();
    m_draft->setSaving(true);
    m_draft->setSaveError(std::nullopt);
    SaveContext context;
    context.view = this;
    context.draft = m_draft;
    context.store = m_services.store;
    context.toasts = m_services.toasts;
    context.publishProfiles = m_services.publishProfiles;
    context.track = m_services.track;
    context.captureError = m_services.captureError;
    context.physicalMemoryBytes = m_services.physicalMemoryBytes();
    QPointer<VoiceCloneView> view(this);
    context.isVisible = [view] { return view && view->m_isVisible; };
    saveVoiceClone(std::move(context), *request);
}

void VoiceCloneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_isVisible = true;
    m_draft->checkSourceAvailability();
}

void VoiceCloneView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_isVisible = false;
    stopPreviewPlayback();
}

bool VoiceCloneView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dropZone) {
        auto setDragging = [this](bool dragging) {
            m_isDraggingOver = dragging;
            static_cast<DropZoneFrame *>(m_dropZone)->setDragging(dragging);
        };
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            if (enter->mimeData()->hasUrls()) {
                setDragging(true);
                enter->acceptProposedAction();
            }
            return true;
        }
        case QEvent::DragLeave:
            setDragging(false);
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            setDragging(false);
            if (handleDrop(drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quenla
