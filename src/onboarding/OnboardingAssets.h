#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace quenla::OnboardingAssets {

// <resources>/Onboarding/<name>.<ext> when that file exists. Only plain names are looked up: a
// name of letters, digits, "_" and "-" and an extension of lower-case letters and digits, so that
// no caller can reach outside the folder.
std::optional<QString> url(const QString &name, const QString &ext);
// The image in that file, read afresh at every call; none when it is missing or not an image.
std::optional<QImage> image(const QString &name, const QString &ext);

} // namespace quenla::OnboardingAssets
