#include "settings/settings.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <optional>

#include "common/number_text.h"
#include "common/osc_targets.h"
#include "common/printable_text.h"

namespace ostinel {

namespace {

QString keyOf(const char* name) { return QString::fromLatin1(name); }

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
  s.jumpBpm = read(jump);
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
  const std::vector<const char*> texts = {device.name, host.name, oscIn.name, web.name, webToken.name};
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
    if (v.isValid() && !usableNumber(v, k))
      unusable(k.name, "a number from " + shortestDecimal(k.min) + " to " + shortestDecimal(k.max),
               shortestDecimal(k.fallback));
  }
  for (const auto& k : switches) {
    const QVariant v = store_->value(keyOf(k.name));
    if (v.isValid() && !usableSwitch(v)) unusable(k.name, "true or false", k.fallback ? "true" : "false");
  }
  return out;
}

void Settings::keepPrivate() {
  // It holds the remote page's token: whoever reads it can change the show's tempo.
  if (store_->contains(keyOf(webToken.name)))
    QFile::setPermissions(store_->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::string Settings::fileName() const { return store_->fileName().toStdString(); }

void Settings::write(const SettingKey<std::string>& key, const std::string& value) {
  store_->setValue(keyOf(key.name), QString::fromStdString(value));
  store_->sync();
  keepPrivate();
}

void Settings::write(const SettingKey<double>& key, double value) {
  store_->setValue(keyOf(key.name), value);
  store_->sync();
  keepPrivate();
}

void Settings::write(const SettingKey<bool>& key, bool value) {
  store_->setValue(keyOf(key.name), value);
  store_->sync();
  keepPrivate();
}

void Settings::write(const SettingKey<std::vector<std::string>>& key, const std::vector<std::string>& value) {
  QStringList list;
  for (const std::string& entry : value) list.append(QString::fromStdString(entry));
  store_->setValue(keyOf(key.name), list);
  store_->sync();
  keepPrivate();
}

}  // namespace ostinel
