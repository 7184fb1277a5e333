#include "settings/settings.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/number_text.h"
#include "common/osc_targets.h"
#include "common/printable_text.h"

namespace ostinel {

namespace {

QString keyOf(const char* name) { return QString::fromLatin1(name); }

constexpr mode_t privateFolderMode = 0700;
constexpr mode_t privateFileMode = 0600;
constexpr mode_t othersModeBits = 0077;

std::string cantWrite(const std::string& file, int error) {
  return "can't write " + file + ": " + std::strerror(error);
}

// Makes each missing folder of `folder` 0700 (a new folder holds nobody else's files); those
// there already keep their modes. The errno that stopped it, or 0.
int makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const std::filesystem::path& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), privateFolderMode) == 0 || errno == EEXIST) continue;
    return errno;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Puts an empty file at `file`, 0600 from its first byte: made under another name, then renamed into
// place, so that a reader never finds it half made or open to others. The errno that stopped it, or 0.
int makePrivateFile(const std::filesystem::path& file) {
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // 0600 whatever the umask
  if (fd < 0) return errno;
  int error = ::fchmod(fd, privateFileMode) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // RENAME_NOREPLACE: a file someone made meanwhile is theirs to keep.
  if (error == 0 && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0 &&
      errno != EEXIST)
    error = errno;
  ::unlink(temporary.c_str());
  return error;
}

// Takes group and others' access from the file at `file` (never from what isn't a plain file). The errno, or 0.
int narrowFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(st.st_mode)) error = EISDIR;
  if (error == 0 && (st.st_mode & othersModeBits) != 0 && ::fchmod(fd, st.st_mode & 07700 & ~othersModeBits) != 0)
    error = errno;
  ::close(fd);
  return error;
}

// Whether a new file can be made beside `file` (the store replaces its file so); the errno, or 0.
int folderTakesFiles(const std::filesystem::path& file) {
  std::string probe = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

// A stored number a setting can take: finite and within its range. A hand-edited or damaged file
// must not set a rate the slider could never give.
std::optional<double> usableNumber(const QVariant& v, const SettingKey<double>& key) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || !std::isfinite(d) || d < key.min || d > key.max) return std::nullopt;
  return d;
}

// A stored switch: as written, or as typed by hand. Qt would read any other text ("maybe",
// "on") as true.
std::optional<bool> usableSwitch(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  const QString text = v.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return std::nullopt;
}

}  // namespace

Settings::Settings()
    : store_(std::make_unique<QSettings>(QString::fromLatin1(organisation), QString::fromLatin1(application))) {}

Settings::~Settings() = default;

std::string Settings::read(const SettingKey<std::string>& key) const {
  return store_->value(keyOf(key.name), QString::fromStdString(key.fallback)).toString().toStdString();
}

double Settings::read(const SettingKey<double>& key) const {
  const QVariant v = store_->value(keyOf(key.name));
  return v.isValid() ? usableNumber(v, key).value_or(key.fallback) : key.fallback;
}

bool Settings::readRangeAuto() const {
  return store_->value(keyOf(range.name)).toString().trimmed() == QLatin1String(rangeAutoText);
}

std::optional<std::string> Settings::writeRangeAuto() {
  store_->setValue(keyOf(range.name), QLatin1String(rangeAutoText));
  return synced(false);
}

bool Settings::read(const SettingKey<bool>& key) const {
  const QVariant v = store_->value(keyOf(key.name));
  return v.isValid() ? usableSwitch(v).value_or(key.fallback) : key.fallback;
}

std::vector<std::string> Settings::read(const SettingKey<std::vector<std::string>>& key) const {
  const QVariant v = store_->value(keyOf(key.name));
  if (!v.isValid()) return key.fallback;
  std::vector<std::string> out;
  for (const QString& entry : v.toStringList()) {
    if (key.blanksSeparate) {
      for (std::string& piece : splitOscTargets(entry.toStdString())) out.push_back(std::move(piece));
      continue;
    }
    for (const QString& piece : entry.split(QLatin1Char(','))) {
      if (!piece.trimmed().isEmpty()) out.push_back(piece.trimmed().toStdString());
    }
  }
  return out;
}

StoredSettings Settings::readAll() const {
  StoredSettings s;
  s.deviceName = read(device);
  s.host = read(host);
  s.glide = read(glide);
  s.confirm = read(confirm);
  s.link = read(link);
  s.osc = read(osc);
  s.linkOffsetMs = read(linkOffset);
  s.oscOffsetMs = read(oscOffset);
  s.autoResync = read(autoResync);
  s.midi = read(midi);
  s.midiPorts = read(midiPorts);
  s.midiOffsetMs = read(midiOffset);
  s.rangeBpm = read(range);
  s.rangeAuto = readRangeAuto();
  s.jumpBpm = read(jump);
  s.barAuto = read(bar) != barManualText;
  s.oscIn = read(oscIn);
  s.oscInFrom = read(oscInFrom);
  s.web = read(web);
  s.webToken = read(webToken);
  return s;
}

std::vector<std::string> Settings::problems() const {
  const std::string file = fileName();
  std::vector<std::string> out;
  const auto stored = [this](const char* name) { return store_->value(keyOf(name)).toString().toStdString(); };
  const auto unusable = [&](const char* name, const std::string& wanted, const std::string& fallback) {
    out.push_back("the settings file " + file + " has " + name + "=" + printableText(stored(name)) + ", not " + wanted +
                  "; the default " + fallback + " is used");
  };
  const std::vector<const char*> texts = {device.name, host.name, oscIn.name, web.name, webToken.name, bar.name};
  const std::vector<const char*> lists = {osc.name, midiPorts.name, oscInFrom.name};
  const SettingKey<double> numbers[] = {glide, confirm, linkOffset, oscOffset, midiOffset, range, jump};
  const SettingKey<bool> switches[] = {link, midi, autoResync};
  for (const QString& key : store_->allKeys()) {
    const std::string name = key.toStdString();
    bool known = false;
    for (const char* k : texts) known = known || name == k;
    for (const char* k : lists) known = known || name == k;
    for (const auto& k : numbers) known = known || name == k.name;
    for (const auto& k : switches) known = known || name == k.name;
    if (!known)
      out.push_back("the settings file " + file + " has an unknown key \"" + printableText(name) +
                    "\"; it is not used");
  }
  for (const auto& k : numbers) {
    const QVariant v = store_->value(keyOf(k.name));
    // The range also takes "auto".
    const bool rangeAuto = std::strcmp(k.name, range.name) == 0 && readRangeAuto();
    if (v.isValid() && !rangeAuto && !usableNumber(v, k))
      unusable(k.name,
               std::string(std::strcmp(k.name, range.name) == 0 ? "auto or " : "") + "a number from " +
                   shortestDecimal(k.min) + " to " + shortestDecimal(k.max),
               shortestDecimal(k.fallback));
  }
  if (const std::string b = read(bar); b != barAutoText && b != barManualText) {
    unusable(bar.name, std::string(barAutoText) + " or " + barManualText, barAutoText);
  }
  for (const auto& k : switches) {
    const QVariant v = store_->value(keyOf(k.name));
    if (v.isValid() && !usableSwitch(v)) unusable(k.name, "true or false", k.fallback ? "true" : "false");
  }
  return out;
}

std::string Settings::fileName() const { return store_->fileName().toStdString(); }

std::optional<std::string> Settings::prepare(bool holdsToken) {
  const std::filesystem::path file = fileName();
  if (const int error = makeFolders(file.parent_path())) return cantWrite(file, error);
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno != ENOENT) return cantWrite(file, errno);
    if (const int error = makePrivateFile(file)) return cantWrite(file, error);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return cantWrite(file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // A file from before it held the token is kept to its owner before the token goes in.
  if (holdsToken && (st.st_mode & othersModeBits) != 0)
    if (const int error = narrowFile(file)) return cantWrite(file, error);
  return std::nullopt;
}

std::optional<std::string> Settings::keepable() {
  if (auto why = prepare(false)) return why;
  if (const int error = folderTakesFiles(fileName())) return cantWrite(fileName(), error);
  return std::nullopt;
}

std::optional<std::string> Settings::synced(bool holdsToken) {
  // Each write finds the folder and file again: either may have gone or been replaced meanwhile.
  holdsToken = holdsToken || store_->contains(keyOf(webToken.name));
  std::optional<std::string> why = prepare(holdsToken);
  store_->sync();
  if (why || store_->status() == QSettings::NoError) return why;
  const int error = folderTakesFiles(fileName());
  return cantWrite(fileName(), error != 0 ? error : EIO);
}

std::optional<std::string> Settings::write(const SettingKey<std::string>& key, const std::string& value) {
  store_->setValue(keyOf(key.name), QString::fromStdString(value));
  return synced(std::strcmp(key.name, webToken.name) == 0);
}

std::optional<std::string> Settings::write(const SettingKey<double>& key, double value) {
  store_->setValue(keyOf(key.name), value);
  return synced(false);
}

std::optional<std::string> Settings::write(const SettingKey<bool>& key, bool value) {
  store_->setValue(keyOf(key.name), value);
  return synced(false);
}

std::optional<std::string> Settings::write(const SettingKey<std::vector<std::string>>& key,
                                           const std::vector<std::string>& value) {
  QStringList list;
  for (const std::string& entry : value) list.append(QString::fromStdString(entry));
  store_->setValue(keyOf(key.name), list);
  return synced(false);
}

}  // namespace ostinel
