/*
 * Checks the parts of the window that need no real window: number and text formatting, layout
 * geometry, the decoded pictures, and the fonts and colours that installTheme sets up. The
 * geometry and text tests feed fixed inputs and compare results. The font and theme tests first
 * create a HeadlessImGui, because the ImGui calls work on the current context, then call
 * installTheme and read the atlas or the style back. missingGlyphs and codepoints work as a pair
 * there: one collects what a font lacks, the other makes it printable for the failure message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>
#include <regex>

#include "base/build_settings.h"
#include "base/header_line.h"
#include "board/status_lines.h"
#include "headless_imgui.h"
#include "main/error_reporting.h"
#include "ui/assets.h"
#include "ui/failure_view.h"
#include "ui/glyph_sets.h"
#include "ui/image.h"
#include "ui/logo_block.h"
#include "ui/progress_view.h"
#include "ui/texts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace zundel {
namespace {

TEST(PercentText, RoundsHalvesAwayFromZeroAndDoesNotClamp) {
    struct Case {
        float fraction;
        const char* text;
    };
    // 0.005f is stored slightly below 0.005, but times 100 in float arithmetic it becomes exactly
    // 0.5 and so 1%; the same product in double stays under the half and would give 0%. 0.025f
    // gives 2.5 and so 3%, where rounding halves to even would give 2%. -0.004f has to print
    // without a minus sign.
    const Case cases[] = {
        {0.426f, "43%"}, {0.424f, "42%"},  {0.0f, "0%"},     {0.001f, "0%"},    {0.005f, "1%"},
        {0.015f, "2%"},  {0.025f, "3%"},   {0.995f, "100%"}, {1.0f, "100%"},    {1.034f, "103%"},
        {2.5f, "250%"},  {-0.004f, "0%"},  {-0.005f, "-1%"}, {-0.3f, "-30%"},   {0.4349f, "43%"},
    };
    for (const Case& c : cases) EXPECT_EQ(widgets::percentText(c.fraction), c.text) << c.fraction;
}

TEST(ProgressFill, IsTheClampedFractionButAtLeastFivePixels) {
    struct Case {
        std::optional<float> fraction;
        float width;
    };
    // 0.001f of 364 is 0.364 and is raised to the minimum, 0.426f passes through as about 155.06,
    // and 1.034f is held to the full width. NaN has its own case because comparisons with it are
    // false, so a clamp made of plain comparisons can let it through.
    const Case cases[] = {
        {std::nullopt, 5.0f}, {0.0f, 5.0f},       {0.001f, 5.0f},     {0.426f, 364.0f * 0.426f},
        {1.0f, 364.0f},       {1.034f, 364.0f},   {-0.5f, 5.0f},      {std::nanf(""), 5.0f},
    };
    // A missing fraction is printed as -1 on failure, a value that no case uses.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(widgets::progressFillWidth(364.0f, 5.0f, 3.0f, c.fraction), c.width)
            << (c.fraction ? *c.fraction : -1.0f);
    // A bar narrower than the corner radius allows keeps its minimum at 2 x height / 2.
    EXPECT_FLOAT_EQ(widgets::progressFillWidth(100.0f, 4.0f, 3.0f, 0.0f), 4.0f);
}

// Passing true adds 19 logical pixels to the row, which become 38 at scale 2, while the widths
// passed in are already scaled (728 = 2 x 364). A text 100 wide thus starts at (364 - 119) / 2 =
// 122.5 with them and at (364 - 100) / 2 = 132 without.
TEST(StatusIndent, CentresTheRowAndNeverGoesNegative) {
    Ui ui;
    EXPECT_FLOAT_EQ(ProgressView::statusIndent(ui, 364, 0, true), (364.0f - 19.0f) / 2);
    EXPECT_FLOAT_EQ(ProgressView::statusIndent(ui, 364, 100, true), (364.0f - 119.0f) / 2);
    EXPECT_FLOAT_EQ(ProgressView::statusIndent(ui, 364, 100, false), 132.0f);
    // Centring alone would give (364 - 519) / 2 = -77.5 and put the start of the row outside its
    // area.
    EXPECT_FLOAT_EQ(ProgressView::statusIndent(ui, 364, 500, true), 0.0f);
    ui.scale = 2;
    EXPECT_FLOAT_EQ(ProgressView::statusIndent(ui, 728, 0, true), (728.0f - 38.0f) / 2);
}

TEST(SpinnerArc, TurnsOncePerSecondAndSweepsUpTo240Degrees) {
    constexpr double kPi = std::numbers::pi;
    // The sweep follows sin(t), with t in seconds, so it has a longer period than the turning.
    // 1.5707963 is its peak of +240 degrees and 4.712389 its trough of -240, where the end lies
    // before the start.
    for (double t : {0.0, 0.25, 0.5, 1.0, 1.5707963, 2.0, 4.712389, 10.3}) {
        widgets::SpinnerArc arc = widgets::spinnerArc(t);
        // The start is wrapped to less than one turn: t = 1 and t = 2 must give 0, and an angle
        // that keeps growing would fail from t = 1 on.
        double start = std::fmod(t * 2 * kPi, 2 * kPi);
        EXPECT_NEAR(arc.start, start, 1e-4) << t;
        EXPECT_NEAR(arc.end - arc.start, 240.0 / 180.0 * kPi * std::sin(t), 1e-4) << t;
    }
}

TEST(FailureClipboard, IsHeadlineDetailsHeaderOnSeparateLinesWithNothingAfter) {
    EXPECT_EQ(FailureView::clipboardText("d", "h"), "Не удалось запустить лаунчер\nd\nh");
    EXPECT_EQ(FailureView::clipboardText("first\nsecond", "Zundel x"),
              "Не удалось запустить лаунчер\nfirst\nsecond\nZundel x");
}

TEST(HeaderLine, NamesTheBuildTheSystemAndTheTime) {
    EXPECT_EQ(headerLineAt("2024-05-01 12:00:00 UTC"),
              "Zundel " + std::string(settings::kVersionText) + " \xC2\xB7 " + std::string(settings::kPlatformWord) + " x64 \xC2\xB7 2024-05-01 12:00:00 UTC");
    // This one reads the clock, so only the shape of the time can be checked. The version is
    // compared as plain text, since a dot in it would match any character in a regular expression.
    const std::string line = headerLine();
    const std::string head = "Zundel " + std::string(settings::kVersionText) + " \xC2\xB7 ";
    // Must stop the test on failure: the substr below throws when the line is shorter than the
    // head.
    ASSERT_EQ(line.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(line.substr(head.size()),
                                 std::regex("(windows|linux) x64 \xC2\xB7 [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC")))
        << line;
    EXPECT_EQ(supportPageAddress(), "quorvane.invalid/support/info");
    EXPECT_EQ(supportPageUrl(), "https://quorvane.invalid/support/info");
}

TEST(ErrorBox, AppendsTheSupportHintAfterAnEmptyLine) {
    EXPECT_EQ(errorBoxText("where\nwhat\n\nheader"),
              "where\nwhat\n\nheader\n\nПришлите снимок этого окна в поддержку: quorvane.invalid/support/info");
}

TEST(Pictures, IconAndLogoDecodeToTheirSizes) {
    const RgbaImage& icon = applicationIcon();
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    EXPECT_EQ(icon.pixels.size(), 256u * 256u * 4u);
    auto logo = decodePng(assets::logoPng());
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 270);
    EXPECT_EQ(logo->height, 79);
    // Both have transparent and opaque parts.
    auto alphaRange = [](const RgbaImage& image) {
        // Starting from the opposite ends lets the first pixel set both. A result of (0, 255)
        // means that at least one pixel is fully transparent and at least one fully opaque.
        int low = 255, high = 0;
        // Alpha is the last of a pixel's four bytes, hence the start at 3 and the step of 4.
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
            low = std::min<int>(low, image.pixels[i]);
            high = std::max<int>(high, image.pixels[i]);
        }
        return std::pair(low, high);
    };
    EXPECT_EQ(alphaRange(icon), std::pair(0, 255));
    EXPECT_EQ(alphaRange(*logo), std::pair(0, 255));
    // Data that is no picture has to come back as an empty result, not as an exception.
    EXPECT_FALSE(decodePng("not a picture"));
}

// The logo drawn at twice the size is the same picture: each 2 x 2 block,
// averaged (premultiplied), is the logo's pixel but for the edges, which the
// larger drawing places more finely.
TEST(Pictures, TheLogoAtTwiceTheSizeIsTheSamePicture) {
    auto logo = decodePng(assets::logoPng());
    auto logo2x = decodePng(assets::logo2xPng());
    ASSERT_TRUE(logo);
    ASSERT_TRUE(logo2x);
    // The exact doubling keeps the index into the larger picture in range: the last pixel reads
    // row 2 x 78 + 1 = 157 and column 2 x 269 + 1 = 539.
    ASSERT_EQ(logo2x->width, 540);
    ASSERT_EQ(logo2x->height, 158);
    double total = 0;
    int far = 0;
    for (int y = 0; y < logo->height; ++y) {
        for (int x = 0; x < logo->width; ++x) {
            const unsigned char* p = &logo->pixels[4 * (static_cast<std::size_t>(y) * logo->width + x)];
            double worst = 0;
            for (int c = 0; c < 4; ++c) {
                // Colour is weighted by alpha, so 200 at alpha 128 counts as about 100.4, and
                // whatever colour a fully transparent pixel holds counts as 0. Without this,
                // invisible differences would fail the test. Alpha itself is compared as it is.
                double one = c == 3 ? p[3] : p[c] * p[3] / 255.0;
                double two = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const unsigned char* q =
                            &logo2x->pixels[4 * (static_cast<std::size_t>(2 * y + dy) * logo2x->width + 2 * x + dx)];
                        two += (c == 3 ? q[3] : q[c] * q[3] / 255.0) / 4;
                    }
                // A pixel is judged by its worst channel, so an error in one channel is not
                // diluted by three good ones.
                worst = std::max(worst, std::fabs(one - two));
            }
            total += worst;
            if (worst > 24) ++far;
        }
    }
    // 270 x 79 = 21330 pixels, so fewer than 213 may differ by more than 24. The mean catches a
    // slight shift of the whole picture, the count a small area that is badly off.
    const int count = logo->width * logo->height;
    EXPECT_LT(total / count, 2.0);
    EXPECT_LT(far, count / 100);
}

TEST(Pictures, TheLogoAtTwiceTheSizeIsTakenFromScaleOneAndAHalf) {
    struct Case {
        float scale;
        int width;
    };
    // 1.49 and 1.5 pin the switch from both sides: the threshold itself already takes the larger
    // picture.
    for (Case c : {Case{1.0f, 270}, Case{1.25f, 270}, Case{1.49f, 270}, Case{1.5f, 540}, Case{1.75f, 540},
                   Case{2.0f, 540}, Case{3.0f, 540}}) {
        auto picture = decodePng(LogoBlock::pictureFor(c.scale));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width) << c.scale;
    }
    // Either is drawn 190 logical pixels wide.
    Ui ui;
    ui.scale = 2.0f;
    std::optional<Texture> big = Texture{nullptr, 540, 158};
    EXPECT_FLOAT_EQ(LogoBlock::size(ui, big).x, 380.0f);
    // The height keeps the picture's proportions: 190 x 158 / 540 is about 55.59 logical pixels,
    // or 111.19 at scale 2.
    EXPECT_NEAR(LogoBlock::size(ui, big).y, 2 * 158 * 190.0 / 540, 1e-3);
}

// The characters of `text` (UTF-8) that `font` lacks.
std::u32string missingGlyphs(ImFont* font, std::string_view text) {
    std::u32string missing;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        unsigned int c = 0;
        int length = ImTextCharFromUtf8(&c, p, end);
        // Without progress p would stay where it is and the loop would not end.
        if (length <= 0) break;
        p += length;
        // The lookup must be the one without fallback, as FindGlyph returns a substitute glyph and
        // would hide the gap. A line feed is skipped because it breaks the line and draws nothing.
        // A character missing twice is listed twice.
        if (c != '\n' && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) missing += char32_t(c);
    }
    return missing;
}

// An empty input gives an empty string, which the glyph test expects for a complete font.
std::string codepoints(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) out += " U+" + std::to_string(static_cast<unsigned>(c));
    return out;
}

TEST(Font, BodyTextHoldsEveryCharacterTheWindowCanShow) {
    test::HeadlessImGui imgui;
    Ui ui = installTheme(1.0f);
    unsigned char* pixels;
    int width, height;
    // Asking for the pixels makes ImGui build the atlas if that has not happened yet; before that
    // the fonts hold no glyphs to look up. The pixels themselves are not used.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    int count = 0;
    // The table holds pairs of first and last character, both inclusive, and ends with a zero.
    for (const ImWchar* range = glyphs::everyCharacter(); range[0] != 0; range += 2) {
        // The counter is wider than a 16-bit ImWchar, so even a range that ends at 0xFFFF would
        // terminate.
        for (unsigned c = range[0]; c <= range[1]; ++c) {
            EXPECT_NE(ui.body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << c;
            ++count;
        }
    }
    // Guards the loop itself: with an empty or shortened table it would pass while checking
    // little.
    EXPECT_GT(count, 600);
    // Among them the dashes, "№" and the middle dot of the header line.
    for (ImWchar c : {0x2013, 0x2014, 0x2116, 0x00B7, 0x0451, 0x0416})
        EXPECT_NE(ui.body->FindGlyphNoFallback(c), nullptr) << std::hex << c;
}

// Every text the window draws, through the font that draws it, at the
// scales of common pixel densities: each of its characters is in the atlas.
TEST(Font, EveryTextTheWindowDrawsHasItsGlyphsAtEveryScale) {
    std::vector<std::string> body = {
        std::string(uiTexts::copy), std::string(uiTexts::copied), std::string(uiTexts::openLogFolder),
        std::string(uiTexts::supportRequest), supportPageAddress(), std::string(statusLine::checkingForUpdates),
        std::string(statusLine::serverUnavailable), std::string(statusLine::checkingJavaRuntime),
        std::string(statusLine::startingLauncher), std::string(statusLine::waitingForOtherCopy),
        statusLine::downloading(statusLine::launcherLabel), statusLine::downloading(statusLine::javaRuntimeLabel),
        statusLine::checking("files/lib/Ёлка — №1 «a».jar"), statusLine::removing("old.jar"),
        "fetching https://dist.quorvane.invalid/launcher.v1/manifest.json: HTTP 503",
        "Процесс не может получить доступ к файлу, так как этот файл занят другим процессом. (os error 32)"};
    std::vector<std::string> small = {headerLine(), headerLineAt("2099-12-31 23:59:59 UTC"),
                                      headerLineAt("1970-01-01 00:00:00 UTC")};
    // Goes beyond 0 to 100% because percentText does not clamp; the negative values bring in the
    // minus sign.
    for (int percent = -100; percent <= 200; ++percent) small.push_back(widgets::percentText(percent / 100.0f));
    // Whatever text comes out for NaN, and for the huge value below, has to be drawable too.
    small.push_back(widgets::percentText(std::nanf("")));
    small.push_back(widgets::percentText(1e30f));

    for (float scale : {1.0f, 1.5f, 2.0f}) {
        // Created anew for each scale, so the atlas measured below holds the fonts of one scale
        // only.
        test::HeadlessImGui imgui;
        Ui ui = installTheme(scale);
        unsigned char* pixels;
        int width, height;
        ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        EXPECT_FLOAT_EQ(ui.body->FontSize, 13.0f * scale);
        EXPECT_FLOAT_EQ(ui.small->FontSize, 11.0f * scale);
        EXPECT_FLOAT_EQ(ui.headline->FontSize, 16.0f * scale);
        EXPECT_FLOAT_EQ(ui.productName->FontSize, 22.0f * scale);
        auto expectAll = [&](ImFont* font, std::string_view text) {
            // Comparing the listed characters with an empty string, instead of testing for
            // emptiness, puts the missing ones into the failure message.
            EXPECT_EQ(codepoints(missingGlyphs(font, text)), "") << "at scale " << scale << ": " << text;
        };
        expectAll(ui.productName, settings::kProductName);
        expectAll(ui.headline, uiTexts::headline);
        for (const auto& text : body) expectAll(ui.body, text);
        for (const auto& text : small) expectAll(ui.small, text);
        // The fonts that draw fixed texts hold little else: the atlas stays
        // small (it was 1024 x 1024 with every font holding every character).
        if (scale == 1.0f) {
            EXPECT_LE(width, 512);
            EXPECT_LE(height, 512);
            EXPECT_LT(ui.headline->Glyphs.Size, 40);
            EXPECT_LT(ui.productName->Glyphs.Size, 20);
        }
    }
}

TEST(Theme, IsTheDarkThemeWithThePalette) {
    test::HeadlessImGui imgui;
    installTheme(1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The style stores channels as floats from 0 to 1, so they are scaled back and rounded before
    // comparing with the 8-bit palette; a direct comparison could fail on the last bit. Alpha must
    // be exactly 1.
    auto same = [](const ImVec4& a, Colour b) {
        return std::lround(a.x * 255) == b.r && std::lround(a.y * 255) == b.g && std::lround(a.z * 255) == b.b &&
               a.w == 1.0f;
    };
    EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], Palette::Text));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], Palette::Background));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_PopupBg], Palette::Background));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_FrameBg], Palette::Track));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_TextSelectedBg], Palette::Accent));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_Button], standardColour::Button));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_ButtonHovered], standardColour::ButtonHovered));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_ButtonActive], standardColour::ButtonPressed));
    EXPECT_EQ(style.ItemSpacing.x, 8);
    EXPECT_EQ(style.ItemSpacing.y, 3);
    EXPECT_EQ(style.FramePadding.x, 4);
    EXPECT_EQ(style.FramePadding.y, 1);
    EXPECT_EQ(style.ChildRounding, 3);
    EXPECT_EQ(style.FrameRounding, 2);
}

// The small text's colour is readable against the background: at least the
// 4.5:1 contrast that small text needs (relative luminance of sRGB colours).
TEST(Theme, MutedTextStandsOutFromTheBackground) {
    auto luminance = [](Colour c) {
        auto linear = [](int v) {
            double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    };
    // The text's luminance is the numerator, so the test also demands that the text is the lighter
    // of the two: a darker one gives a ratio below 1.
    double contrast = (luminance(Palette::Muted) + 0.05) / (luminance(Palette::Background) + 0.05);
    EXPECT_GE(contrast, 4.5);
}

}  // namespace
}  // namespace zundel
