/*
 * Keeps the program's settings in a QSettings store, read through typed keys that carry their own
 * name and fallback. Each write is synced at once, so a change doesn't wait for the program to
 * end.
 */
#include "ui/settings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <cmath>

namespace ostinel {

namespace {

QString keyOf(const char* name) { return QString::fromLatin1(name); }

}  // namespace

Settings::Settings()
    : store_(std::make_unique<QSettings>(QString::fromLatin1(organisation), QString::fromLatin1(application))) {}

// Defined here, where QSettings is a complete type, as the unique_ptr needs in order to delete it.
Settings::~Settings() = default;

std::string Settings::read(const SettingKey<std::string>& key) const {
  return store_->value(keyOf(key.name), QString::fromStdString(key.fallback)).toString().toStdString();
}

double Settings::read(const SettingKey<double>& key) const {
  const QVariant v = store_->value(keyOf(key.name));
  if (!v.isValid()) return key.fallback;
  bool ok = false;
  const double d = v.toDouble(&ok);
  // Stored text can be something else than a number, or read as "nan" or "inf"; those give the
  // fallback too, so callers get a finite value whenever the fallback is finite.
  return ok && std::isfinite(d) ? d : key.fallback;
}

StoredSettings Settings::readAll() const {
  StoredSettings s;
  s.deviceName = read(device);
  s.host = read(host);
  s.glide = read(glide);
  s.confirm = read(confirm);
  return s;
}

void Settings::write(const SettingKey<std::string>& key, const std::string& value) {
  store_->setValue(keyOf(key.name), QString::fromStdString(value));
  store_->sync();
}

void Settings::write(const SettingKey<double>& key, double value) {
  store_->setValue(keyOf(key.name), value);
  store_->sync();
}

}  // namespace ostinel
