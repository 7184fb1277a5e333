// Packs the remote page into one HTML document and writes it out as C++ source defining
// remotePageHtml(). The fonts go in as static instances (each variable axis pinned) subset to the
// characters the page can show, base64 in data: URLs: the page loads nothing but its WebSocket.
//
// Usage: page_pack OUT.cpp PAGE.html PAGE.css PAGE.js FONT_DIR
// PAGE.html holds "/*@style@*/" inside its <style> and "/*@script@*/" inside its <script>.

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/harfbuzz_handles.h"

namespace {

using BlobPtr = ostinel::HbBlobPtr;
using FacePtr = ostinel::HbFacePtr;
using InputPtr = ostinel::HbInputPtr;

/// One static instance the page's CSS uses: the file, the CSS family and weight, the axes pinned.
struct Instance {
  std::string file;           ///< in FONT_DIR
  std::string cssFamily;      ///< font-family in the page's CSS
  int cssWeight = 400;        ///< font-weight in the page's CSS
  float wght = 400;           ///< the wght axis' value
  std::optional<float> opsz;  ///< the opsz axis' value; none = the axis' default
  bool layout = true;         ///< keep its OpenType features (kerning, ligatures, tabular figures)
};

// As the window draws them: the tempo in Fraunces at display size (the window's readout is 96 px),
// text in Inter at about 16 px, figures, eyebrows and button labels in JetBrains Mono (the primary
// button's at 500). The mono face's features are code ligatures, which labels must not get.
const Instance instances[] = {
    {"Fraunces.ttf", "Fraunces", 500, 500, 96.0f},
    {"Inter.ttf", "Inter", 400, 400, 16.0f},
    {"Inter.ttf", "Inter", 600, 600, 16.0f},
    {"JetBrainsMono.ttf", "JetBrains Mono", 400, 400, std::nullopt, false},
    {"JetBrainsMono.ttf", "JetBrains Mono", 500, 500, std::nullopt, false},
};

// What the page can show: Basic Latin, Latin-1 and its few typographic symbols.
struct Range {
  hb_codepoint_t first, last;
};
const Range shownRanges[] = {
    {0x20, 0x7E},      // Basic Latin
    {0xA0, 0xFF},      // Latin-1 (÷ × · among them)
    {0x2010, 0x2026},  // dashes, quotes, bullet, ellipsis
    {0x2032, 0x2033},  // prime marks
    {0x2190, 0x2193},  // arrows
    {0x2212, 0x2212},  // minus
    {0x2713, 0x2713},  // check mark
    {0x25CF, 0x25CF},  // black circle
};

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                   (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(n >> shift) & 0x3F];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 0x3F];
    out += alphabet[(n >> 12) & 0x3F];
    out += rest == 2 ? alphabet[(n >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

// The instance as a TrueType file, or none with the reason on stderr.
std::optional<std::string> cutInstance(const std::string& data, const Instance& want) {
  BlobPtr blob(
      hb_blob_create(data.data(), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  FacePtr face(hb_face_create(blob.get(), 0));
  if (hb_face_get_glyph_count(face.get()) == 0) {
    std::cerr << "page_pack: " << want.file << " holds no glyphs\n";
    return std::nullopt;
  }
  InputPtr input(hb_subset_input_create_or_fail());
  if (!input) return std::nullopt;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (const Range& r : shownRanges) hb_set_add_range(unicodes, r.first, r.last);
  // The subsetter keeps a default list of layout features; the readout's figures are tabular.
  hb_set_t* features = hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
  if (want.layout)
    hb_set_add(features, HB_TAG('t', 'n', 'u', 'm'));
  else
    hb_set_clear(features);
  // Browsers rasterise without hints at these sizes; they only add bytes.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);

  const unsigned count = hb_ot_var_get_axis_count(face.get());
  std::vector<hb_ot_var_axis_info_t> axes(count);
  unsigned got = count;
  hb_ot_var_get_axis_infos(face.get(), 0, &got, axes.data());
  for (unsigned i = 0; i < got; ++i) {
    const hb_ot_var_axis_info_t& axis = axes[i];
    float value = axis.default_value;
    if (axis.tag == HB_TAG('w', 'g', 'h', 't')) value = want.wght;
    if (axis.tag == HB_TAG('o', 'p', 's', 'z') && want.opsz) value = *want.opsz;
    // The instancer rejects values outside the axis.
    value = std::clamp(value, axis.min_value, axis.max_value);
    if (!hb_subset_input_pin_axis_location(input.get(), face.get(), axis.tag, value)) {
      std::cerr << "page_pack: cannot pin an axis of " << want.file << '\n';
      return std::nullopt;
    }
  }
  FacePtr built(hb_subset_or_fail(face.get(), input.get()));
  if (!built) {
    std::cerr << "page_pack: subsetting " << want.file << " failed\n";
    return std::nullopt;
  }
  BlobPtr out(hb_face_reference_blob(built.get()));
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(out.get(), &length);
  if (bytes == nullptr || length == 0) return std::nullopt;
  return std::string(bytes, length);
}

// The @font-face rules of every instance, each font inline.
std::optional<std::string> fontFaces(const std::string& fontDir) {
  std::string css;
  for (const Instance& want : instances) {
    const std::optional<std::string> data = readFile(fontDir + "/" + want.file);
    if (!data) {
      std::cerr << "page_pack: cannot read " << fontDir << "/" << want.file << '\n';
      return std::nullopt;
    }
    const std::optional<std::string> cut = cutInstance(*data, want);
    if (!cut) return std::nullopt;
    css += "@font-face{font-family:\"" + want.cssFamily +
           "\";font-style:normal;font-weight:" + std::to_string(want.cssWeight) +
           ";font-display:block;src:url(data:font/ttf;base64," + base64(*cut) + ") format(\"truetype\")}\n";
  }
  return css;
}

// `page` with `marker` replaced by `text`; none when the marker is not there exactly once.
std::optional<std::string> replaceOnce(std::string page, std::string_view marker, const std::string& text) {
  const std::size_t at = page.find(marker);
  if (at == std::string::npos || page.find(marker, at + 1) != std::string::npos) {
    std::cerr << "page_pack: the page must hold " << marker << " once\n";
    return std::nullopt;
  }
  page.replace(at, marker.size(), text);
  return page;
}

// Bytes as the body of a C++ string literal: octal escapes are always three digits, so no digit
// after one is read into it.
std::string literalBody(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (u >= 0x20 && u < 0x7F && c != '?') {
      out += c;
    } else {
      const char oct[] = {'\\', static_cast<char>('0' + ((u >> 6) & 7)), static_cast<char>('0' + ((u >> 3) & 7)),
                          static_cast<char>('0' + (u & 7)), '\0'};
      out += oct;
    }
  }
  return out;
}

// Each literal below the length every compiler takes (-Woverlength-strings warns past 64 KiB).
constexpr std::size_t chunkBytes = 16000;
constexpr std::size_t lineBytes = 100;

std::string source(std::string_view page) {
  std::ostringstream out;
  out << "// Made by tools/page_pack from remote/page/ and the fonts at build time.\n"
         "#include \"remote/page/remote_page.h\"\n\n#include <string>\n\nnamespace ostinel {\n\nnamespace {\n\n"
         "constexpr std::string_view pageParts[] = {\n";
  for (std::size_t at = 0; at < page.size(); at += chunkBytes) {
    const std::string_view chunk = page.substr(at, chunkBytes);
    out << "    std::string_view(\n";
    for (std::size_t line = 0; line < chunk.size(); line += lineBytes)
      out << "        \"" << literalBody(chunk.substr(line, lineBytes)) << "\"\n";
    out << "        , " << chunk.size() << "),\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "std::string_view remotePageHtml() {\n"
         "  static const std::string page = [] {\n"
         "    std::string all;\n"
         "    for (std::string_view part : pageParts) all += part;\n"
         "    return all;\n"
         "  }();\n"
         "  return page;\n"
         "}\n\n}  // namespace ostinel\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: page_pack OUT.cpp PAGE.html PAGE.css PAGE.js FONT_DIR\n";
    return 2;
  }
  const std::string outPath = argv[1];
  const std::optional<std::string> html = readFile(argv[2]), css = readFile(argv[3]), js = readFile(argv[4]);
  if (!html || !css || !js) {
    std::cerr << "page_pack: cannot read the page's sources\n";
    return 1;
  }
  // Inline text that closed its own element would cut the page short.
  if (css->find("</") != std::string::npos || js->find("</") != std::string::npos) {
    std::cerr << "page_pack: the style or script holds \"</\"\n";
    return 1;
  }
  const std::optional<std::string> faces = fontFaces(argv[5]);
  if (!faces) return 1;
  std::optional<std::string> page = replaceOnce(*html, "/*@style@*/", *faces + *css);
  if (page) page = replaceOnce(*page, "/*@script@*/", *js);
  if (!page) return 1;
  const std::string text = source(*page);
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::cerr << "page_pack: cannot write " << outPath << '\n';
    return 1;
  }
  std::cout << "page_pack: the page is " << page->size() << " bytes\n";
  return 0;
}
