#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

namespace quenla {

// A file could not be opened, read, written, moved or removed: the sentence names the file and the
// operating system's reason, the way the file layer itself reports it.
class AudioFileError : public QuenlaError {
public:
    enum Operation { Read = 1, Write = 2 };
    AudioFileError(const QString &path, const QString &reason, Operation operation = Write);
};

// An audio file holds no audio that can be read: "The file couldn't be opened because it isn't in
// the correct format." with the library's reason as detail.
class AudioDecodeError : public QuenlaError {
public:
    explicit AudioDecodeError(QString detail = {});
};

} // namespace quenla
