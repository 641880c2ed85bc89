#pragma once

#include <QColor>

// The system accent colours the chips are tinted with.
namespace quenla::ScriptChipTints {

inline QColor systemBlue()
{
    return QColor(0x00, 0x7A, 0xFF);
}
inline QColor systemGreen()
{
    return QColor(0x34, 0xC7, 0x59);
}

} // namespace quenla::ScriptChipTints
