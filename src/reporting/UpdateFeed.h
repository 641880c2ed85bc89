#pragma once

#include "reporting/SoftwareUpdater.h"

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <vector>

namespace quenla {

// The update feed: RSS 2.0 with the namespace urn:quenla:updates:1, read without DTDs or entities.
// Each item names a release: title, link, quenla:version (the build), quenla:shortVersionString
// and one enclosure with url, length and quenla:edSignature.
namespace UpdateFeed {

inline constexpr const char *kNamespace = "urn:quenla:updates:1";
inline constexpr qint64 kMaximumFeedBytes = 1024 * 1024;
inline constexpr qint64 kMaximumPackageBytes = qint64(1024) * 1024 * 1024;

// Every item as written, relative addresses resolved against `feedURL`. Throws UpdateError for a
// document that is not such a feed.
std::vector<UpdateItem> parse(const QByteArray &document, const QUrl &feedURL);

// Dot-separated non-negative integers; nothing for anything else.
std::optional<std::vector<quint64>> buildNumbers(const QString &build);
// <0, 0 or >0 as `a` is older than, the same as or newer than `b` ("1.2" = "1.2.0").
int compareBuilds(const std::vector<quint64> &a, const std::vector<quint64> &b);

// The item with the highest build above `runningBuild` whose package is fetched over an accepted
// address, with a length from 1 byte to 1 GiB and a 64-byte signature; the others are logged and
// skipped.
std::optional<UpdateItem> newestAcceptable(const std::vector<UpdateItem> &items,
                                           const QString &runningBuild);

} // namespace UpdateFeed
} // namespace quenla
