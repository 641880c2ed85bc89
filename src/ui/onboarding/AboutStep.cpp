/*
 * Builds the survey page and keeps it equal to the answers held by the flow model. The constructor
 * creates one card for each of three questions plus a card that folds open, and the chips and
 * fields are kept in maps that refresh() and the lookup methods use. Input goes one way round: a
 * click or an edit calls the model, and the model's answersChanged signal runs refresh(), which
 * rewrites the widgets from the answers. Because refresh() also writes to widgets that report to
 * the model, it must do so without setting off their handlers.
 */
#include "ui/onboarding/AboutStep.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/OBChip.h"
#include "ui/onboarding/OBFlowLayout.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/OnboardingPieces.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

namespace {

// Picks the answer that belongs to a question. currentTool leaves the switch and takes the return
// after it, and so would a question added to the enum but not here.
std::optional<QString> selectionOf(const OnboardingSurveyAnswers &answers,
                                   OnboardingFlowModel::Question question)
{
    switch (question) {
    case OnboardingFlowModel::Question::useCase:
        return answers.useCase;
    case OnboardingFlowModel::Question::source:
        return answers.source;
    case OnboardingFlowModel::Question::currentTool:
        break;
    }
    return answers.currentTool;
}

// Must pair questions with answers just as selectionOf() does, or a question would show the free
// text of another one.
QString otherOf(const OnboardingSurveyAnswers &answers, OnboardingFlowModel::Question question)
{
    switch (question) {
    case OnboardingFlowModel::Question::useCase:
        return answers.useCaseOther;
    case OnboardingFlowModel::Question::source:
        return answers.sourceOther;
    case OnboardingFlowModel::Question::currentTool:
        break;
    }
    return answers.currentToolOther;
}

QLabel *leadingLabel(const QString &text, double size, QFont::Weight weight, bool secondary,
                     QWidget *parent)
{
    QLabel *label = OnboardingPieces::inkLabel(text, size, weight, secondary, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

AboutStep::AboutStep(OnboardingFlowModel &model, const ReduceMotion &motion, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    using Q = OnboardingFlowModel::Question;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(OnboardingPieces::heading(
                          motion, QStringLiteral("A little about you"),
                          QStringLiteral("Optional, and it takes 20 seconds. It tells us what to "
                                         "build next."),
                          38, this),
                      0, Qt::AlignHCenter);
    auto *cards = new QWidget(this);
    cards->setMaximumWidth(680);
    // The minimum comes out as 560, so the cards can be between 560 and 680 pixels wide.
    cards->setMinimumWidth(std::min(680, 560));
    auto *stack = new QVBoxLayout(cards);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    const struct {
        const char *title;
        Q question;
        const std::vector<OnboardingFlowModel::Option> &options;
        const char *prompt;
    } questions[] = {
        {"What will you make with Quenla?", Q::useCase, OnboardingFlowModel::useCaseOptions(),
         "What will you make?"},
        {"How did you hear about Quenla?", Q::source, OnboardingFlowModel::sourceOptions(),
         "Where did you hear about it?"},
        {"What do you use for voiceovers today?", Q::currentTool,
         OnboardingFlowModel::currentToolOptions(), "What do you use today?"},
    };
    int index = 0;
    for (const auto &question : questions) {
        QWidget *card = surveyCard(QLatin1String(question.title), question.question,
                                   question.options, QLatin1String(question.prompt));
        stack->addWidget(card);
        // The three questions pass 0, 1 and 2, which leaves index at 3 for the last card.
        entrance(motion, card, index++, 0.1, 0.1);
    }
    QWidget *more = moreCard();
    stack->addWidget(more);
    entrance(motion, more, index, 0.1, 0.1);
    OnboardingPieces::addCentred(column, cards);
    connect(&model, &OnboardingFlowModel::answersChanged, this, &AboutStep::refresh);
    // Comes last, because refresh() uses the widgets of all the cards without checking that they
    // exist.
    refresh();
}

QWidget *AboutStep::surveyCard(const QString &title, OnboardingFlowModel::Question question,
                               const std::vector<OnboardingFlowModel::Option> &options,
                               const QString &prompt)
{
    auto *card = new OnboardingCard(22, true, this);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 22);
    column->setSpacing(12);
    column->addWidget(leadingLabel(title, 15, QFont::DemiBold, false, card));
    auto *chips = new QWidget(card);
    auto *flow = new OBFlowLayout(8, chips);
    // Creates the question's entry on first use. The reference stays valid while other entries are
    // added, because std::map does not move its elements.
    Group &group = m_groups[question];
    for (const OnboardingFlowModel::Option &option : options) {
        auto *chip = new OBChip(option.title, false, chips);
        // The handler gets its own copy of the key, since it runs long after the loop's reference
        // has gone out of scope.
        const QString key = option.key;
        // The handler marks nothing itself: tapOption() settles the answer, and refresh() then
        // marks the chips.
        connect(chip, &QAbstractButton::clicked, this,
                [this, question, key] { m_model.tapOption(question, key); });
        flow->addWidget(chip);
        group.chips[key] = chip;
    }
    column->addWidget(chips);
    group.other = new QLineEdit(card);
    group.other->setPlaceholderText(prompt);
    group.other->setAccessibleName(prompt);
    QLineEdit *field = group.other;
    // textEdited reports the user's typing and not setText(), so neither the correction below nor
    // refresh() calls this handler again.
    connect(field, &QLineEdit::textEdited, this, [this, question, field](const QString &text) {
        m_model.setOtherText(question, text);
        // Past the limit the answer stays as it was, so the field is put back to it here.
        const QString kept = otherOf(m_model.answers(), question);
        if (field->text() != kept) {
            // setText() moves the cursor to the end, so its place is read first and capped to the
            // kept length: with the cursor at 12 and 10 characters kept, it goes to 10.
            const int cursor = std::min(field->cursorPosition(), int(kept.size()));
            field->setText(kept);
            field->setCursorPosition(cursor);
        }
    });
    column->addWidget(group.other);
    return card;
}

QWidget *AboutStep::moreCard()
{
    auto *card = new OnboardingCard(22, false, this);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);
    m_more = new QToolButton(card);
    m_more->setText(QStringLiteral("Tell us more (optional)"));
    m_more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_more->setAutoRaise(true);
    m_more->setCheckable(true);
    m_more->setFont(QuenlaDesign::systemFont(14, QFont::DemiBold));
    // A disclosure line, not a button: no frame in either state.
    m_more->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; "
                                         "color: %1; padding: 2px 0; }")
                              .arg(OBInk::primary().name()));
    // toggled also fires when code calls setChecked(), which is why refresh() blocks the signal
    // while it sets this state.
    connect(m_more, &QToolButton::toggled, this,
            [this](bool open) { m_model.setShowMoreAbout(open); });
    column->addWidget(m_more, 0, Qt::AlignLeft);

    m_moreContent = new QWidget(card);
    auto *content = new QVBoxLayout(m_moreContent);
    content->setContentsMargins(0, 12, 0, 0);
    content->setSpacing(14);
    // The number comes from the model's constant, so the text follows if the limit is changed.
    content->addWidget(leadingLabel(QStringLiteral("What matters most to you? Pick up to %1.")
                                        .arg(OnboardingFlowModel::kPriorityLimit),
                                    14, QFont::DemiBold, false, m_moreContent));
    auto *chips = new QWidget(m_moreContent);
    auto *flow = new OBFlowLayout(8, chips);
    for (const OnboardingFlowModel::Option &option : OnboardingFlowModel::priorityOptions()) {
        auto *chip = new OBChip(option.title, false, chips);
        const QString key = option.key;
        // As with the questions, the chip is marked in refresh() from the priorities the model
        // then holds, not from the click.
        connect(chip, &QAbstractButton::clicked, this,
                [this, key] { m_model.togglePriority(key); });
        flow->addWidget(chip);
        m_priorities[key] = chip;
    }
    content->addWidget(chips);
    m_emailOptIn =
        new QCheckBox(QStringLiteral("Email me product tips and launch offers"), m_moreContent);
    m_emailOptIn->setFont(QuenlaDesign::systemFont(14));
    connect(m_emailOptIn, &QCheckBox::toggled, this,
            [this](bool on) { m_model.setEmailOptIn(on); });
    content->addWidget(m_emailOptIn);
    m_email = new QLineEdit(m_moreContent);
    m_email->setPlaceholderText(QStringLiteral("you@example.com"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // textEdited again, so that refresh() can write the address into the field without sending it
    // back.
    connect(m_email, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setEmail(text); });
    content->addWidget(m_email);
    m_note = leadingLabel(QStringLiteral("Only used for Quenla news. Unsubscribe any time."), 12,
                          QFont::Normal, true, m_moreContent);
    content->addWidget(m_note);
    column->addWidget(m_moreContent);
    return card;
}

// find() leaves the maps as they are, so asking for an unknown question or key gives null and adds
// no entry.
OBChip *AboutStep::chip(OnboardingFlowModel::Question question, const QString &key) const
{
    const auto group = m_groups.find(question);
    if (group == m_groups.end())
        return nullptr;
    const auto found = group->second.chips.find(key);
    return found == group->second.chips.end() ? nullptr : found->second;
}

QLineEdit *AboutStep::otherField(OnboardingFlowModel::Question question) const
{
    const auto group = m_groups.find(question);
    return group == m_groups.end() ? nullptr : group->second.other;
}

OBChip *AboutStep::priorityChip(const QString &key) const
{
    const auto found = m_priorities.find(key);
    return found == m_priorities.end() ? nullptr : found->second;
}

void AboutStep::refresh()
{
    const OnboardingSurveyAnswers &answers = m_model.answers();
    for (auto &[question, group] : m_groups) {
        const std::optional<QString> selected = selectionOf(answers, question);
        // An unanswered question has an empty optional, which equals no key, so none of its chips
        // is selected.
        for (auto &[key, chip] : group.chips)
            chip->setSelected(selected == key);
        // The free-text field is tied to the option key "other": with any other key, or no answer,
        // it is hidden.
        group.other->setVisible(selected == QStringLiteral("other"));
        const QString other = otherOf(answers, question);
        // Skipped when the texts are equal, as they normally are while the user types: setText()
        // would send the cursor to the end.
        if (group.other->text() != other)
            group.other->setText(other);
    }
    for (auto &[key, chip] : m_priorities)
        chip->setSelected(answers.priorities.contains(key));
    const bool open = m_model.showMoreAbout();
    {
        // Without the blocker, a changed state would emit toggled and call setShowMoreAbout() from
        // within a refresh.
        const QSignalBlocker quiet(m_more);
        m_more->setChecked(open);
    }
    m_more->setIcon(QuenlaIcons::icon(
        open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), OBInk::primary()));
    m_moreContent->setVisible(open);
    {
        // Blocked for the same reason: the handler would call setEmailOptIn() on the model.
        const QSignalBlocker quiet(m_emailOptIn);
        m_emailOptIn->setChecked(answers.emailOptIn);
    }
    // The address field and its note depend on the opt-in; hiding the field does not clear its
    // text here.
    m_email->setVisible(answers.emailOptIn);
    m_note->setVisible(answers.emailOptIn);
    if (m_email->text() != answers.email)
        m_email->setText(answers.email);
}

} // namespace quenla
