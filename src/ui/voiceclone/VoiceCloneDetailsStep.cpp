#include "ui/voiceclone/VoiceCloneView.h"

#include "audio/FFmpegPlaybackEngine.h"
#include "audio/PlaybackEngine.h"
#include "domain/SpeechHardware.h"
#include "foundation/AudioFocus.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Text.h"
#include "reporting/AnalyticsService.h"
#include "ui/design/Color.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voiceclone/FlowLayout.h"
#include "ui/voiceclone/VoiceCloneWidgets.h"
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

// The second step of the editor: name, transcript, tags and attributes, and the save.

namespace quenla {

using namespace voiceclone;

namespace {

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
            fields->addWidget(QuenlaDesign::divider(form, Qt::Horizontal, 0.04));
            fields->addSpacing(16);
        }
        auto *labelRow = new QHBoxLayout;
        labelRow->setSpacing(4);
        QLabel *title = QuenlaDesign::textLabel(label.toUpper(), 12, QFont::DemiBold,
                                                Foreground::secondary, form);
        QFont spaced = title->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        title->setFont(spaced);
        labelRow->addWidget(title);
        if (optional)
            labelRow->addWidget(QuenlaDesign::textLabel(QStringLiteral("(Optional)"), 10,
                                                        QFont::Normal, Foreground::tertiary, form));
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
    QLabel *hint = QuenlaDesign::textLabel(
        QStringLiteral("Enter exactly what is spoken. Fish 8-bit, SparkTTS, "
                       "Qwen3-TTS, and OmniVoice require this for reliable "
                       "cloning."),
        11, QFont::Normal, Foreground::tertiary, transcriptBox);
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

    m_detailsErrorLine = QuenlaDesign::textLabel(QString(), 12, QFont::Normal, step);
    m_detailsErrorLine->setWordWrap(true);
    QuenlaDesign::setTextColor(m_detailsErrorLine, QuenlaDesign::Colors::error());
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
    m_validationLine =
        QuenlaDesign::textLabel(QString(), 11, QFont::Normal, Foreground::secondary, step);
    layout->addSpacing(8);
    layout->addWidget(m_validationLine, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return step;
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
        QLabel *text = QuenlaDesign::textLabel(tag, 12, QFont::Medium, chip);
        QuenlaDesign::setTextColor(text, violet());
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

} // namespace quenla
