#include "settings/settings.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "common/osc_targets.h"

namespace ostinel {

namespace {

QString keyOf(const char* name) { return QString::fromLatin1(name); }

}  // namespace

Settings::Settings()
    : store_(std::make_unique<QSettings>(QString::fromLatin1(organisation), QString::fromLatin1(application))) {}

Settings::~Settings() = default;

std::string Settings::read(const SettingKey<std::string>& key) const {
  return store_->value(keyOf(key.name), QString::fromStdString(key.fallback)).toString().toStdString();
}

double Settings::read(const SettingKey<double>& key) const {
  const QVariant v = store_->value(keyOf(key.name));
  if (!v.isValid()) return key.fallback;
  bool ok = false;
  const double d = v.toDouble(&ok);
  // A hand-edited or damaged file must not set a rate the slider could never give.
  return ok && std::isfinite(d) ? std::clamp(d, key.min, key.max) : key.fallback;
}

bool Settings::readRangeAuto() const {
  return store_->value(keyOf(range.name)).toString().trimmed() == QLatin1String(rangeAutoText);
}

void Settings::writeRangeAuto() {
  store_->setValue(keyOf(range.name), QLatin1String(rangeAutoText));
  store_->sync();
  keepPrivate();
}

bool Settings::read(const SettingKey<bool>& key) const { return store_->value(keyOf(key.name), key.fallback).toBool(); }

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
  s.oscIn = read(oscIn);
  s.oscInFrom = read(oscInFrom);
  s.web = read(web);
  s.webToken = read(webToken);
  return s;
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
