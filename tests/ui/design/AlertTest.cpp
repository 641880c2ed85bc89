/*
 * Opens a real alert with a Cancel and a destructive button over a small window and checks its
 * layout, colours, keyboard handling and answers. The fixture builds a new alert for each test,
 * and openAlert() shows it without blocking, so the test can go on sending keys and clicks. An
 * alert opened that way is deleted by the fixture, while one opened through ask() deletes itself.
 */
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaDesign.h"

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

struct AlertFixture : testing::Test {
    // The alert is a child of this window. TearDown deletes it first, which also takes it off the
    // window's list of children.
    QWidget window;
    QuenlaAlert *alert = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *remove = nullptr;

    void SetUp() override
    {
        window.resize(600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Both texts are longer than one line of the alert, so that wrapping is really tested.
        alert = new QuenlaAlert(
            QStringLiteral("Delete this recording from the history of the studio for good?"),
            QStringLiteral("The saved audio, its text and its metadata will be permanently "
                           "removed. Recordings kept elsewhere are not affected."),
            &window);
        cancel = alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
        remove =
            alert->addButton(QStringLiteral("Delete Recording"), QuenlaAlert::Role::destructive);
    }
    void TearDown() override { delete alert; }

    // open() returns at once, unlike exec(), so the wait is needed before sizes or focus can be
    // relied on.
    bool openAlert()
    {
        alert->open();
        return QTest::qWaitForWindowExposed(alert);
    }
};

TEST_F(AlertFixture, showsTheTitleMessageAndButtonsInFull)
{
    ASSERT_TRUE(openAlert());
    auto *title = alert->findChild<QLabel *>(QStringLiteral("alertTitle"));
    auto *message = alert->findChild<QLabel *>(QStringLiteral("alertMessage"));
    ASSERT_TRUE(title && message);
    for (QLabel *label : {title, message}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());
        // Wrapped over as many lines as it needs, inside the alert: nothing is cut.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // The label's corner is mapped into the alert's coordinates first, because a widget's own
        // position is relative to its parent.
        EXPECT_TRUE(alert->rect().contains(QRect(label->mapTo(alert, QPoint()), label->size())));
    }
    EXPECT_EQ(title->text(), alert->windowTitle());
    EXPECT_GT(title->height(), title->fontMetrics().height()) << "a long title wraps";
    for (QPushButton *button : alert->buttons()) {
        SCOPED_TRACE(button->text().toStdString());
        // The button must be at least as wide as its text, or the caption would be cut.
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()));
        EXPECT_TRUE(alert->rect().contains(QRect(button->mapTo(alert, QPoint()), button->size())));
    }
    EXPECT_FALSE(test::saveScreenshot(alert, QStringLiteral("alert")).isEmpty());
}

TEST_F(AlertFixture, drawsTheDestructiveButtonInTheErrorColour)
{
    ASSERT_TRUE(openAlert());
    EXPECT_TRUE(remove->property("destructive").toBool());
    EXPECT_FALSE(cancel->property("destructive").toBool());
    const QImage picture = remove->grab().toImage();
    // An eighth of the width at half height lies left of the centred caption and away from the
    // corners: for a 160 by 32 picture that is the point 20, 16.
    const QColor fill = picture.pixelColor(picture.width() / 8, picture.height() / 2);
    const QColor error = QuenlaDesign::Colors::error();
    // The differences of the three channels are added up and may reach 30, for example 10 in each,
    // so slight shading passes.
    EXPECT_LE(std::abs(fill.red() - error.red()) + std::abs(fill.green() - error.green()) +
                  std::abs(fill.blue() - error.blue()),
              30)
        << fill.name().toStdString();
    const QImage plain = cancel->grab().toImage();
    EXPECT_NE(plain.pixelColor(plain.width() / 8, plain.height() / 2), fill);
}

TEST_F(AlertFixture, escapeAndClosingAnswerCancel)
{
    ASSERT_TRUE(openAlert());
    // Focus is put on the other button first, so that Cancel cannot be the answer just because it
    // had the focus.
    remove->setFocus();
    std::vector<QAbstractButton *> clicked;
    QObject::connect(alert, &QuenlaAlert::buttonClicked,
                     [&](QAbstractButton *button) { clicked.push_back(button); });
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_EQ(alert->clickedButton(), cancel);
    EXPECT_EQ(alert->result(), QDialog::Rejected);
    // Exactly one signal: closing the dialog must not report the answer a second time.
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked.front(), cancel);
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(AlertFixture, returnAndSpacePressTheFocusedButtonAndCancelHasFocusFirst)
{
    struct Case {
        const char *name;
        Qt::Key key;
        bool focusDestructive;
    } cases[] = {
        {"Return at open", Qt::Key_Return, false},
        {"Return on the destructive button", Qt::Key_Return, true},
        {"Space on the destructive button", Qt::Key_Space, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An alert keeps its clicked button, so each case needs a new one. SetUp() also replaces
        // the cancel and remove pointers, which dangle after the delete.
        delete alert;
        SetUp();
        ASSERT_TRUE(openAlert());
        // Focus may arrive on a later turn of the event loop, so it is polled. Cancel having it
        // first means that a hasty Return deletes nothing.
        QTRY_COMPARE(alert->focusWidget(), cancel);
        if (c.focusDestructive)
            remove->setFocus();
        // The key goes to whatever holds the focus, so the case also covers the move to the
        // destructive button.
        QTest::keyClick(QApplication::focusWidget(), c.key);
        QTRY_VERIFY(!alert->isVisible());
        EXPECT_EQ(alert->clickedButton(), c.focusDestructive ? remove : cancel);
    }
}

TEST_F(AlertFixture, askAnswersOnceWithTheButtonAndDeletesItself)
{
    // Becomes null when the alert is destroyed, which a plain pointer could not show.
    QPointer<QuenlaAlert> watched = alert;
    std::vector<QAbstractButton *> answers;
    alert->ask([&](QAbstractButton *button) { answers.push_back(button); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    remove->click();
    QTRY_VERIFY(!watched);
    // The alert has already deleted itself; without this line TearDown would delete it a second
    // time.
    alert = nullptr;
    ASSERT_EQ(answers.size(), 1u);
    // Only the addresses are compared. The button went with the alert, so it must not be
    // dereferenced here.
    EXPECT_EQ(answers.front(), remove);
}

} // namespace
