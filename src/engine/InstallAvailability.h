#pragma once

#include "domain/SpeechModelDescriptor.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quenla {

class DefaultsStore;
class ManagedPythonRuntime;

// What this installation carries of the roads by which downloadable models are installed. A
// model whose road is missing cannot be installed by any retry, so the windows offer it as not
// available instead of as a download that fails.
struct InstallRoads {
    // The conda lockfile that describes the PyTorch runtime, beside the program.
    bool torchRuntimeDescription = false;
    // The inference sources two of the PyTorch models run from, beside the lockfile.
    bool breezeSources = false;
    bool sparkSources = false;
    // The native Fish Audio S2 Pro server program, beside the program or named by the settings.
    bool fishS2Server = false;
    // A Python 3.11 or 3.12 on the computer, Quenla's own Python already installed, or the
    // checksum under which Quenla may download its own.
    bool pythonRuntime = false;

    bool operator==(const InstallRoads &) const = default;

    // Looks at the files and settings of this installation; cheap enough for the launch (no
    // process is started). `python` is the installer whose interpreter counts as installed. The
    // PyTorch files are looked for in `torchResourceFolder`, by default the one beside the
    // program.
    static InstallRoads probe(const DefaultsStore &settings, const ManagedPythonRuntime &python,
                              const QString &torchResourceFolder = QString());
    // Whether `candidates` name a Python 3.11 or 3.12 by their own or their link's file name.
    static bool hasSupportedPython(const QStringList &candidates);
};

// Why `model` cannot be installed on this installation, as one plain sentence; nothing when it
// can, or when it needs no install.
std::optional<QString> unavailableReason(const SpeechModelDescriptor &model,
                                         const InstallRoads &roads);

} // namespace quenla
