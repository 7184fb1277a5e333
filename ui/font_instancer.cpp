/*
 * Cuts a static font out of a variable one with HarfBuzz and hands it to Qt under a family name of
 * its own. readFontFile loads the bytes and lists the axes; registerFontInstance takes that
 * result, pins every axis to one value, then rebuilds the font table by table with a new 'name'
 * table in place of the old one. The rebuild is needed because Qt finds fonts by the family name
 * stored inside them. A failing step ends in an empty result instead of an exception.
 */
#include "ui/font_instancer.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "common/harfbuzz_handles.h"

namespace ostinel {

namespace {

constexpr hb_tag_t wghtTag = fontTag("wght");
constexpr hb_tag_t opszTag = fontTag("opsz");

using BlobPtr = HbBlobPtr;
using FacePtr = HbFacePtr;
using InputPtr = HbInputPtr;

// The blob borrows the bytes without copying them, so `data` must stay alive and unchanged for as
// long as the blob or a face made from it is in use.
BlobPtr blobOf(const QByteArray& data) {
  return BlobPtr(
      hb_blob_create(data.constData(), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
}

// Appends the low 16 bits of `v`, high byte first as font files require: 0x0409 becomes 04 09.
// Higher bits are dropped.
void putU16(QByteArray& b, unsigned v) {
  b.append(static_cast<char>((v >> 8) & 0xFF));
  b.append(static_cast<char>(v & 0xFF));
}

QString originalName(hb_face_t* face, hb_ot_name_id_t id) {
  // The first call, without a buffer, returns the length in UTF-16 units, not counting the
  // terminator. The buffer has one unit more for it, and the second call sets `size` to the units
  // written without it.
  unsigned len = hb_ot_name_get_utf16(face, id, hb_language_from_string("en", -1), nullptr, nullptr);
  if (len == 0) return {};
  std::vector<uint16_t> buf(len + 1);
  unsigned size = len + 1;
  hb_ot_name_get_utf16(face, id, hb_language_from_string("en", -1), &size, buf.data());
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data()), static_cast<qsizetype>(size));
}

// A 'name' table (format 0, Windows Unicode, en-US) that names the instance as its own family,
// so that each instance is a separate family to Qt. Copyright and licence texts are kept.
QByteArray nameTable(hb_face_t* original, const QString& family, const QString& psName) {
  // The format wants records sorted by platform, encoding, language and name ID. The first three
  // are the same throughout, so this list must stay in ascending ID order.
  std::vector<std::pair<unsigned, QString>> records = {{0, originalName(original, 0)},
                                                       {1, family},
                                                       {2, QStringLiteral("Regular")},
                                                       {3, psName},
                                                       {4, family},
                                                       {5, originalName(original, 5)},
                                                       {6, psName},
                                                       {13, originalName(original, 13)},
                                                       {14, originalName(original, 14)}};
  // Names the original lacks are dropped before the header is written, since the count and the
  // offset of the strings depend on how many records remain.
  std::erase_if(records, [](const auto& r) { return r.second.isEmpty(); });
  QByteArray strings;
  QByteArray table;
  putU16(table, 0);
  putU16(table, static_cast<unsigned>(records.size()));
  // Where the strings begin: a 6-byte header and 12 bytes per record, so nine records give 6 + 108
  // = 114.
  putU16(table, static_cast<unsigned>(6 + 12 * records.size()));
  for (const auto& [id, text] : records) {
    QByteArray utf16be;
    for (QChar c : text) putU16(utf16be, c.unicode());
    putU16(table, 3);       // Windows
    putU16(table, 1);       // Unicode BMP
    putU16(table, 0x0409);  // en-US
    putU16(table, id);
    putU16(table, static_cast<unsigned>(utf16be.size()));
    // The offset is taken before the text is appended, so it points at this record's own start.
    // Offsets and lengths are in bytes: "Regular" takes 14.
    putU16(table, static_cast<unsigned>(strings.size()));
    strings.append(utf16be);
  }
  return table + strings;
}

}  // namespace

float FontFile::clampToAxis(std::uint32_t tag, float value) const {
  for (const FontAxis& a : axes)
    if (a.tag == tag) return std::clamp(value, a.min, a.max);
  return value;
}

std::optional<FontFile> readFontFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  FontFile out;
  out.data = file.readAll();
  if (out.data.isEmpty()) return std::nullopt;
  BlobPtr blob = blobOf(out.data);
  if (hb_face_count(blob.get()) == 0) return std::nullopt;
  // Index 0 takes the first face when the file is a collection.
  FacePtr face(hb_face_create(blob.get(), 0));
  // HarfBuzz returns an empty face, not null, for data it cannot use, so the glyph count is what
  // shows the failure.
  if (hb_face_get_glyph_count(face.get()) == 0) return std::nullopt;
  const unsigned count = hb_ot_var_get_axis_count(face.get());
  std::vector<hb_ot_var_axis_info_t> infos(count);
  unsigned got = count;
  hb_ot_var_get_axis_infos(face.get(), 0, &got, infos.data());
  for (unsigned i = 0; i < got; ++i)
    out.axes.push_back({infos[i].tag, infos[i].min_value, infos[i].default_value, infos[i].max_value});
  return out;
}

QString registerFontInstance(const QString& family, const FontFile& file, float wght, std::optional<float> opsz) {
  BlobPtr blob = blobOf(file.data);
  FacePtr face(hb_face_create(blob.get(), 0));
  InputPtr input(hb_subset_input_create_or_fail());
  if (!input) return {};
  // Keep every glyph, code point, name, feature and script: this is an instance, not a subset.
  hb_set_invert(hb_subset_input_unicode_set(input.get()));
  const unsigned glyphs = hb_face_get_glyph_count(face.get());
  // The range includes its end. It needs at least one glyph, which readFontFile has checked; with
  // none, glyphs - 1 would wrap round to the largest unsigned value.
  hb_set_add_range(hb_subset_input_glyph_set(input.get()), 0, glyphs - 1);
  for (hb_subset_sets_t set : {HB_SUBSET_SETS_NAME_ID, HB_SUBSET_SETS_NAME_LANG_ID, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG,
                               HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG}) {
    hb_set_t* s = hb_subset_input_set(input.get(), set);
    // These sets start with the subsetter's default choices. Inverting them as they are would keep
    // everything except the defaults, so they are emptied first.
    hb_set_clear(s);
    hb_set_invert(s);
  }
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NOTDEF_OUTLINE | HB_SUBSET_FLAGS_GLYPH_NAMES |
                                             HB_SUBSET_FLAGS_NAME_LEGACY | HB_SUBSET_FLAGS_NO_PRUNE_UNICODE_RANGES);
  // An axis left unpinned would stay variable in the result, so those not asked for are pinned to
  // their defaults.
  for (const FontAxis& axis : file.axes) {
    float value = axis.def;
    if (axis.tag == wghtTag) value = wght;
    if (axis.tag == opszTag && opsz) value = *opsz;
    // The instancer rejects values outside the axis; a font engine clamps them the same way.
    value = std::clamp(value, axis.min, axis.max);
    if (!hb_subset_input_pin_axis_location(input.get(), face.get(), axis.tag, value)) return {};
  }
  FacePtr built(hb_subset_or_fail(face.get(), input.get()));
  if (!built) return {};
  // The subsetter's result lists no tables: read it back as an ordinary font file.
  BlobPtr builtBlob(hb_face_reference_blob(built.get()));
  FacePtr instance(hb_face_create(builtBlob.get(), 0));

  // The name carries the values as passed, not as clamped above. "Fraunces" at 600 and 14.5 gives
  // "Ostinel Fraunces w600 o14.5", and the PostScript name, which may not hold spaces, becomes
  // "OstinelFrauncesw600o14_5".
  const QString name = QStringLiteral("Ostinel %1 w%2%3")
                           .arg(family)
                           .arg(static_cast<double>(wght))
                           .arg(opsz ? QStringLiteral(" o%1").arg(static_cast<double>(*opsz)) : QString());
  QString psName = name;
  psName.remove(QLatin1Char(' '));
  psName.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QByteArray names = nameTable(face.get(), name, psName);

  FacePtr builder(hb_face_builder_create());
  hb_tag_t tags[64];
  unsigned start = 0;
  for (;;) {
    // `n` goes in as the room in `tags` and comes back as the number filled. A font with 70 tables
    // gives 64, then 6, then 0, which ends the loop.
    unsigned n = 64;
    hb_face_get_table_tags(instance.get(), start, &n, tags);
    if (n == 0) break;
    for (unsigned i = 0; i < n; ++i) {
      // The old name table is skipped because the new one is added after the loop.
      if (tags[i] == HB_TAG('n', 'a', 'm', 'e')) continue;
      BlobPtr table(hb_face_reference_table(instance.get(), tags[i]));
      hb_face_builder_add_table(builder.get(), tags[i], table.get());
    }
    start += n;
  }
  BlobPtr nameBlob(hb_blob_create(names.constData(), static_cast<unsigned>(names.size()), HB_MEMORY_MODE_DUPLICATE,
                                  nullptr, nullptr));
  hb_face_builder_add_table(builder.get(), HB_TAG('n', 'a', 'm', 'e'), nameBlob.get());
  BlobPtr out(hb_face_reference_blob(builder.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(out.get(), &length);
  if (bytes == nullptr || length == 0) return {};

  // QByteArray copies the bytes here, so the font data does not depend on `out`, which is released
  // on return.
  const int id = QFontDatabase::addApplicationFontFromData(QByteArray(bytes, static_cast<qsizetype>(length)));
  if (id < 0) return {};
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  // If Qt lists the font under another name, that one is returned, as it is the name that will
  // find the font; value(0) is empty when the list is.
  if (!families.contains(name)) return families.value(0);
  return name;
}

}  // namespace ostinel
