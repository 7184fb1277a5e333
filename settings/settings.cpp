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

QString keyOf(std::string_view name) { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }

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

// A stored entry as the table reads it: a list's entries, or one text.
std::vector<std::string> entriesOf(const QVariant& v, const Option& row) {
  if (row.kind != OptionKind::list) return {v.toString().toStdString()};
  std::vector<std::string> entries;
  for (const QString& entry : v.toStringList()) entries.push_back(entry.toStdString());
  return entries;
}

}  // namespace

Settings::Settings()
    : store_(std::make_unique<QSettings>(QString::fromLatin1(organisation), QString::fromLatin1(application))) {}

Settings::~Settings() = default;

StoredSettings Settings::readAll() const {
  StoredSettings s;
  for (const Option* row : allOptions) {
    if (row->key.empty()) continue;
    const QVariant v = store_->value(keyOf(row->key));
    if (v.isValid()) loadOption(*row, s, entriesOf(v, *row));
  }
  return s;
}

std::vector<std::string> Settings::problems() const {
  const std::string file = fileName();
  std::vector<std::string> out;
  for (const QString& key : store_->allKeys()) {
    const std::string name = key.toStdString();
    if (!optionByKey(name))
      out.push_back("the settings file " + file + " has an unknown key \"" + printableText(name) +
                    "\"; it is not used");
  }
  // Numbers first, then switches, as the file has always been told; then the texts it checks.
  for (const OptionKind kind : {OptionKind::number, OptionKind::toggle, OptionKind::text}) {
    for (const Option* row : allOptions) {
      if (row->key.empty() || row->kind != kind) continue;
      const QVariant v = store_->value(keyOf(row->key));
      StoredSettings scratch;
      if (!v.isValid()) continue;
      if (const std::optional<Refusal> refusal = loadOption(*row, scratch, entriesOf(v, *row)))
        out.push_back("the settings file " + file + " has " + std::string(row->key) + "=" +
                      printableText(refusal->value) + ", not " + refusal->wanted + "; the default " +
                      row->fallbackShown() + " is used");
    }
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
  holdsToken = holdsToken || std::any_of(allOptions.begin(), allOptions.end(), [this](const Option* row) {
                 return row->secret && store_->contains(keyOf(row->key));
               });
  std::optional<std::string> why = prepare(holdsToken);
  store_->sync();
  if (why || store_->status() == QSettings::NoError) return why;
  const int error = folderTakesFiles(fileName());
  return cantWrite(fileName(), error != 0 ? error : EIO);
}

std::optional<std::string> Settings::write(const Option& row, const StoredSettings& from) {
  if (row.key.empty()) return std::nullopt;
  const std::vector<std::string> entries = savedOption(row, from);
  const QString text = QString::fromStdString(entries.empty() ? std::string() : entries.front());
  QVariant value;
  if (row.kind == OptionKind::list) {
    QStringList list;
    for (const std::string& entry : entries) list.append(QString::fromStdString(entry));
    value = list;
  } else if (row.kind == OptionKind::number && text != QLatin1String(row.autoText.data(), row.autoText.size())) {
    value = text.toDouble();  // the shortest text that reads back as the same number
  } else if (row.kind == OptionKind::toggle) {
    value = text == QLatin1String("true");
  } else {
    value = text;
  }
  store_->setValue(keyOf(row.key), value);
  return synced(row.secret);
}

}  // namespace ostinel
