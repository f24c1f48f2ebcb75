// SPDX-License-Identifier: MIT
#include "ReducedVersion.h"

#include <QSettings>
#include <QStringList>

// Turns a version into display text, a settings key and a packed word, and reads the last two
// back. Both ways back check their input: fromKey() gives none for a malformed or invalid key,
// which stored() replaces with the default, and fromWord() falls back to the default by itself.
// The shared word starts as the default's, 16 bits truncated at the file's own rate, not as the
// stored choice.
std::atomic<uint32_t> reducedVersionWord{ReducedVersion{}.word()};

namespace {
// The method's word in texts and in settings keys.
const char* const kMethodText[] = {"truncated", "TPDF dither"};
// Indexed by Method's value, so the order must follow the enum. Saved settings hold these words:
// after a change to one, fromKey() refuses the keys written with it.
const char* const kMethodKey[] = {"truncate", "tpdf"};

const QString kFullKey = QStringLiteral("full");

// 44100 as "44.1 kHz", 48000 as "48 kHz".
QString kilohertz(int32_t rate) { return QString::number(rate / 1000.0, 'g', 4) + QStringLiteral(" kHz"); }
}  // namespace

QString ReducedVersion::medium() const {
  // Needs the dither too: 16 bits truncated at 44.1 kHz gets no medium's name.
  if (bits != kDefaultBits || method != Method::tpdf) return {};
  if (rate == kCdRate) return QStringLiteral("as a CD");
  if (rate == kDatRate) return QStringLiteral("as a DAT");
  return {};
}

QString ReducedVersion::text(int fileBits) const {
  const QLatin1String how(kMethodText[static_cast<int>(method)]);
  if (rate == kFileRate) return QStringLiteral("%1 bits, %2").arg(bits).arg(how);
  if (!changesDepth()) return QStringLiteral("%1 bits at %2").arg(fileBits).arg(kilohertz(rate));
  const QString core = QStringLiteral("%1 bits at %2, %3").arg(bits).arg(kilohertz(rate), how);
  const QString m = medium();
  return m.isEmpty() ? core : m + QStringLiteral(", ") + core;
}

QString ReducedVersion::key() const {
  // The method is left out, since the full depth never applies it; fromKey() gives truncate back.
  if (!changesDepth()) return kFullKey + QLatin1Char('/') + QString::number(rate);
  const QString k = QStringLiteral("%1/%2").arg(bits).arg(QLatin1String(kMethodKey[static_cast<int>(method)]));
  return rate == kFileRate ? k : k + QLatin1Char('/') + QString::number(rate);
}

std::optional<ReducedVersion> ReducedVersion::fromKey(const QString& key) {
  const QStringList parts = key.split(QLatin1Char('/'));
  bool ok = false;
  if (parts.size() == 2 && parts[0] == kFullKey) {
    const ReducedVersion v{kFullDepth, Method::truncate, parts[1].toInt(&ok)};
    // "full/0" parses, but valid() refuses it: the full depth without a rate would change nothing.
    return ok && v.valid() ? std::optional(v) : std::nullopt;
  }
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const int n = parts[0].toInt(&ok);
  if (!ok || !validBits(n)) return std::nullopt;
  int32_t r = kFileRate;
  // The comma sets `r` and `ok` before they are tested. An explicit rate of 0 is refused, as key()
  // writes the file's rate by leaving the part out.
  if (parts.size() == 3 && (r = parts[2].toInt(&ok), !ok || r == kFileRate || !validRate(r))) return std::nullopt;
  for (const Method m : {Method::truncate, Method::tpdf}) {
    if (parts[1] == QLatin1String(kMethodKey[static_cast<int>(m)])) return ReducedVersion{n, m, r};
  }
  return std::nullopt;
}

ReducedVersion ReducedVersion::stored() {
  const QSettings settings(QStringLiteral("velmora"), QStringLiteral("velmora"));
  return fromKey(settings.value(settingsKey()).toString()).value_or(ReducedVersion{});
}

// Undoes word(): 441 above the shift becomes 44100. Rates are packed in hundreds of Hz, so one
// that isn't a multiple of 100 would not survive the trip.
ReducedVersion ReducedVersion::fromWord(uint32_t word) {
  const int n = bitsOf(word);
  const ReducedVersion v{n == kWordBits ? kFullDepth : n, dithers(word) ? Method::tpdf : Method::truncate,
                         static_cast<int32_t>(word >> kRateShift) * 100};
  return v.valid() ? v : ReducedVersion{};
}

QString bitsInUseText(int bitsInUse, int bitsPerSample) {
  // Also catches more bits in use than the sample has, so `low` is at least 1 below: 16 of 24
  // gives 8.
  if (bitsInUse >= bitsPerSample) return QStringLiteral("all in use");
  const int low = bitsPerSample - bitsInUse;
  if (low == 1) return QStringLiteral("%1 in use: the lowest bit is always 0").arg(bitsInUse);
  return QStringLiteral("%1 in use: the low %2 bits are always 0").arg(bitsInUse).arg(low);
}
