/*
 * Declares a survey page whose answers live in the flow model, while the page keeps pointers to
 * the widgets that show them. The lookup methods give access to those widgets by question and
 * option key, and refresh() writes the model's answers into them.
 */
#pragma once

#include "onboarding/OnboardingFlowModel.h"

#include <QWidget>

#include <map>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace quenla {

class OBChip;
class ReduceMotion;

// The fourth step: three single-choice questions as chip groups (with a field for "other") and
// the "Tell us more" card with the priorities and the e-mail opt-in.
class AboutStep : public QWidget {
    Q_OBJECT

public:
    AboutStep(OnboardingFlowModel &model, const ReduceMotion &motion, QWidget *parent = nullptr);

    OBChip *chip(OnboardingFlowModel::Question question, const QString &key) const;
    QLineEdit *otherField(OnboardingFlowModel::Question question) const;
    OBChip *priorityChip(const QString &key) const;
    QToolButton *moreToggle() const { return m_more; }
    QCheckBox *emailSwitch() const { return m_emailOptIn; }
    QLineEdit *emailField() const { return m_email; }
    QLabel *emailNote() const { return m_note; }

private:
    // The widgets of one question: its chips by option key, and the field for a free answer.
    struct Group {
        std::map<QString, OBChip *> chips;
        QLineEdit *other = nullptr;
    };
    // Also enters the card's chips and field into m_groups, where refresh() finds them.
    QWidget *surveyCard(const QString &title, OnboardingFlowModel::Question question,
                        const std::vector<OnboardingFlowModel::Option> &options,
                        const QString &prompt);
    QWidget *moreCard();
    void refresh();

    // Held by reference, so the model must outlive this page.
    OnboardingFlowModel &m_model;
    std::map<OnboardingFlowModel::Question, Group> m_groups;
    std::map<QString, OBChip *> m_priorities;
    QToolButton *m_more = nullptr;
    QWidget *m_moreContent = nullptr;
    QCheckBox *m_emailOptIn = nullptr;
    QLineEdit *m_email = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace quenla
