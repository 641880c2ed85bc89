/*
 * Looks the script up by id at each access, so scripts may be added, removed or reordered between
 * calls. Reads lay the project's cast and model over the script they find; write() goes the other
 * way and spreads a changed cast or model over the scripts. Both write paths change the project,
 * then count the write, then emit changed(), so a listener finds the new state and revision. The
 * project is held by reference and must outlive the binding.
 */
#include "workspace/projects/ProjectScriptBinding.h"

#include "foundation/BackgroundPool.h"

#include <QSet>

#include <algorithm>

namespace quenla {

namespace {

// The iterator serves one call; a stored one would dangle once the vector grows or shrinks.
std::vector<Script>::iterator scriptWithID(Project &project, const QUuid &id)
{
    return std::find_if(project.scripts.begin(), project.scripts.end(),
                        [&](const Script &script) { return script.id == id; });
}

} // namespace

ProjectScriptBinding::ProjectScriptBinding(Project &project, const QUuid &scriptID, QObject *parent)
    : ScriptBinding(parent)
    , m_project(project)
    , m_scriptID(scriptID)
{
    const auto found = scriptWithID(m_project, m_scriptID);
    if (found != m_project.scripts.end())
        m_initial = *found;
    else
        m_initial.id = scriptID;
}

Script ProjectScriptBinding::value() const
{
    const auto found = scriptWithID(m_project, m_scriptID);
    Script script = found != m_project.scripts.end() ? *found : m_initial;
    script.speakers = m_project.speakers;
    script.modelID = m_project.modelID;
    return script;
}

QString ProjectScriptBinding::text() const
{
    const auto found = scriptWithID(m_project, m_scriptID);
    return found != m_project.scripts.end() ? found->bodyMarkup : m_initial.bodyMarkup;
}

void ProjectScriptBinding::writeText(const QString &markup)
{
    const auto found = scriptWithID(m_project, m_scriptID);
    // Equal text returns before the count, so it causes neither a new revision nor a signal.
    if (found == m_project.scripts.end() || found->bodyMarkup == markup)
        return;
    found->bodyMarkup = markup;
    countWrite(true);
    emit changed();
}

void ProjectScriptBinding::write(const Script &script)
{
    const auto found = scriptWithID(m_project, m_scriptID);
    if (found == m_project.scripts.end())
        return;
    // Copied because m_project.speakers is replaced below, while the speakers to remove are found
    // by comparing with the old cast.
    const std::vector<Speaker> previousCast = m_project.speakers;
    const QString previousModel = m_project.modelID;
    *found = script;

    // A cast of A, B, C written as A, C gives removed = {B}. A mere reorder leaves removed empty,
    // yet the new order still goes to each script.
    if (script.speakers != previousCast) {
        QSet<QUuid> kept;
        for (const Speaker &speaker : script.speakers)
            kept.insert(speaker.id);
        std::vector<QUuid> removed;
        for (const Speaker &speaker : previousCast) {
            // The search keeps an id that stood twice in the old cast from being listed twice.
            if (!kept.contains(speaker.id) &&
                std::find(removed.begin(), removed.end(), speaker.id) == removed.end())
                removed.push_back(speaker.id);
        }
        m_project.speakers = script.speakers;
        const auto sync = [&](Script &each) {
            for (const QUuid &id : removed)
                each.removeSpeaker(id);
            each.speakers = script.speakers;
        };
        // Dropping pills decodes and encodes every body: the scripts are independent of each
        // other, so they are rewritten side by side, and the write still returns only when all
        // of them carry the new cast.
        if (removed.empty() || m_project.scripts.size() < 2)
            std::for_each(m_project.scripts.begin(), m_project.scripts.end(), sync);
        else
            forEachInParallel(m_project.scripts.size(),
                              [&](std::size_t i) { sync(m_project.scripts[i]); });
    }
    if (script.modelID != previousModel) {
        m_project.modelID = script.modelID;
        for (Script &each : m_project.scripts)
            each.modelID = script.modelID;
    }
    // Passing false tells listeners that taking the new text alone is not enough.
    countWrite(false);
    emit changed();
}

} // namespace quenla
