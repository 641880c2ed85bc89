/*
 * Builds a one-script project in memory and shows its text view, so that tests can drive the
 * editor and check what reaches the script. Edits go in through the text widget or the binding,
 * and results are read back from the document or from the binding's stored markup. Work the view
 * defers needs a turn of the event loop before it can be checked.
 */
#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "foundation/DefaultsStore.h"
#include "projects/Project.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "workspace/projects/ProjectScriptBinding.h"
#include "workspace/script/ScriptEditorController.h"
#include "projects/ProjectTestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace quenla::test {

// Gives the first curated model with fish controls, or kokoro when the catalog has none, so the
// search result is not dereferenced at its end.
inline SpeechModelDescriptor fishModel()
{
    const auto &catalog = SpeechModelDescriptor::curatedCatalog();
    const auto fish = std::find_if(catalog.begin(), catalog.end(), [](const auto &model) {
        return model.features.supportsFishControls;
    });
    return fish == catalog.end() ? SpeechModelDescriptor::kokoro() : *fish;
}

// One script of a project in memory, its binding and a shown text view at 1000 x 600.
struct ScriptTextViewFixture {
    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    DefaultsStore settings{QDir(dataFolder).filePath(QStringLiteral("defaults.conf")),
                           QDir(dataFolder).filePath(QStringLiteral("policy.conf"))};
    Project project;
    std::unique_ptr<ProjectScriptBinding> binding;
    ScriptEditorController controller;
    // Declared after the settings, binding and controller it is built from, so it is destroyed
    // before them.
    std::unique_ptr<ScriptTextView> view;
    int writes = 0;

    explicit ScriptTextViewFixture(
        std::vector<Speaker> speakers = {}, const QString &body = {},
        const SpeechModelDescriptor &model = SpeechModelDescriptor::kokoro())
    {
        project = makeProject(QStringLiteral("P"),
                              {makeScript(QStringLiteral("S"), speakers, body)}, speakers);
        binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
        // Connected before the view is made, so a change signalled during its construction counts
        // too. The lambda holds this, so the fixture must stay at its address.
        QObject::connect(binding.get(), &ScriptBinding::changed, [this] { ++writes; });
        view = std::make_unique<ScriptTextView>(*binding, controller, settings);
        view->setModel(model);
        view->resize(1000, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The view's own first turn (column rule, focus) has passed.
        nextTurn();
    }

    ScriptTextEdit *edit() const { return view->textEdit(); }
    QTextDocument *document() const { return edit()->document(); }
    QString body() const { return binding->value().bodyMarkup; }
    QUuid scriptID() const { return project.scripts[0].id; }
    void setCaret(int position) const
    {
        QTextCursor cursor(document());
        cursor.setPosition(position);
        edit()->setTextCursor(cursor);
    }
    // The count includes the final paragraph separator: "abc" counts 4 and the caret goes to 3, an
    // empty document counts 1 and it goes to 0.
    void moveCaretToEnd() const { setCaret(document()->characterCount() - 1); }
    void writeSpeakers(std::vector<Speaker> speakers) const
    {
        // Starts from the current script, so the write changes the speakers and keeps the body.
        Script script = binding->value();
        script.speakers = std::move(speakers);
        binding->write(script);
    }
    // Every deferred step posted so far has run.
    static void nextTurn()
    {
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }));
    }
};

} // namespace quenla::test
