/*
 * Builds the two audio errors by handing QuenlaError a domain name, a numeric code, a finished
 * sentence for the user and a detail string.
 */
#include "audio/AudioErrors.h"

#include <QFileInfo>

namespace quenla {

// The sentence shows just the file name, while the full path goes along as the last argument. One
// arg call fills both places, so a "%1" inside a file name is not expanded again.
AudioFileError::AudioFileError(const QString &path, const QString &reason, Operation operation)
    : QuenlaError(QStringLiteral("AudioFile"), operation,
                  (operation == Read
                       ? QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened: %2")
                       : QStringLiteral("The file \u201c%1\u201d couldn\u2019t be saved: %2"))
                      .arg(QFileInfo(path).fileName(), reason),
                  path)
{
}

AudioDecodeError::AudioDecodeError(QString detail)
    : QuenlaError(QStringLiteral("AudioDecode"), 2,
                  QStringLiteral("The file couldn\u2019t be opened because it isn\u2019t in the "
                                 "correct format."),
                  std::move(detail))
{
}

} // namespace quenla
