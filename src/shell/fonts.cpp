#include "shell/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <unicode/unistr.h>

#include "base/late_library.hpp"

// fontconfig is opened by the first question about fonts, not by every start of the program.
#define VELMOR_FONTCONFIG(name) LATE_FUNCTION("libfontconfig.so.1", name)
#define FcInitLoadConfigAndFonts VELMOR_FONTCONFIG(FcInitLoadConfigAndFonts)
#define FcConfigDestroy VELMOR_FONTCONFIG(FcConfigDestroy)
#define FcPatternCreate VELMOR_FONTCONFIG(FcPatternCreate)
#define FcPatternDestroy VELMOR_FONTCONFIG(FcPatternDestroy)
#define FcPatternAddInteger VELMOR_FONTCONFIG(FcPatternAddInteger)
#define FcPatternGetString VELMOR_FONTCONFIG(FcPatternGetString)
#define FcObjectSetBuild VELMOR_FONTCONFIG(FcObjectSetBuild)
#define FcObjectSetDestroy VELMOR_FONTCONFIG(FcObjectSetDestroy)
#define FcFontList VELMOR_FONTCONFIG(FcFontList)
#define FcFontSetDestroy VELMOR_FONTCONFIG(FcFontSetDestroy)

#include <algorithm>
#include <memory>

namespace fonts {
namespace {

std::string lowercase(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
  return out;
}

}  // namespace

Families ordered(Families families) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(families.size());
  for (auto& family : families) keyed.emplace_back(lowercase(family), std::move(family));
  // Byte order of the UTF-8 lowercase forms, a prefix first: std::string's own comparison.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Families out;
  for (auto& [key, family] : keyed)
    if (out.empty() || out.back() != family) out.push_back(std::move(family));
  return out;
}

Families discover_monospace_families() {
  // A configuration of our own, so FONTCONFIG_FILE is read at each discovery and the
  // library's shared default stays untouched.
  std::unique_ptr<FcConfig, void (*)(FcConfig*)> config(FcInitLoadConfigAndFonts(), FcConfigDestroy);
  if (!config) return {};
  std::unique_ptr<FcPattern, void (*)(FcPattern*)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, void (*)(FcObjectSet*)> wanted(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                              FcObjectSetDestroy);
  if (!pattern || !wanted) return {};
  FcPatternAddInteger(pattern.get(), FC_SPACING, FC_MONO);
  std::unique_ptr<FcFontSet, void (*)(FcFontSet*)> faces(FcFontList(config.get(), pattern.get(), wanted.get()),
                                                         FcFontSetDestroy);
  if (!faces) return {};
  Families families;
  for (int i = 0; i < faces->nfont; ++i) {
    FcChar8* family = nullptr;
    // A face may carry its family in several languages; the first name is the one to show.
    if (FcPatternGetString(faces->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
      families.emplace_back(reinterpret_cast<const char*>(family));
  }
  // fontconfig lists faces, not families: equal names are apart until sorted, so drop
  // repeats after ordering and once more here for names that differ only in case.
  families = ordered(std::move(families));
  Families unique;
  for (auto& family : families)
    if (std::find(unique.begin(), unique.end(), family) == unique.end()) unique.push_back(std::move(family));
  return unique;
}

const Families& FamilyCell::get() {
  std::call_once(once_, [this] { families_ = discover_(); });
  return families_;
}

const Families& monospace_families() {
  static FamilyCell cell(discover_monospace_families);
  return cell.get();
}

}  // namespace fonts
