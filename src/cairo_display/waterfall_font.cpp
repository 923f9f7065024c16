// The overlay's face: "Courier New" as fontconfig resolves it (a metric twin such as Liberation
// Mono where the face itself is missing), else cairo's "monospace".
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include "cairo_display/bandmap_overlay.h"

namespace kestrune {
namespace {

constexpr const char* overlayFamily = "Courier New";
constexpr const char* fallbackFamily = "monospace";

// Labels and the ruler line up in columns only with a fixed-pitch face, so a match that is not
// one (fontconfig's last resort when no such face is installed) counts as unusable.
cairo_font_face_t* matchedFace() {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(overlayFamily));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  int spacing = FC_PROPORTIONAL;
  cairo_font_face_t* face = nullptr;
  if (FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch && spacing == FC_MONO) {
    face = cairo_ft_font_face_create_for_pattern(match);
  }
  FcPatternDestroy(match);
  if (face && cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    face = nullptr;
  }
  return face;
}

cairo_font_face_t* overlayFace() {
  cairo_font_face_t* face = matchedFace();
  return face ? face
              : cairo_toy_font_face_create(fallbackFamily, CAIRO_FONT_SLANT_NORMAL,
                                           CAIRO_FONT_WEIGHT_NORMAL);
}

}  // namespace

void selectWaterfallFont(cairo_t* cr) {
  // Made once and kept for the life of the process, like the system font it stands for.
  static cairo_font_face_t* const face = overlayFace();
  cairo_set_font_face(cr, face);
}

}  // namespace kestrune
