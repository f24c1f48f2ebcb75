// SPDX-License-Identifier: MIT
// What the window takes from a drop: one local sound file, by its exact bytes.
#include "VelmoraAppDelegate.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace {
// The names a dropped sound file may have, in lower case.
constexpr const char* kSoundSuffixes[] = {".wav", ".flac", ".aif", ".aiff", ".aifc"};
}  // namespace

bool VelmoraAppDelegate::acceptsDrop(const QMimeData* data, QByteArray* path) {
  if (!data || !data->hasUrls()) return false;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return false;
  // The URL's own bytes: toLocalFile() would decode them as UTF-8, and a name
  // that isn't would come back as another file's.
  const QByteArray local = QByteArray::fromPercentEncoding(
      urls.front()
          .adjusted(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveQuery | QUrl::RemoveFragment)
          .toEncoded());
  // A NUL byte would cut the name short, naming another file.
  if (local.contains('\0')) return false;
  // The reader goes by the file's bytes; a drop goes by the names of the formats it takes.
  const QByteArray lower = local.toLower();
  const bool sound = std::any_of(std::begin(kSoundSuffixes), std::end(kSoundSuffixes),
                                 [&lower](const char* suffix) { return lower.endsWith(suffix); });
  if (!sound) return false;
  // A folder named like a sound would end the program as an unreadable file.
  std::error_code ignored;
  if (std::filesystem::is_directory(local.toStdString(), ignored)) return false;
  if (path) *path = local;
  return true;
}
