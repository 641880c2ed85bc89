#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace quenla::QuenlaDesign {

// A file dialog's name filter, "Name (*.[pP][dD][fF] …)", that matches each extension in any
// letter case: dialogs that match names case-sensitively (the desktop's own among them) would
// otherwise hide "Book.Pdf" or "TAKE01.WAV".
QString anyCaseNameFilter(const QString &name, std::initializer_list<QStringView> extensions);

} // namespace quenla::QuenlaDesign
