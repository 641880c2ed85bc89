#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quenla {

class DefaultsStore;

// The addresses of the remote services that usage events, the survey and the update feed go to.
// Each is a defaults key, empty in a build that names none, so that nothing leaves the computer
// until one is set; an organisation can force one through the policy file.
namespace ServiceAddress {

inline constexpr const char *kEventsBaseURLKey = "com.quenla.eventsBaseURL";
inline constexpr const char *kSurveyBaseURLKey = "com.quenla.surveyBaseURL";
inline constexpr const char *kUpdateFeedURLKey = "com.quenla.updateFeedURL";

// An https address, or an http one to a loopback host, with a host and no user name or password.
// What the survey's e-mail address and the installation identifier may be sent to.
bool isAcceptable(const QUrl &url);

// The address under `key` (or `fallback` when the key is not set), when it is acceptable; nothing
// otherwise ("not configured"). A value that is set but refused is named in one warning line per
// key and run.
std::optional<QUrl> resolve(const DefaultsStore &defaults, const QString &key,
                            const QString &fallback = {});
// The base address under `key` with `path` added to its path ("/events").
std::optional<QUrl> endpoint(const DefaultsStore &defaults, const QString &key,
                             const QString &path);

} // namespace ServiceAddress
} // namespace quenla
