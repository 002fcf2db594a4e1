// Linux: the error message box, a small X11 window of its own.
//
// It must work on whichever thread failed, also while the main thread runs the
// window's event loop, and it must not depend on a desktop toolkit being
// installed. So it opens its own display connection (the window toolkit has
// made Xlib thread-safe by then, and a box shown before any window exists is
// the only Xlib user), draws everything into one picture in memory with the
// program's embedded font, and shows that picture. Dismissed by its button,
// Return, Escape, space or the close button of the window manager.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "platform/console.h"
#include "platform/message_box.h"

namespace zundel::platform {

namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kIconGap = 14;
constexpr int kMaxTextWidth = 520;
constexpr int kMinWidth = 320;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr float kTextPixels = 15.0f;

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kBackground{240, 240, 240};
constexpr Colour kInk{28, 28, 28};
constexpr Colour kIconRed{204, 48, 48};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kButtonFill{229, 229, 229};
constexpr Colour kButtonPressed{204, 228, 247};
constexpr Colour kButtonBorder{0, 120, 215};

// Decodes one code point; invalid bytes give U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t value = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return value;
}

class Picture {
public:
    Picture(int width, int height, Colour fill) : width_(width), height_(height), pixels_(width * height, pack(fill)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t* data() { return pixels_.data(); }

    void fillRect(int x, int y, int w, int h, Colour c) {
        for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx) pixels_[yy * width_ + xx] = pack(c);
    }

    // Blends `c` with coverage 0..1.
    void blend(int x, int y, Colour c, float coverage) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0.0f) return;
        coverage = std::min(coverage, 1.0f);
        std::uint32_t& p = pixels_[y * width_ + x];
        auto mix = [&](int shift, std::uint8_t top) {
            float below = static_cast<float>((p >> shift) & 0xFF);
            return static_cast<std::uint32_t>(std::lround(below + (top - below) * coverage)) << shift;
        };
        p = mix(16, c.r) | mix(8, c.g) | mix(0, c.b);
    }

private:
    static std::uint32_t pack(Colour c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
};

class TextFace {
public:
    bool load(std::string_view fontFile, float pixels) {
        if (fontFile.empty()) return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(fontFile.data());
        if (stbtt_InitFont(&info_, bytes, stbtt_GetFontOffsetForIndex(bytes, 0)) == 0) return false;
        scale_ = stbtt_ScaleForPixelHeight(&info_, pixels);
        int ascent, descent, gap;
        stbtt_GetFontVMetrics(&info_, &ascent, &descent, &gap);
        ascent_ = ascent * scale_;
        lineHeight_ = (ascent - descent + gap) * scale_ * 1.15f;
        return true;
    }

    float ascent() const { return ascent_; }
    float lineHeight() const { return lineHeight_; }

    float measure(std::string_view text) const {
        float x = 0;
        char32_t previous = 0;
        for (std::size_t i = 0; i < text.size();) {
            char32_t c = nextCodePoint(text, i);
            x += advance(previous, c);
            previous = c;
        }
        return x;
    }

    void draw(Picture& picture, float x, float baseline, std::string_view text, Colour colour) const {
        char32_t previous = 0;
        for (std::size_t i = 0; i < text.size();) {
            char32_t c = nextCodePoint(text, i);
            if (previous != 0) x += kern(previous, c);
            float shiftX = x - std::floor(x);
            int x0, y0, x1, y1;
            stbtt_GetCodepointBitmapBoxSubpixel(&info_, int(c), scale_, scale_, shiftX, 0, &x0, &y0, &x1, &y1);
            int w = x1 - x0, h = y1 - y0;
            if (w > 0 && h > 0) {
                std::vector<unsigned char> glyph(static_cast<std::size_t>(w * h));
                stbtt_MakeCodepointBitmapSubpixel(&info_, glyph.data(), w, h, w, scale_, scale_, shiftX, 0, int(c));
                int left = int(std::floor(x)) + x0;
                int top = int(std::lround(baseline)) + y0;
                for (int gy = 0; gy < h; ++gy)
                    for (int gx = 0; gx < w; ++gx)
                        picture.blend(left + gx, top + gy, colour, glyph[gy * w + gx] / 255.0f);
            }
            int advanceWidth, leftBearing;
            stbtt_GetCodepointHMetrics(&info_, int(c), &advanceWidth, &leftBearing);
            x += advanceWidth * scale_;
            previous = c;
        }
    }

private:
    float kern(char32_t a, char32_t b) const { return stbtt_GetCodepointKernAdvance(&info_, int(a), int(b)) * scale_; }
    float advance(char32_t previous, char32_t c) const {
        int advanceWidth, leftBearing;
        stbtt_GetCodepointHMetrics(&info_, int(c), &advanceWidth, &leftBearing);
        return (previous != 0 ? kern(previous, c) : 0.0f) + advanceWidth * scale_;
    }

    stbtt_fontinfo info_{};
    float scale_ = 1, ascent_ = 0, lineHeight_ = 0;
};

// Splits the text at line feeds and wraps each line at word boundaries (or
// inside a word that is wider than the whole line).
std::vector<std::string> layoutLines(const TextFace& face, std::string_view text, float maxWidth) {
    std::vector<std::string> lines;
    while (true) {
        std::size_t feed = text.find('\n');
        std::string_view paragraph = text.substr(0, feed);
        std::string line;
        std::size_t i = 0;
        while (i <= paragraph.size()) {
            std::size_t space = paragraph.find(' ', i);
            std::string_view word = paragraph.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i);
            std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
            if (face.measure(candidate) <= maxWidth || line.empty()) {
                line = std::move(candidate);
                // A single word wider than the line is cut by characters.
                while (face.measure(line) > maxWidth) {
                    std::size_t cut = 0, k = 0;
                    while (k < line.size()) {
                        std::size_t next = k;
                        nextCodePoint(line, next);
                        if (face.measure(std::string_view(line).substr(0, next)) > maxWidth) break;
                        k = cut = next;
                    }
                    if (cut == 0) break;
                    lines.push_back(line.substr(0, cut));
                    line.erase(0, cut);
                }
            } else {
                lines.push_back(std::move(line));
                line = std::string(word);
            }
            if (space == std::string_view::npos) break;
            i = space + 1;
        }
        lines.push_back(std::move(line));
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

void drawErrorIcon(Picture& picture, int left, int top) {
    float c = kIconSize / 2.0f;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            float disc = std::hypot(px - c, py - c) - (c - 0.5f);
            picture.blend(left + x, top + y, kIconRed, 0.5f - disc);
            float arm = 7.0f;
            float cross = std::min(segmentDistance(px, py, c - arm, c - arm, c + arm, c + arm),
                                   segmentDistance(px, py, c - arm, c + arm, c + arm, c - arm)) - 1.8f;
            if (disc < 0) picture.blend(left + x, top + y, kWhite, 0.5f - cross);
        }
    }
}

struct Layout {
    int width, height;
    int textLeft, textTop;
    int buttonX, buttonY;
};

class Box {
public:
    Box(Display* display, std::string_view caption, std::string_view text, const TextFace& face)
        : display_(display), face_(face) {
        lines_ = layoutLines(face, text, kMaxTextWidth);
        float widest = 0;
        for (const auto& line : lines_) widest = std::max(widest, face.measure(line));
        int textHeight = int(std::ceil(lines_.size() * face.lineHeight()));
        layout_.textLeft = kMargin + kIconSize + kIconGap;
        layout_.textTop = kMargin + 4;
        layout_.width = std::max(kMinWidth, layout_.textLeft + int(std::ceil(widest)) + kMargin + 8);
        int contentBottom = std::max(kMargin + kIconSize, layout_.textTop + textHeight);
        layout_.height = contentBottom + kMargin + kButtonHeight + 12;
        layout_.buttonX = layout_.width - 12 - kButtonWidth;
        layout_.buttonY = layout_.height - 12 - kButtonHeight;
        caption_ = caption;
    }

    bool run() {
        int screen = DefaultScreen(display_);
        Visual* visual = DefaultVisual(display_, screen);
        int depth = DefaultDepth(display_, screen);
        if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
            visual->blue_mask != 0xFF)
            return false;

        Window root = RootWindow(display_, screen);
        int x = std::max(0, (DisplayWidth(display_, screen) - layout_.width) / 2);
        int y = std::max(0, (DisplayHeight(display_, screen) - layout_.height) / 2);
        window_ = XCreateSimpleWindow(display_, root, x, y, unsigned(layout_.width), unsigned(layout_.height), 0, 0,
                                      0xF0F0F0);
        setProperties(x, y);
        XSelectInput(display_, window_,
                     ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        gc_ = XCreateGC(display_, window_, 0, nullptr);

        Picture picture(layout_.width, layout_.height, kBackground);
        render(picture, false);
        XImage* image = XCreateImage(display_, visual, unsigned(depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(picture.data()), unsigned(layout_.width),
                                     unsigned(layout_.height), 32, 0);
        if (image == nullptr) {
            XFreeGC(display_, gc_);
            XDestroyWindow(display_, window_);
            return false;
        }

        XMapRaised(display_, window_);
        bool pressed = false;
        bool done = false;
        while (!done) {
            XEvent event;
            XNextEvent(display_, &event);
            switch (event.type) {
                case Expose:
                    if (event.xexpose.count == 0) XPutImage(display_, window_, gc_, image, 0, 0, 0, 0,
                                                            unsigned(layout_.width), unsigned(layout_.height));
                    break;
                case MapNotify:
                    bringForward();
                    break;
                case ButtonPress:
                    if (event.xbutton.button == Button1 && onButton(event.xbutton.x, event.xbutton.y)) {
                        pressed = true;
                        render(picture, true);
                        XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, unsigned(layout_.width),
                                  unsigned(layout_.height));
                    }
                    break;
                case ButtonRelease:
                    if (event.xbutton.button == Button1 && pressed) {
                        pressed = false;
                        if (onButton(event.xbutton.x, event.xbutton.y)) {
                            done = true;
                        } else {
                            render(picture, false);
                            XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, unsigned(layout_.width),
                                      unsigned(layout_.height));
                        }
                    }
                    break;
                case KeyPress: {
                    KeySym key = XLookupKeysym(&event.xkey, 0);
                    if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space) done = true;
                    break;
                }
                case ClientMessage:
                    if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) done = true;
                    break;
                default:
                    break;
            }
        }
        image->data = nullptr;  // the pixels belong to `picture`
        XDestroyImage(image);
        XFreeGC(display_, gc_);
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        return true;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    void setProperties(int x, int y) {
        Atom utf8 = atom("UTF8_STRING");
        auto setText = [&](Atom property) {
            XChangeProperty(display_, window_, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(caption_.data()), int(caption_.size()));
        };
        setText(XA_WM_NAME);
        setText(atom("_NET_WM_NAME"));
        setText(XA_WM_ICON_NAME);
        setText(atom("_NET_WM_ICON_NAME"));

        XSizeHints* size = XAllocSizeHints();
        size->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->width = size->min_width = size->max_width = layout_.width;
        size->height = size->min_height = size->max_height = layout_.height;
        XSetWMNormalHints(display_, window_, size);
        XFree(size);

        XClassHint* klass = XAllocClassHint();
        std::string name = "zundel-message-box", className = "Zundel";
        klass->res_name = name.data();
        klass->res_class = className.data();
        XSetClassHint(display_, window_, klass);
        XFree(klass);

        XWMHints* hints = XAllocWMHints();
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(display_, window_, hints);
        XFree(hints);

        Atom dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        XChangeProperty(display_, window_, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
        Atom above = atom("_NET_WM_STATE_ABOVE");
        XChangeProperty(display_, window_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        deleteWindow_ = atom("WM_DELETE_WINDOW");
        XSetWMProtocols(display_, window_, &deleteWindow_, 1);
    }

    // Comes to the foreground: asks a window manager to activate the box, or,
    // without one, takes the keyboard focus itself.
    void bringForward() {
        Window root = DefaultRootWindow(display_);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // a request from an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        bool managed = XGetWindowProperty(display_, root, atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
        if (data != nullptr) XFree(data);
        XWindowAttributes attributes;
        if (!managed && XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    }

    bool onButton(int x, int y) const {
        return x >= layout_.buttonX && x < layout_.buttonX + kButtonWidth && y >= layout_.buttonY &&
               y < layout_.buttonY + kButtonHeight;
    }

    void render(Picture& picture, bool pressed) const {
        picture.fillRect(0, 0, layout_.width, layout_.height, kBackground);
        drawErrorIcon(picture, kMargin, kMargin);
        float baseline = layout_.textTop + face_.ascent();
        for (const auto& line : lines_) {
            face_.draw(picture, float(layout_.textLeft), baseline, line, kInk);
            baseline += face_.lineHeight();
        }
        int bx = layout_.buttonX, by = layout_.buttonY;
        picture.fillRect(bx, by, kButtonWidth, kButtonHeight, kButtonBorder);
        picture.fillRect(bx + 1, by + 1, kButtonWidth - 2, kButtonHeight - 2, pressed ? kButtonPressed : kButtonFill);
        float labelWidth = face_.measure("OK");
        face_.draw(picture, bx + (kButtonWidth - labelWidth) / 2, by + (kButtonHeight - kTextPixels) / 2 + face_.ascent(),
                   "OK", kInk);
    }

    Display* display_;
    const TextFace& face_;
    std::vector<std::string> lines_;
    std::string caption_;
    Layout layout_{};
    Window window_ = 0;
    GC gc_{};
    Atom deleteWindow_ = 0;
};

}  // namespace

void showErrorMessageBox(std::string_view caption, std::string_view text, std::string_view fontFile) {
    TextFace face;
    Display* display = face.load(fontFile, kTextPixels) ? XOpenDisplay(nullptr) : nullptr;
    bool shown = false;
    if (display != nullptr) {
        shown = Box(display, caption, text, face).run();
        XCloseDisplay(display);
    }
    if (!shown) {
        // Nowhere to show it: the terminal, if any, gets it.
        std::string message(caption);
        message += '\n';
        message += text;
        message += '\n';
        writeStderr(message);
    }
}

}  // namespace zundel::platform
