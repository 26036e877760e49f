#pragma once
// The screenshot gallery: each entry builds one control group or window, in the light or the
// dark theme, at a fixed size. gui_gallery saves every entry in both themes as
// "<name>-light.png" and "<name>-dark.png" for looking at by eye; each desktop window adds its
// entries here.

#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace veq {
struct TPromoData;
}

namespace veq::gallery {

struct TGalleryEntry {
  std::string Name;
  QSize Size;
  // Builds the widget in the theme (the application's style is already set for it).
  std::function<std::unique_ptr<QWidget>(bool dark)> Build;
};

// The root certificates on their way into the stores, and a store they did not reach
// ("RootsProgress"), for the windows that show them.
inline constexpr const char* kRootsAdding = R"({"enabled":true,"working":true,"failed":[]})";
inline constexpr const char* kRootsFailed =
    R"({"enabled":true,"working":false,"failed":["/home/alice/.mozilla/firefox/)"
    R"(x1.default-esr/cert9.db"]})";

// A panel of the theme's panel colour to lay the shown controls on.
std::unique_ptr<QWidget> ThemedPanel(bool dark, QSize size);

std::vector<TGalleryEntry> ControlsGallery();
std::vector<TGalleryEntry> GlyphsGallery();
std::vector<TGalleryEntry> EffectsGallery();
std::vector<TGalleryEntry> FiltersGallery();
std::vector<TGalleryEntry> PromotionsGallery();
std::vector<TGalleryEntry> ApplicationsGallery();
std::vector<TGalleryEntry> MainWindowGallery();
std::vector<TGalleryEntry> LogAndFirstRunGallery();
std::vector<TGalleryEntry> SettingsGallery();

// The offer the promotion entries show.
const TPromoData& PromotionOffer();

}  // namespace veq::gallery
