#include "ui/glyph_sets.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/header_line.h"
#include "ui/texts.h"

namespace zundel::glyphs {

namespace {

// What every set holds besides its texts: the replacement character, which a
// font shows for a character it lacks.
constexpr ImWchar kReplacement[] = {0xFFFD, 0xFFFD, 0};

// The ranges of the characters of `texts` (UTF-8) and of `ranges`.
ImVector<ImWchar> build(std::initializer_list<std::string_view> texts, const ImWchar* ranges = nullptr) {
    ImFontGlyphRangesBuilder builder;
    for (std::string_view text : texts) builder.AddText(text.data(), text.data() + text.size());
    builder.AddRanges(kReplacement);
    if (ranges != nullptr) builder.AddRanges(ranges);
    ImVector<ImWchar> out;
    builder.BuildRanges(&out);
    return out;
}

}  // namespace

const ImWchar* everyCharacter() {
    static const ImWchar ranges[] = {
        0x0020, 0x007E,  // Basic Latin
        0x00A0, 0x017F,  // Latin-1 Supplement, Latin Extended-A
        0x0400, 0x0525,  // Cyrillic, Cyrillic Supplement (as far as the font goes)
        0x2010, 0x2027,  // dashes, quotation marks, bullet, ellipsis
        0x2030, 0x203A,  // per mille, primes, angle quotation marks
        0x20AC, 0x20AC,  // euro sign
        0x2116, 0x2116,  // numero sign
        0x2122, 0x2122,  // trade mark sign
        0x2190, 0x2193,  // arrows
        0xFFFD, 0xFFFD,  // replacement character
        0,
    };
    return ranges;
}

const ImWchar* smallText() {
    static const ImWchar basicLatin[] = {0x0020, 0x007E, 0};
    // Today's line: its fixed parts are those of every line.
    static const ImVector<ImWchar> ranges = build({headerLine()}, basicLatin);
    return ranges.Data;
}

const ImWchar* headline() {
    static const ImVector<ImWchar> ranges = build({uiTexts::headline});
    return ranges.Data;
}

const ImWchar* productName() {
    static const ImVector<ImWchar> ranges = build({settings::kProductName});
    return ranges.Data;
}

}  // namespace zundel::glyphs
