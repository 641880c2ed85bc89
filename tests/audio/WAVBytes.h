#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdint>

// Reading written WAV files byte by byte, so that tests check the header itself and not what a
// forgiving reader makes of it.
namespace quenla::test {

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline uint32_t u32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<uint32_t>(data.constData() + offset);
}

inline uint16_t u16(const QByteArray &data, int offset)
{
    return qFromLittleEndian<uint16_t>(data.constData() + offset);
}

} // namespace quenla::test
