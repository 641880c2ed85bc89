#pragma once

namespace quenla {

class BridgeClient;
class BridgeServerProcess;
class BridgeService;
struct BridgeDescription;

// What a part of a BridgeService works with: the service (its start, its log and the bridge's
// own rules), the client its requests go through, the server process and the description.
struct BridgeServiceParts {
    BridgeService &service;
    BridgeClient &client;
    BridgeServerProcess &server;
    const BridgeDescription &description;
};

} // namespace quenla
