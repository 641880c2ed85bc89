#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>

namespace quenla::test {

// Replaces the organisation's policy file at `path` in one rename, as a package manager or an
// administrator's tool does, so that whoever watches it sees one whole change.
inline void replacePolicyFile(const QString &path, const QByteArray &text)
{
    QFile staging(path + QStringLiteral(".new"));
    ASSERT_TRUE(staging.open(QIODevice::WriteOnly | QIODevice::Truncate));
    staging.write(text);
    staging.close();
    ASSERT_EQ(std::rename(QFile::encodeName(staging.fileName()).constData(),
                          QFile::encodeName(path).constData()),
              0);
}

} // namespace quenla::test
