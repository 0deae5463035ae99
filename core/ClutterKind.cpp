/*
 * Maps each clutter kind to its stored case name, section title and one-line explanation through a
 * single table indexed by the enum's value. A case name is parsed back by searching every kind in
 * order.
 */
#include "ClutterKind.h"

namespace tidlow {
namespace {

struct KindTexts {
    std::string_view raw, label, explanation;
};

// Rows must stay in the order of ClutterKind's cases: `textsOf` indexes by the enum value, so
// greeting is row 0 and dark row 5.
constexpr KindTexts texts[] = {
    {"greeting", "Greetings", "Good morning, festival and birthday wishes."},
    {"forward", "Memes & text forwards", "Pictures that are mostly text: quotes, memes, forwarded notices."},
    {"screenshot", "Screenshots", "Phone screenshots sent in chats."},
    {"sticker", "Stickers", "Stickers saved as images."},
    {"blurry", "Blurry", "Out of focus or shaken photos."},
    {"dark", "Too dark", "Photos too dark to see, such as pocket shots."},
};

const KindTexts& textsOf(ClutterKind kind) { return texts[static_cast<size_t>(kind)]; }

} // namespace

std::string_view rawValue(ClutterKind kind) { return textsOf(kind).raw; }
std::string_view label(ClutterKind kind) { return textsOf(kind).label; }
std::string_view explanation(ClutterKind kind) { return textsOf(kind).explanation; }

std::optional<ClutterKind> clutterKindFromRawValue(std::string_view text) {
    for (ClutterKind kind : allClutterKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

} // namespace tidlow
