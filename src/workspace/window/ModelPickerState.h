#pragma once

#include "domain/ChatterboxVariant.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "foundation/TaskScope.h"
#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <vector>

namespace quenla {

// The selected model and the toolbar's model picker: the models the current workspace offers,
// the Chatterbox family with its two variants, the picker's title, and installing or removing a
// model. A model change stores the workspace's choice and completes the model's record.
class ModelPickerState : public QObject {
    Q_OBJECT

public:
    explicit ModelPickerState(WindowContext &context, QObject *parent = nullptr);

    const QString &selectedModelID() const { return m_selectedModelID.get(); }
    void setSelectedModelID(const QString &modelID);

    bool showModelPicker() const { return m_showModelPicker.get(); }
    // Whether `model` installs and runs its low-memory variant with the window's settings on
    // this machine.
    bool prefersLowMemoryVariant(const SpeechModelDescriptor &model) const;
    void setShowModelPicker(bool show);
    void toggleModelPicker() { setShowModelPicker(!showModelPicker()); }

    std::vector<SpeechModelDescriptor> nonChatterboxModelsForCurrentWorkspace() const;
    std::vector<SpeechModelDescriptor> chatterboxModelsForCurrentWorkspace() const;
    ChatterboxVariant selectedChatterboxVariant() const;
    QString modelPickerTitle() const;
    bool hasAdvancedControls() const;
    // What the picker's rows show of the catalogue.
    std::vector<SpeechModelDescriptor> catalog() const;
    std::optional<SpeechModelDescriptor> descriptor(const QString &modelID) const;
    std::map<QString, SpeechModelInstallState> installStates() const;
    // Why this installation cannot install `modelID`; nothing when it can or need not.
    std::optional<QString> unavailableReason(const QString &modelID) const;

    void chooseModelFromPicker(const QString &modelID);
    void chooseChatterboxFamily();
    void chooseChatterboxVariant(ChatterboxVariant variant);

    void toggleInstallation(const SpeechModelDescriptor &model);

signals:
    void selectedModelIDChanged();
    void showModelPickerChanged();
    // The catalogue, the install states or the voices changed.
    void catalogChanged();
    // Sent from the model change's handler when the new model speaks with no voice sample: a
    // temporary sample or community voice the composer held no longer applies.
    void selectedModelCannotClone(const QString &modelID);

private:
    void handleModelChange(const QString &to);
    QCoro::Task<void> runInstallToggle(SpeechModelDescriptor model, CancellationToken token);

    WindowContext &m_context;
    Observed<QString> m_selectedModelID;
    Published<bool> m_showModelPicker;
    // Last: its end cancels the running tasks before the members they use go.
    TaskScope m_tasks;
};

} // namespace quenla
