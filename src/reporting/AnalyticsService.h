#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <optional>

namespace quenla {

// The one place through which the application reports usage events. Events go nowhere while
// the user has switched usage sharing off ("com.quenla.usage.enabled" false); otherwise they are
// handed to the clients that have registered (the usage-analytics client, the usage-event
// buffer). With no client registered nothing is recorded.
class AnalyticsService {
public:
    using Parameters = std::map<QString, QString>;
    using Client = std::function<void(const QString &name, const Parameters &parameters)>;

    // Never fails; clients are called on the calling thread.
    static void track(const QString &name, const Parameters &parameters = {});
    // Once at start-up, before any other event: records "App.launched" with no parameters.
    static void trackAppLaunched();
    // A short lower-case category of an error; "cancelled" for a cancellation.
    static QString failureReason(const std::exception &error);
    static QString failureReason(std::exception_ptr error);
    // "stage:cause" from keyword tables over the lower-cased description; none when no keyword
    // matches.
    static std::optional<QString> failureDetail(const std::exception &error);
    static std::optional<QString> failureDetail(std::exception_ptr error);

    static bool usageSharingAllowed();
    // Returns an id for removeClient.
    static int addClient(Client client);
    static void removeClient(int id);
};

} // namespace quenla
