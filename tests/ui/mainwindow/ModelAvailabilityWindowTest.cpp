/*
 * Checks how the real window offers models that lack something for their install, from the model
 * picker to the composer's install banner. The test clears the server setting, opens the picker,
 * compares the rows with what the host can install and picks fish-s2-pro. It then follows one
 * install button through three states: disabled with a reason, enabled once the setting names a
 * server program, and failed with an error banner tied to the chosen model. Each step builds on
 * the selection and setting left by the one before.
 */
#include "bridges/BridgeRuntimeProfile.h"
#include "bridges/FishS2Service.h"
#include "engine/InstallAvailability.h"
#include "ui/composer/ComposerView.h"
#include "ui/mainwindow/ModelPicker.h"
#include "workspace/window/ContentViewModel.h"

#include "ProgramWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Counts a hidden widget as missing, so one null check covers both. isVisible() also needs the
// ancestors to be visible, so a child of a hidden banner gives null too.
QWidget *shown(QWidget *root, const char *name)
{
    QWidget *widget = root->findChild<QWidget *>(QString::fromLatin1(name));
    return widget && widget->isVisible() ? widget : nullptr;
}

QString labelText(QWidget *root, const char *name)
{
    auto *label = qobject_cast<QLabel *>(shown(root, name));
    return label ? label->text() : QString();
}

} // namespace

// On this build only the shipped model and the Python road can install; the rest are offered as
// not available, with what they lack, and their install controls cannot be pressed until the
// installation gets what they need.
TEST(ModelAvailabilityInTheWindow, modelsThisBuildCannotInstallSayWhyAndOfferNoInstall)
{
    const QString serverKey = QString::fromLatin1(kFishS2ExecutableSetting);
    // The setting is cleared before the window exists, so its engines start without a server
    // program. The guard is declared before the window and so runs after the window is destroyed,
    // also when an ASSERT leaves the test early.
    DefaultsStore::standard().remove(serverKey);
    const auto forgetServer = qScopeGuard([&] { DefaultsStore::standard().remove(serverKey); });

    test::ProgramWindow w;
    ASSERT_TRUE(w.view);
    ContentViewModel *model = w.view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasInitialized(); }, 5000));

    QTest::mouseClick(w.view->modelPickerButton(), Qt::LeftButton);
    ModelPickerPopover *popover = w.view->modelPickerPopover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 2000));
    const bool python = InstallRoads::hasSupportedPython(python311And312Candidates());
    QStringList unavailable;
    for (ModelPopoverRow *row : popover->rows()) {
        SCOPED_TRACE(row->modelID().toStdString());
        // The expectation follows the host: without a supported Python, omnivoice misses the
        // second branch and must read as unavailable like the rest.
        if (row->modelID() == QLatin1String("kokoro")) {
            EXPECT_EQ(row->indicator(), ModelPopoverRow::Indicator::none);
        } else if (row->modelID() == QLatin1String("omnivoice") && python) {
            EXPECT_EQ(row->indicator(), ModelPopoverRow::Indicator::download);
        } else {
            EXPECT_EQ(row->indicator(), ModelPopoverRow::Indicator::unavailable);
            EXPECT_TRUE(row->toolTip().startsWith(QLatin1String("This ")))
                << row->toolTip().toStdString();
            EXPECT_TRUE(
                row->accessibleDescription().startsWith(QLatin1String(kNotAvailableInThisBuild)));
            unavailable << row->modelID();
        }
    }
    // With no rows the loop above would check nothing and pass; this line fails in that case,
    // because the list stays empty.
    EXPECT_TRUE(unavailable.contains(QStringLiteral("fish-s2-pro")));
    ASSERT_NE(popover->familyHeader(), nullptr);
    EXPECT_TRUE(popover->familyHeader()->accessibleDescription().contains(
        QLatin1String("PyTorch runtime description")));
    test::saveScreenshot(popover, QStringLiteral("model-picker-not-available"));

    const auto rows = popover->rows();
    const auto fishRow = std::find_if(rows.begin(), rows.end(), [](ModelPopoverRow *row) {
        return row->modelID() == QLatin1String("fish-s2-pro");
    });
    ASSERT_NE(fishRow, rows.end());
    QTest::mouseClick(*fishRow, Qt::LeftButton);
    ASSERT_EQ(model->models().selectedModelID(), QStringLiteral("fish-s2-pro"));
    test::settleEvents();

    ComposerView *composer = w.view->findChild<ComposerView *>();
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(composer, "installBanner"); }, 2000));
    auto *install = qobject_cast<QPushButton *>(shown(composer, "installButton"));
    ASSERT_NE(install, nullptr);
    EXPECT_FALSE(install->isEnabled());
    EXPECT_TRUE(labelText(composer, "installUnavailableReason")
                    .contains(QLatin1String("Fish Audio S2 Pro server program (s2)")));
    EXPECT_EQ(install->accessibleDescription(), labelText(composer, "installUnavailableReason"));
    test::saveScreenshot(&w.window, QStringLiteral("composer-not-available-in-this-build"));

    // A server program named in the settings makes it a download again.
    DefaultsStore::standard().setValue(serverKey,
                                       QStringLiteral(QUENLA_TEST_SOURCE_DIR "/standins/s2.py"));
    // The refresh has to follow the write, so that the states are worked out with the new setting.
    // `install` is still the button found earlier, so that same widget must become enabled.
    w.engine.refreshInstallStates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return install->isEnabled(); }, 2000));
    EXPECT_EQ(shown(composer, "installUnavailableReason"), nullptr);

    // Its install fails here (this build pins no digests for its files): the error belongs to
    // Fish Audio S2 Pro, goes with it when another model is chosen and comes back with it.
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(composer, "statusBanner"); }, 20000));
    model->setSelectedModelID(QStringLiteral("kokoro"));
    // shown() gives null for a hidden banner as for a deleted one, so the wait holds whichever way
    // the view takes it away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(composer, "statusBanner"); }, 2000));
    model->setSelectedModelID(QStringLiteral("fish-s2-pro"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(composer, "statusBanner"); }, 2000));
}
