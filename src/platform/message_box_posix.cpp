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
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/message_box.h"
#include "platform/message_box_picture_posix.h"

namespace zundel::platform {

namespace {

using namespace messageBox;

// One box on one display connection. The constructor only wraps the text and computes the layout;
// run() creates the window, handles its events and destroys it again. The connection and the font
// are borrowed and must outlive the box.
class Box {
public:
    Box(Display* display, std::string_view caption, std::string_view text, const TextFace& face)
        : display_(display),
          face_(face),
          lines_(wrapLines(text, kMaxTextWidth, [&face](std::string_view line) { return face.measure(line); })),
          caption_(caption),
          layout_(layoutBox(lines_, face)) {}

    // Returns false when the box cannot be shown, in each case before the window is mapped, so the
    // caller can report the text another way without the user seeing it twice. Returns true once
    // the user has dismissed it.
    bool run() {
        int screen = DefaultScreen(display_);
        Visual* visual = DefaultVisual(display_, screen);
        int depth = DefaultDepth(display_, screen);
        // The picture's 0xRRGGBB words go to the server without conversion, so the screen must use
        // exactly this channel layout.
        if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
            visual->blue_mask != 0xFF)
            return false;

        Window root = RootWindow(display_, screen);
        // Centres the box; the lower limit of 0 keeps the top left corner on the screen when the
        // box is larger than it.
        int x = std::max(0, (DisplayWidth(display_, screen) - layout_.width) / 2);
        int y = std::max(0, (DisplayHeight(display_, screen) - layout_.height) / 2);
        window_ = XCreateSimpleWindow(display_, root, x, y, unsigned(layout_.width), unsigned(layout_.height), 0, 0,
                                      0xF0F0F0);
        // Set before mapping, because a window manager reads these properties when the window is
        // mapped.
        setProperties(x, y);
        // Also chosen before mapping: StructureNotifyMask is what delivers the MapNotify event
        // that brings the box forward.
        XSelectInput(display_, window_,
                     ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        gc_ = XCreateGC(display_, window_, 0, nullptr);

        Picture picture(layout_.width, layout_.height, kBackground);
        render(picture, false);
        // The image refers to the picture's own pixels instead of copying them, so a later
        // render() changes what the next XPutImage sends. The rows are unpadded 32-bit words; the
        // final 0 lets Xlib work out their length.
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
                    // One uncovering can send several Expose events, and count says how many still
                    // follow. The whole picture is sent once, on the last.
                    if (event.xexpose.count == 0) XPutImage(display_, window_, gc_, image, 0, 0, 0, 0,
                                                            unsigned(layout_.width), unsigned(layout_.height));
                    break;
                case MapNotify:
                    // Waits for the mapping, since a window that is not yet viewable cannot take
                    // the focus.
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
                    // A click counts only when it both starts and ends on the button. Released
                    // elsewhere, it just restores the unpressed look. X keeps reporting to the
                    // window in which the press happened, so the release arrives even from outside
                    // it.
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
                    // Index 0 is the key's unshifted symbol, so Shift or Caps Lock makes no
                    // difference.
                    KeySym key = XLookupKeysym(&event.xkey, 0);
                    if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space) done = true;
                    break;
                }
                case ClientMessage:
                    // Other client messages can arrive too; only the close request registered in
                    // setProperties() ends the loop.
                    if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) done = true;
                    break;
                default:
                    break;
            }
        }
        // XDestroyImage frees the data it points to, which here is a vector's memory, so the
        // pointer is cleared first.
        image->data = nullptr;  // the pixels belong to `picture`
        XDestroyImage(image);
        XFreeGC(display_, gc_);
        XDestroyWindow(display_, window_);
        // Sends the buffered requests and waits until the server has handled them, so the window
        // is gone when run() returns.
        XSync(display_, False);
        return true;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // Describes the window to the window manager. The caption goes into both the classic
    // properties and their _NET counterparts, as UTF-8 in each case.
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
        // Equal minimum and maximum sizes ask for a fixed size, which matters because the picture
        // is drawn once for this layout and never resized.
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
        // Xlib takes format 32 data as an array of C longs, even where a long has 64 bits, so an
        // Atom can be passed as it is.
        XChangeProperty(display_, window_, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
        Atom above = atom("_NET_WM_STATE_ABOVE");
        // Writing the state directly works only while the window is unmapped; afterwards a client
        // would have to ask the window manager by message.
        XChangeProperty(display_, window_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        deleteWindow_ = atom("WM_DELETE_WINDOW");
        // With this protocol the close button sends a message, instead of the window manager
        // cutting the connection.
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
        // Goes to the root window with the masks a window manager listens on, which is how it
        // receives requests about other clients' windows.
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // A window manager that follows the _NET conventions keeps this property on the root
        // window. A missing property still counts as Success, so the count has to be tested as
        // well.
        bool managed = XGetWindowProperty(display_, root, atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       count == 1;
        if (data != nullptr) XFree(data);
        XWindowAttributes attributes;
        // Focusing a window that is not viewable is an X error, and Xlib's default handler ends
        // the program on one, hence the check of the map state.
        if (!managed && XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    }

    // The qualified name is needed: inside the class, onButton alone would find this member and
    // not the free function.
    bool onButton(int x, int y) const { return messageBox::onButton(layout_, x, y); }
    void render(Picture& picture, bool pressed) const { renderBox(picture, layout_, lines_, face_, pressed); }

    Display* display_;
    const TextFace& face_;
    // Members are initialised in the order of declaration, and layout_ is computed from lines_, so
    // lines_ must stay above it.
    std::vector<std::string> lines_;
    std::string caption_;
    Layout layout_;
    Window window_ = 0;
    GC gc_{};
    Atom deleteWindow_ = 0;
};

}  // namespace

void showErrorMessageBox(std::string_view caption, std::string_view text, std::string_view fontFile) {
    TextFace face;
    // An unreadable font leaves the display null as well, so both failures take the same way out
    // below.
    Display* display = face.load(fontFile, kTextPixels) ? XOpenDisplay(nullptr) : nullptr;
    bool shown = false;
    if (display != nullptr) {
        // The box is a temporary that is gone before the connection it uses is closed.
        shown = Box(display, caption, text, face).run();
        XCloseDisplay(display);
    }
    // Reached without a usable font, without a display, or when run() could not show the box.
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
