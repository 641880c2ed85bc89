#pragma once

#include "workspace/speakers/SpeakerVoicePickerModel.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace quenla {

// The list area of the speaker voice picker: the rows the picker model gives for its tab (preset,
// cloned and community voices, the empty text, the preset guidance), each with what its row
// draws. The rows follow the picker: a new tab or search replaces them, a star or a preview only
// redraws them.
class VoicePickerListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using Row = SpeakerVoicePickerModel::ListRow;

    enum Role {
        KindRole = Qt::UserRole + 1,
        // The voice key, the message or "guidance".
        IdentityRole,
        DescriptionRole,
        // The speaker's current voice: the check mark.
        CurrentRole,
        // The main button can assign the voice.
        EnabledRole,
        FavoriteRole,
        // A key that cannot be stored (it holds ",") has its star disabled.
        FavoriteEnabledRole,
        // The row has a sample to preview.
        HasPreviewRole,
        PreviewActiveRole,
        // The main button's help text; empty for a preset.
        HelpRole,
        // A community voice's language badge and usage count.
        LanguageRole,
        UsageRole,
        // "Sample unavailable" or "Transcript unavailable" under a community voice.
        MissingRole,
        // The community voice being added: a spinner in place of its preview.
        AddingRole,
        // The button of the empty text or the footer, and whether it can be pressed.
        ActionRole,
        ActionEnabledRole,
    };

    explicit VoicePickerListModel(SpeakerVoicePickerModel &picker, QObject *parent = nullptr);

    const Row &row(int index) const { return m_rows[size_t(index)]; }
    int rowOf(const QString &identity) const;
    // The sample a row's preview plays, when it has one.
    std::optional<QString> sampleOf(int index) const;
    QString accessibleName(int index) const;
    QString previewAccessibleName(int index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces the rows with the picker's (the list changed).
    void reload();
    // Redraws every row (stars, previews).
    void redraw();

private:
    SpeakerVoicePickerModel &m_picker;
    std::vector<Row> m_rows;
    // Looked up once per row and list: the file checks behind the preview buttons.
    mutable std::vector<std::optional<std::optional<QString>>> m_samples;
};

} // namespace quenla
