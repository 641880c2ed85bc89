#pragma once

class QNetworkProxyFactory;

namespace quenla::ServiceRequest {

// A proxy factory that reaches loopback services directly and asks the system for the rest,
// even where the desktop names a proxy for everything. The caller owns it (a network session
// takes it over).
QNetworkProxyFactory *makeLoopbackDirectProxyFactory();

} // namespace quenla::ServiceRequest
