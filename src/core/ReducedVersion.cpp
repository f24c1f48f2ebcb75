// SPDX-License-Identifier: MIT
#include "ReducedVersion.h"

#include <QSettings>
#include <QStringList>

std::atomic<uint32_t> reducedVersionWord{ReducedVersion{}.word()};

namespace {
// The method's word in texts and in settings keys.
const char* const kMethodText[] = {"truncated", "TPDF dither"};
const char* const kMethodKey[] = {"truncate", "tpdf"};
}  // namespace

QString ReducedVersion::text() const {
  return QStringLiteral("%1 bits, %2").arg(bits).arg(QLatin1String(kMethodText[static_cast<int>(method)]));
}

QString ReducedVersion::key() const {
  return QStringLiteral("%1/%2").arg(bits).arg(QLatin1String(kMethodKey[static_cast<int>(method)]));
}

std::optional<ReducedVersion> ReducedVersion::fromKey(const QString& key) {
  const QStringList parts = key.split(QLatin1Char('/'));
  if (parts.size() != 2) return std::nullopt;
  bool ok = false;
  const int n = parts[0].toInt(&ok);
  if (!ok || !validBits(n)) return std::nullopt;
  for (const Method m : {Method::truncate, Method::tpdf}) {
    if (parts[1] == QLatin1String(kMethodKey[static_cast<int>(m)])) return ReducedVersion{n, m};
  }
  return std::nullopt;
}

ReducedVersion ReducedVersion::stored() {
  const QSettings settings(QStringLiteral("velmora"), QStringLiteral("velmora"));
  return fromKey(settings.value(settingsKey()).toString()).value_or(ReducedVersion{});
}

ReducedVersion ReducedVersion::fromWord(uint32_t word) {
  const int n = bitsOf(word);
  return {validBits(n) ? n : kDefaultBits, dithers(word) ? Method::tpdf : Method::truncate};
}

QString bitsInUseText(int bitsInUse, int bitsPerSample) {
  if (bitsInUse >= bitsPerSample) return QStringLiteral("all in use");
  const int low = bitsPerSample - bitsInUse;
  if (low == 1) return QStringLiteral("%1 in use: the lowest bit is always 0").arg(bitsInUse);
  return QStringLiteral("%1 in use: the low %2 bits are always 0").arg(bitsInUse).arg(low);
}
