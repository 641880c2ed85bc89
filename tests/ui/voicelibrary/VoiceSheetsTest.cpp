/*
 * Drives two voice-library sheets with mouse clicks and key presses and checks what they hand back
 * through their save and cancel callbacks. The editor tests read the sheet's own state between
 * inputs and then compare it with the state passed on save. The designed-voice test gives its
 * sheet a tone made with sox and a function that opens a playback engine, and follows the preview
 * from start to end. Callbacks are set before the first input, since saving and cancelling are
 * seen only through them.
 */
#include "ui/voicelibrary/ReferenceProfileEditorSheet.h"
#include "ui/voicelibrary/SaveDesignedVoiceSheet.h"

#include "audio/FFmpegPlaybackEngine.h"
#include "support/TestEnvironment.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quenla {
namespace {

ReferenceVoiceProfile germanSample()
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("Greta");
    profile.audioFilename = QStringLiteral("greta.wav");
    // German comes first: the editor takes the first preferred language as its picker choice, and
    // French never shows up in the checks.
    profile.preferredLanguages = {SpeechLanguage::german, SpeechLanguage::french};
    profile.traits.useCase = VoiceProfileUseCase::narration;
    profile.traits.qualities = {VoiceProfileQuality::warm};
    return profile;
}

TEST(ReferenceProfileEditorSheet, editsItsOwnCopyAndHandsItOverOnSave)
{
    ReferenceProfileEditorSheet sheet(
        ReferenceProfileEditorState::editing(germanSample(), SpeechLanguage::englishUS));
    // Each handed-over state is copied here, so the two saves can be told apart by position
    // afterwards.
    std::vector<ReferenceProfileEditorState> saved;
    int cancelled = 0;
    sheet.onSave = [&](const ReferenceProfileEditorState &state) { saved.push_back(state); };
    sheet.onCancel = [&] { ++cancelled; };
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("Edit Voice Sample"));
    // The sample's own first language wins over the English passed beside it.
    EXPECT_EQ(sheet.languagePicker()->currentText(), displayName(SpeechLanguage::german));

    // Tags: trimmed, exact duplicates stay in the field, another case is another tag.
    for (const char *typed : {"  calm ", "calm", "Calm", "   "}) {
        sheet.tagField()->setText(QString::fromUtf8(typed));
        QTest::keyClick(sheet.tagField(), Qt::Key_Return);
    }
    EXPECT_EQ(sheet.state().traits.tags, (QStringList{"calm", "Calm"}));
    // The blank entry was typed last; it adds no tag, yet the field is not cleared either.
    EXPECT_EQ(sheet.tagField()->text(), QStringLiteral("   "));
    // The remove buttons follow the order of the tags, so the front one takes away "calm" and
    // leaves "Calm".
    QTest::mouseClick(sheet.tagRemoveButtons().front(), Qt::LeftButton);
    EXPECT_EQ(sheet.state().traits.tags, QStringList{"Calm"});

    // The selected chip turns its choice off.
    QTest::mouseClick(sheet.genderChips()[1], Qt::LeftButton);
    EXPECT_EQ(sheet.state().traits.gender, SpeechVoiceGender::female);
    QTest::mouseClick(sheet.genderChips()[1], Qt::LeftButton);
    EXPECT_EQ(sheet.state().traits.gender, SpeechVoiceGender::unknown);
    QTest::mouseClick(sheet.ageChips()[2], Qt::LeftButton);
    EXPECT_EQ(sheet.state().traits.age, VoiceProfileAge::old);

    // A name of spaces counts as empty for the button, but the spaces around "Ann" are not
    // trimmed: they reach the save callback as typed.
    sheet.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("  Ann "));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    test::saveScreenshot(&sheet, "voice-sample-editor");

    // Two presses while the save runs hand it over once.
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, QStringLiteral("  Ann "));
    EXPECT_EQ(saved[0].language, SpeechLanguage::german);
    EXPECT_EQ(saved[0].traits.useCase, VoiceProfileUseCase::narration);
    // The button stays off after the callback returns. Only setSaving(false) ends the save;
    // without it the later click would not produce a second entry.
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.setSaving(false);

    // "Any" stands for no language; the window's state of the same presentation carries on.
    sheet.languagePicker()->setCurrentIndex(0);
    // Taking the sheet's current state keeps it the same presentation. Only the name differs, to
    // show that adopting it does not overwrite what the user typed.
    ReferenceProfileEditorState next = sheet.state();
    next.name = QStringLiteral("ignored");
    sheet.adopt(next);
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("  Ann "));
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].language, std::nullopt);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}

TEST(ReferenceProfileEditorSheet, createsFromAFileNamedWithoutItsLastExtension)
{
    // Only ".wav" is cut off: "My Voice.take2.wav" becomes "My Voice.take2", inner dot included.
    const ReferenceProfileEditorState state = ReferenceProfileEditorState::creating(
        QStringLiteral("/tmp/My Voice.take2.wav"), std::nullopt);
    ReferenceProfileEditorSheet sheet(state);
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("My Voice.take2"));
    EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("Import Voice Sample"));
    EXPECT_EQ(sheet.languagePicker()->currentText(), QStringLiteral("Any"));
}

// The sheet's own preview plays and stops; Return saves trimmed texts; Escape cancels.
TEST(SaveDesignedVoiceSheet, previewsNamesAndSaves)
{
    const QString path = test::currentEnvironment().tempDir() + "/design.wav";
    // This call blocks until sox has finished, so the one-second file is complete before the sheet
    // can open it.
    QProcess::execute("sox", {"-n", "-r", "24000", "-c", "1", path, "synth", "1", "sine", "300"});
    int opened = 0;
    SaveDesignedVoiceSheet sheet(QStringLiteral("0:01"), path, QStringLiteral("Warm"),
                                 QStringLiteral("warm, friendly narrator"),
                                 [&](const QString &file) {
                                     ++opened;
                                     return DefaultPlaybackEngineFactory().openFile(file);
                                 });
    QStringList saved;
    int cancelled = 0;
    sheet.onSave = [&](const QString &name, const QString &description) {
        saved << name << description;
    };
    sheet.onCancel = [&] { ++cancelled; };
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.descriptionEditor()->toPlainText(), QStringLiteral("warm, friendly narrator"));
    QTest::mouseClick(sheet.playButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(sheet.isPlaying());
    // It ends by itself and the button follows within the watch's 200 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isPlaying(); }, 5000));
    // Two presses in a row start and stop the preview. This relies on the wait above: if the first
    // run were still playing, the first press would stop it and the second would start it again.
    QTest::mouseClick(sheet.playButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.playButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isPlaying());
    test::saveScreenshot(&sheet, "save-designed-voice");

    sheet.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // Return in the name field is a second way to save, so the blank name is tried there as well
    // as on the button.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(saved.isEmpty());
    sheet.nameField()->setText(QStringLiteral("  Warm narrator \n"));
    sheet.descriptionEditor()->setPlainText(QStringLiteral("  calm \n"));
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    // The list is flat, name then description, so exactly two entries also show that the blank
    // attempt saved nothing and Return saved once.
    EXPECT_EQ(saved, (QStringList{"Warm narrator", "calm"}));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}

} // namespace
} // namespace quenla
