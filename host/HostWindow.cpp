/*
 * Runs the GTK main window that shows the display surface's frames and passes keys and touches to
 * the keyboard manager. host_Main takes the instance lock and reads the switches; InitInstance
 * then builds the window and, through CreateDevice, the surface, the input objects and the device.
 * After that GTK callbacks share the global shell record: a timer alternates two frames,
 * UpdateImage converts what differs and OnDraw paints it. Exit, an allowed close request and a
 * termination signal all end in OnDestroy, which shuts the device down, saves the position and
 * leaves the main loop.
 */
#include "host/HostWindow.h"

#include "OpenApps/ansi/ANSIApplication.h"
#include "OpenApps/apps/BuiltInMakers.h"
#include "OpenApps/apps/ConsoleApplication.h"
#include "OpenApps/kova/KovaApplication.h"
#include "OpenApps/pedit/PEdit.h"
#include "OpenApps/pedit/ViewMgrMenu.h"
#include "audio/oslAudio.h"
#include "display/Displayer.h"
#include "display/pixelBits.h"
#include "host/InstanceLock.h"
#include "host/KeyTranslator.h"
#include "host/VirtualKeys.h"
#include "osl/oslRegistry.h"
#include "startup/Startup.h"
#include "startup/StartupServices.h"
#include "view/KeyboardMgr.h"
#include "view/view.h"
#include "win/display.h"
#include "win/keycodes.h"
#include "win/viewColours.h"
#include "win/winServices.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const kTitle = "Orvalis";
const char* const kClassName = "ORVALIS";
const char* const kSection = "Window Position";
const char* const kMissingData =
    "Could not find QilData.bin!\n\nAn essential program file is missing.  Please reinstall "
    "Orvalis or contact Velmo Quillmar Customer Support.";
constexpr int kExitFailed = 15;
constexpr int kExitAlreadyRunning = 183;
// How long one frame stays up, so a full cycle of both takes 700 ms.
constexpr guint kFrameSwapMs = 350;

// Shared by the GTK callbacks, which run in the thread of the main loop and so use it without a
// lock.
struct Shell {
    bool showMenu = true;
    bool allowExit = true;
    bool allowMove = true;
    // One maximise is let through even under -nomove; OnWindowState clears this once it has
    // happened.
    bool firstMaximizeAllowed = true;
    // True from a successful DeviceStartup until OnDestroy, which shuts the device down only when
    // this is set.
    bool started = false;
    // The normal geometry, not the maximised one. The height includes the menu bar, which
    // CreateDevice takes off again.
    int32_t left = 0, top = 0, width = 800, height = 400;
    bool maximized = false;
    // The drawing area's size as last passed on, by which OnAreaResized recognises a repeat.
    int displayWidth = 0, displayHeight = 0;
    int shownFrame = 1;
    int exitCode = 0;
    // Source id of the swap timer; 0 when there is none to remove.
    guint timer = 0;
    GtkWidget* window = nullptr;
    GtkWidget* menuBar = nullptr;
    GtkWidget* exitItem = nullptr;
    GtkWidget* area = nullptr;
    KeyboardMgr* keyboardMgr = nullptr;
    WinKeyTranslator* translator = nullptr;
    std::vector<uint32_t> image; // the shown frame converted for painting
    int imageWidth = 0, imageHeight = 0;
    // The packed pixels image was converted from, so that a swap converts
    // and paints only what differs (mostly the blinking cursor).
    std::vector<uint8_t> painted;
    int paintedWidth = 0, paintedHeight = 0;
    uint32_t paintedStride = 0;
} shell;

// --- Sounds of the window library, through the audio task ---------------

std::mutex audioLock;
// Guarded by audioLock. Null before start-up, when the task could not be had, and from the
// shut-down on.
oslAudioTask* audioTask = nullptr;

// The window library gets this as its sound player. The lock is held through PlaySound, so
// DeviceShutdown waits for a sound under way before it clears the pointer.
oslStatus PlayThroughAudioTask(int sound) {
    std::lock_guard<std::mutex> hold(audioLock);
    if (audioTask == nullptr) return OSL_SERVICE_UNAVAILABLE;
    return audioTask->PlaySound(sound);
}

void InstallServices() {
    startup_SetAppMaker(APP_ANSI, &ansi_MakeApplication);
    startup_SetAppMaker(APP_KOVA, &kova_MakeApplication);
    apps_InstallConsoleApplication();
    apps_InstallBuiltInMakers();
    pedit_Install();
}

bool DeviceStartup() {
    InstallServices();
    if (system_Startup() != OSL_OK) return false;
    oslStatus st = OSL_OK;
    {
        std::lock_guard<std::mutex> hold(audioLock);
        audioTask = oslAudioTask::Instance(&st);
        // Start-up goes on without audio; each sound then gets OSL_SERVICE_UNAVAILABLE.
        if (st != OSL_OK) audioTask = nullptr;
    }
    win_SetSoundPlayer(&PlayThroughAudioTask);
    return true;
}

void DeviceShutdown() {
    {
        // No sound reaches the task once the shut-down may have deleted it.
        std::lock_guard<std::mutex> hold(audioLock);
        audioTask = nullptr;
    }
    // Runs outside the lock, so a sound asked for meanwhile is refused at once instead of waiting
    // for the shut-down to end.
    system_Shutdown();
}

// --- Settings -------------------------------------------------------------

void ReadWindowPosition() {
    reg_SetAppName("WinOrvalis");
    uint32_t l = 0, t = 0, w = 0, h = 0;
    bool m = false;
    // All five values must be readable, else the defaults below replace the whole set. Positions
    // are signed but stored as DWORDs: a left of -10 is kept as 4294967286, and the cast turns it
    // back.
    if (reg_ReadDword(kSection, "left", &l) == 0 && reg_ReadDword(kSection, "top", &t) == 0 &&
        reg_ReadDword(kSection, "width", &w) == 0 && reg_ReadDword(kSection, "height", &h) == 0 &&
        reg_ReadBool(kSection, "maximized", &m) == 0) {
        shell.left = int32_t(l);
        shell.top = int32_t(t);
        shell.width = int32_t(w);
        shell.height = int32_t(h);
        shell.maximized = m;
        return;
    }
    shell.left = 0;
    shell.top = 0;
    shell.width = 800;
    shell.height = 400;
    shell.maximized = false;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display need not name a primary monitor; its first one then serves.
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width > 0 && area.height > 0) {
            shell.width = area.width;
            // A work area of 1920 by 1040 gives a window of 1920 by 693: the full width and two
            // thirds of the height, rounded down.
            shell.height = (2 * area.height) / 3;
        }
    }
}

void WriteWindowPosition() {
    reg_WriteDword(kSection, "left", uint32_t(shell.left));
    reg_WriteDword(kSection, "top", uint32_t(shell.top));
    reg_WriteDword(kSection, "width", uint32_t(shell.width));
    reg_WriteDword(kSection, "height", uint32_t(shell.height));
    reg_WriteBool(kSection, "maximized", shell.maximized);
}

// --- Painting -------------------------------------------------------------

// Converts what of the shown frame differs from what was converted last
// (all of it after a change of size) into the window's image; false when
// nothing differs, else the rectangle that changed.
bool UpdateImage(int w, int h, GdkRectangle* changed) {
    if (w <= 0 || h <= 0) return false;
    Displayer* surface = Displayer::Instance();
    // Cairo gives the stride in bytes, while the image is indexed in 32-bit pixels. OnDraw works
    // out the same stride for the same width, and the two must agree.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w) / 4;
    // Held to the end of the function, so that the pixels, sizes and palette read below belong
    // together.
    ApplicationViewLock held(surface);
    const uint8_t* frame = surface->Frame(shell.shownFrame);
    const int fw = std::min(w, surface->FrameWidth());
    // Without a frame there are no rows to convert, and the image is plain white.
    const int fh = frame != nullptr ? std::min(h, surface->FrameHeight()) : 0;
    const uint32_t rowStride = surface->RowStride();
    const int bits = surface->BitsPerPixel();
    const auto& palette = surface->Palette();
    // After a change of size or row layout the kept bytes no longer line up with the frame, so
    // comparing them would be meaningless and all is converted again.
    const bool whole = w != shell.imageWidth || h != shell.imageHeight ||
                       fw != shell.paintedWidth || fh != shell.paintedHeight ||
                       rowStride != shell.paintedStride;
    if (whole) {
        // White remains wherever the window is larger than the frame.
        shell.image.assign(size_t(stride) * size_t(h), 0xFFFFFF);
        shell.painted.assign(size_t(rowStride) * size_t(fh), 0);
        shell.imageWidth = w;
        shell.imageHeight = h;
        shell.paintedWidth = fw;
        shell.paintedHeight = fh;
        shell.paintedStride = rowStride;
    }
    // The rectangle starts inside out, so the first differing row sets all four edges. A bottom
    // still at -1 means that no row differed.
    int top = h, bottom = -1, left = w, right = -1;
    // Pixels are packed whole into bytes, so the arithmetic needs a size of 1, 2, 4 or 8 bits.
    const int pixelsPerByte = 8 / bits;
    for (int y = 0; y < fh; ++y) {
        const uint8_t* row = frame + size_t(y) * rowStride;
        uint8_t* was = &shell.painted[size_t(y) * rowStride];
        // Rounded up: 81 pixels of 4 bits take 41 bytes, the last of them half used.
        const int bytes = (fw + pixelsPerByte - 1) / pixelsPerByte;
        int first = 0;
        int last = bytes - 1;
        if (!whole) {
            while (first < bytes && row[first] == was[first])
                ++first;
            if (first == bytes) continue;
            // Needs no bounds check, because the byte at first is known to differ and stops the
            // scan there at the latest.
            while (row[last] == was[last])
                --last;
        }
        const int x0 = first * pixelsPerByte;
        // With two pixels to a byte, differing bytes 3 to 5 convert pixels 6 to 11. The minimum
        // leaves out the unused part of a row's last byte.
        const int x1 = std::min(fw, (last + 1) * pixelsPerByte);
        uint32_t* out = &shell.image[size_t(y) * size_t(stride)];
        for (int x = x0; x < x1; ++x)
            out[x] = palette[bits_Read(row, size_t(x) * size_t(bits), bits)];
        // Only the converted bytes need remembering: those outside the range were equal already.
        std::memcpy(was + first, row + first, size_t(last - first + 1));
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, x0);
        right = std::max(right, x1 - 1);
    }
    // After a rebuild the white margin may have changed too, so the whole area is reported and not
    // just the part the frame covers.
    if (whole) {
        *changed = GdkRectangle{0, 0, w, h};
        return true;
    }
    if (bottom < 0) return false;
    *changed = GdkRectangle{left, top, right - left + 1, bottom - top + 1};
    return true;
}

// Turns to the other frame and queues a redraw of just the rectangle that differs. When the frames
// are alike no draw follows to restart the timer, so this source must go on by itself.
gboolean SwapFrames(gpointer) {
    shell.shownFrame = shell.shownFrame == 1 ? 2 : 1;
    if (shell.area == nullptr) return G_SOURCE_CONTINUE;
    GdkRectangle changed{};
    if (UpdateImage(gtk_widget_get_allocated_width(shell.area),
                    gtk_widget_get_allocated_height(shell.area), &changed))
        gtk_widget_queue_draw_area(shell.area, changed.x, changed.y, changed.width, changed.height);
    return G_SOURCE_CONTINUE;
}

// Each draw puts the next swap off by the full interval, so a frame just painted stays up for 350
// ms whatever caused the draw.
void RestartTimer() {
    if (shell.timer != 0) g_source_remove(shell.timer);
    shell.timer = g_timeout_add(kFrameSwapMs, &SwapFrames, nullptr);
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    const int w = gtk_widget_get_allocated_width(widget);
    const int h = gtk_widget_get_allocated_height(widget);
    if (w > 0 && h > 0) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
        // The image holds what was last converted; what changed since
        // reaches the window with the next swap. A new size converts anew.
        GdkRectangle changed{};
        // Needed before the surface is made below: with an image of another size Cairo would read
        // rows that do not match the buffer.
        if (w != shell.imageWidth || h != shell.imageHeight) UpdateImage(w, h, &changed);
        // The surface borrows the pixels of shell.image without copying them, so it is destroyed
        // before a later UpdateImage can reallocate the vector.
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(shell.image.data()), CAIRO_FORMAT_RGB24, w, h, stride);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(image);
    }
    RestartTimer();
    return TRUE;
}

// --- Size and position ----------------------------------------------------

void OnAreaResized(GtkWidget*, GdkRectangle* allocation, gpointer) {
    // GTK may allocate the same size again; stopping here spares a resize of the display and a new
    // font list.
    if (allocation->width == shell.displayWidth && allocation->height == shell.displayHeight)
        return;
    shell.displayWidth = allocation->width;
    shell.displayHeight = allocation->height;
    // The refresh thread may be drawing: the view manager takes the new
    // size under its lock.
    view_ResizeDisplay(Displayer::Instance(), shell.displayWidth, shell.displayHeight,
                       shell.started);
    if (!shell.started) return;
    // The editor's font list names each font by the text grid it gives on
    // this display, so it is made again for the new size.
    pedit_buildFontList();
}

gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    const GdkWindowState state = gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState(0);
    // In these states the window's size and place are not its normal ones, so the last normal
    // geometry stays in shell to be saved.
    if (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
        return FALSE;
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    if (!shell.allowMove && (x != shell.left || y != shell.top)) {
        // A window that may not move goes back where it was.
        gtk_window_move(GTK_WINDOW(widget), shell.left, shell.top);
        return FALSE;
    }
    shell.left = x;
    shell.top = y;
    shell.width = w;
    shell.height = h;
    return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        const bool nowMaximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        // A later maximise under -nomove is undone at once, and shell.maximized is left as it was
        // so that this passing state is not saved.
        if (!shell.allowMove && nowMaximized && !shell.firstMaximizeAllowed)
            gtk_window_unmaximize(GTK_WINDOW(shell.window));
        else shell.maximized = nowMaximized;
        // Cleared after the test above, so that the first maximise still passes it.
        if (nowMaximized) shell.firstMaximizeAllowed = false;
        // The once-maximised window of "-nomove" gets its fixed size when it
        // leaves that state: fixed while maximised, the window manager
        // would take the state away.
        if (!shell.allowMove && !nowMaximized)
            gtk_window_set_resizable(GTK_WINDOW(shell.window), FALSE);
    }
    return FALSE;
}

// --- Input ----------------------------------------------------------------

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer) {
    if (shell.translator == nullptr) return FALSE;
    const bool press = event->type == GDK_KEY_PRESS;
    const uint32_t vk = host_VirtualKey(event->keyval);
    // The state mask describes the moment before the event, so the press of Alt itself comes
    // without the Alt bit. The test of the key code makes it a system key all the same.
    const bool alt = (event->state & GDK_MOD1_MASK) != 0 || vk == VK_MENU;
    const uint32_t data = alt ? WinKeyTranslator::ALT_CONTEXT : 0;
    using KE = WinKeyTranslator::KeyEvent;
    const KE kind = press ? (alt ? KE::SYSKEY_DOWN : KE::KEY_DOWN) : (alt ? KE::SYSKEY_UP : KE::KEY_UP);
    // A key without a virtual key code skips the translator here but may still give a character
    // below.
    bool consumed = vk != 0 && shell.translator->OnKey(kind, vk, data);
    if (press) {
        // Only a press gives a character, and it is sent after the key-down. A negative result
        // means that the key has none.
        const int character = host_KeyCharacter(event->keyval, gdk_keyval_to_unicode(event->keyval),
                                                (event->state & GDK_CONTROL_MASK) != 0);
        if (character >= 0 && shell.translator->OnChar(uint32_t(character), data)) consumed = true;
    }
    // TRUE ends GTK's handling of the event, so a key used by the translator does not also set off
    // an accelerator or a menu mnemonic.
    return consumed ? TRUE : FALSE;
}

// The translator takes the modifiers as the X server holds them now: keys
// pressed or released while another window had them (a dialog, another
// program) never reached it.
void SyncModifiers() {
    if (shell.translator == nullptr || shell.window == nullptr) return;
    GdkWindow* window = gtk_widget_get_window(shell.window);
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (window == nullptr || pointer == nullptr) return;
    GdkModifierType mask = GdkModifierType(0);
    // The pointer is asked because its query also returns the current modifier mask; the
    // coordinates are not wanted.
    gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
    shell.translator->SyncModifiers((mask & GDK_SHIFT_MASK) != 0, (mask & GDK_CONTROL_MASK) != 0,
                                    (mask & GDK_MOD1_MASK) != 0);
}

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer) {
    SyncModifiers();
    return FALSE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer) {
    // A double click adds a GDK_2BUTTON_PRESS event after its second plain press, and the type
    // test keeps that from counting as a third touch. The coordinates are relative to the drawing
    // area, where this handler is connected.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1 && shell.keyboardMgr != nullptr)
        shell.keyboardMgr->SendTouch(int32_t(event->x), int32_t(event->y));
    return FALSE;
}

// --- Menu -----------------------------------------------------------------

void OnAbout(GtkMenuItem*, gpointer) {
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", kTitle);
    gtk_window_set_title(GTK_WINDOW(dialog), "About");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "Version %s",
                                             view_ExecVersion);
    // Runs a main loop of its own until the dialog is answered, so the swap timer and the other
    // callbacks go on meanwhile.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // The dialog took the keys meanwhile: the release of the Alt of Alt+F1
    // among them.
    SyncModifiers();
}

void OnExit(GtkMenuItem*, gpointer) {
    // Destroying the window does not ask OnDelete, so under -noexit it is the disabled menu item
    // that keeps this from being reached.
    if (shell.window != nullptr) gtk_widget_destroy(shell.window);
}

void OnMenuKey(GtkMenuItem*, gpointer key) {
    // The key code travels inside the user-data pointer, as MakeMenuBar packed it, so there is
    // nothing to free.
    if (shell.keyboardMgr != nullptr)
        shell.keyboardMgr->SendKey(uint16_t(GPOINTER_TO_UINT(key)), 0);
}

// The key and modifiers only set the shortcut text shown on the label and bind nothing; key 0
// leaves the text out.
GtkWidget* AddItem(GtkWidget* menu, const char* label, guint key, GdkModifierType mods,
                   GCallback handler, gpointer data) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    if (key != 0)
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
    g_signal_connect(item, "activate", handler, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

// Fits OnAbout to the signature an accelerator needs; TRUE marks the key as dealt with.
gboolean OnAboutKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer) {
    OnAbout(nullptr, nullptr);
    return TRUE;
}

GtkWidget* MakeMenuBar() {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* mode = gtk_menu_new();
    AddItem(mode, "_Display Menu", GDK_KEY_Return, GDK_CONTROL_MASK, G_CALLBACK(OnMenuKey),
            GUINT_TO_POINTER(KEY_DISPLAY_MENU));
    AddItem(mode, "_View Mode", GDK_KEY_V, GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK),
            G_CALLBACK(OnMenuKey), GUINT_TO_POINTER(KEY_VIEW_MODE));
    gtk_menu_shell_append(GTK_MENU_SHELL(mode), gtk_separator_menu_item_new());
    shell.exitItem = AddItem(mode, "E_xit", 0, GdkModifierType(0), G_CALLBACK(OnExit), nullptr);
    GtkWidget* modeItem = gtk_menu_item_new_with_mnemonic("_Mode");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(modeItem), mode);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), modeItem);

    GtkWidget* help = gtk_menu_new();
    // The item only shows Alt+F1: the window's accelerators work without
    // the menu too.
    AddItem(help, "_About ...", GDK_KEY_F1, GDK_MOD1_MASK, G_CALLBACK(OnAbout), nullptr);
    GtkWidget* helpItem = gtk_menu_item_new_with_mnemonic("_Help");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(helpItem), help);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), helpItem);
    return bar;
}

// --- The window's life ----------------------------------------------------

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    return shell.allowExit ? FALSE : TRUE; // TRUE: the close request is ignored
}

void OnDestroy(GtkWidget*, gpointer) {
    // Goes first because the timer's callback reads the display surface, and the device is about
    // to shut down.
    if (shell.timer != 0) g_source_remove(shell.timer);
    shell.timer = 0;
    if (shell.started) {
        DeviceShutdown();
        shell.started = false;
    }
    // The translator was built on the keyboard manager, so it is deleted before it.
    delete shell.translator;
    shell.translator = nullptr;
    delete shell.keyboardMgr;
    shell.keyboardMgr = nullptr;
    // Other callbacks test these pointers: null tells SwapFrames, SyncModifiers and OnTerminate
    // that the window is gone.
    shell.area = nullptr;
    shell.window = nullptr;
    WriteWindowPosition();
    gtk_main_quit();
}

bool DataFileExists() {
    struct stat st {};
    // The path is relative, so the file is sought in the working directory. A directory of that
    // name does not count.
    return stat("QilData.bin", &st) == 0 && S_ISREG(st.st_mode);
}

void ShowMissingDataFile() {
    std::fprintf(stderr, "%s\n", kMissingData);
    GtkWidget* box = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", kMissingData);
    gtk_window_set_title(GTK_WINDOW(box), "Error");
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// What the window's creation does: the display surface, the keyboard
// manager, the key translator and the device start-up. False when the
// window must go.
bool CreateDevice() {
    int screenWidth = 0, screenHeight = 0;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_monitor(display, 0) : nullptr;
    if (monitor != nullptr) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        screenWidth = geometry.width;
        screenHeight = geometry.height;
    }
    int menuHeight = 0;
    if (shell.menuBar != nullptr) gtk_widget_get_preferred_height(shell.menuBar, nullptr, &menuHeight);
    int w = shell.width, h = shell.height - menuHeight;
    // The window is not maximised yet at this point, so the work area gives the size it is
    // expected to get. OnAreaResized corrects it if the real allocation differs.
    if (shell.maximized && monitor != nullptr) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        w = area.width;
        h = area.height - menuHeight;
    }
    // A saved size may be zero, negative or smaller than the menu; the bitmaps are still made at
    // least 1 by 1.
    w = std::max(w, 1);
    h = std::max(h, 1);
    Displayer::Instance()->createFrameBitmaps(0, 0, w, h, screenWidth, screenHeight);
    shell.displayWidth = w;
    shell.displayHeight = h;
    display_installCallbacks();

    oslStatus st = OSL_OK;
    shell.keyboardMgr = KeyboardMgr::Instance(&st);
    // On this and the later failures the objects already made stay in shell, and InitInstance
    // deletes them.
    if (shell.keyboardMgr == nullptr || st != OSL_OK) return false;
    shell.translator = new (std::nothrow) WinKeyTranslator(shell.keyboardMgr);
    if (shell.translator == nullptr) return false;
    if (!DataFileExists()) {
        ShowMissingDataFile();
        return false;
    }
    if (!DeviceStartup()) return false; // it said why, and took down what it made
    shell.started = true;
    return true;
}

int InitInstance() {
    ReadWindowPosition();
    // Comes before the window is realised, since GDK gives a window its class when it creates it.
    gdk_set_program_class(kClassName);
    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shell.window);
    gtk_window_set_title(window, kTitle);
    gtk_window_set_default_size(window, std::max(shell.width, 1), std::max(shell.height, 1));
    gtk_window_move(window, shell.left, shell.top);
    // Window managers maximise only a window that can be resized: one that
    // may not move is fixed in size only after the maximise asked for
    // below (when its state changes), else at once.
    gtk_window_set_resizable(window, shell.allowMove || shell.maximized ? TRUE : FALSE);
    // The accelerators, whether or not the menu is shown: Alt+F1 opens About.
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_accel_group_connect(accelerators, GDK_KEY_F1, GDK_MOD1_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(OnAboutKey), nullptr, nullptr));
    gtk_window_add_accel_group(window, accelerators);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (shell.showMenu) {
        shell.menuBar = MakeMenuBar();
        gtk_box_pack_start(GTK_BOX(box), shell.menuBar, FALSE, FALSE, 0);
    }
    shell.area = gtk_drawing_area_new();
    gtk_widget_add_events(shell.area, GDK_BUTTON_PRESS_MASK);
    gtk_box_pack_start(GTK_BOX(box), shell.area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(shell.window), box);

    g_signal_connect(shell.area, "draw", G_CALLBACK(OnDraw), nullptr);
    g_signal_connect(shell.area, "size-allocate", G_CALLBACK(OnAreaResized), nullptr);
    g_signal_connect(shell.area, "button-press-event", G_CALLBACK(OnButton), nullptr);
    g_signal_connect(shell.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(shell.window, "key-release-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(shell.window, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
    g_signal_connect(shell.window, "configure-event", G_CALLBACK(OnConfigure), nullptr);
    g_signal_connect(shell.window, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
    g_signal_connect(shell.window, "delete-event", G_CALLBACK(OnDelete), nullptr);

    // Creates the underlying GDK window without showing it, so a failed CreateDevice ends before
    // the main window has appeared.
    gtk_widget_realize(shell.window);
    if (!CreateDevice()) {
        // Not yet the window's destruction: nothing has started.
        delete shell.translator;
        shell.translator = nullptr;
        delete shell.keyboardMgr;
        shell.keyboardMgr = nullptr;
        gtk_widget_destroy(shell.window);
        shell.window = nullptr;
        return kExitFailed;
    }
    // Connected only now: the failure path above must not reach OnDestroy, which would save the
    // position and quit a main loop that is not running.
    g_signal_connect(shell.window, "destroy", G_CALLBACK(OnDestroy), nullptr);

    if (shell.maximized) gtk_window_maximize(window);
    gtk_widget_show_all(shell.window);
    // The exit item exists only when the menu was made, hence the test of showMenu.
    if (shell.showMenu && !shell.allowExit) gtk_widget_set_sensitive(shell.exitItem, FALSE);
    return 0;
}

// A termination signal ends the program as "Exit" does, so that the
// device shuts down and the position is kept.
gboolean OnTerminate(gpointer) {
    // GLib calls this from the main loop and not inside the signal handler, so GTK may be used
    // here. It ends the program even under -noexit, and a second signal finds no window and does
    // nothing.
    if (shell.window != nullptr) gtk_widget_destroy(shell.window);
    return G_SOURCE_CONTINUE;
}

void ReadSwitches(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // A word may hold several switches apart by spaces.
        const std::string arg = argv[i];
        size_t start = 0;
        // For "-nomenu -noexit" the first word ends at 7 and the second runs from 8 to 15, the
        // length; start becomes 16 and the loop stops. Two spaces in a row give an empty word,
        // which matches no switch.
        while (start <= arg.size()) {
            size_t end = arg.find(' ', start);
            // Without this, npos + 1 would wrap round to 0 and the same argument would be read for
            // ever.
            if (end == std::string::npos) end = arg.size();
            const std::string word = arg.substr(start, end - start);
            // Case does not matter, and a word that matches no switch is passed over in silence.
            if (g_ascii_strcasecmp(word.c_str(), "-nomenu") == 0) shell.showMenu = false;
            else if (g_ascii_strcasecmp(word.c_str(), "-noexit") == 0) shell.allowExit = false;
            else if (g_ascii_strcasecmp(word.c_str(), "-nomove") == 0) shell.allowMove = false;
            start = end + 1;
        }
    }
}

} // namespace

int host_Main(int argc, char** argv) {
    // Declared at function level, so the lock object lives through the whole main loop.
    InstanceLock lock("WinOrvalis Instance Mutex");
    switch (lock.Take()) {
    case InstanceLock::TAKEN: break;
    // A second copy leaves before it opens the display, without a message but with an exit code of
    // its own.
    case InstanceLock::HELD_ELSEWHERE: return kExitAlreadyRunning;
    case InstanceLock::FAILED:
        std::fprintf(stderr, "orvalis: cannot take the instance lock %s: %s\n", lock.Path().c_str(),
                     std::strerror(lock.Error()));
        // The system's error number becomes the exit code; 1 replaces a zero, which would read as
        // success.
        return lock.Error() != 0 ? lock.Error() : 1;
    }
    // Must come before InitInstance, which builds the menu and the window according to the
    // switches.
    ReadSwitches(argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "orvalis: cannot open the display\n");
        return kExitFailed;
    }
    const int status = InitInstance();
    if (status != 0) return status;
    // Added once the window exists, so that OnTerminate has something to destroy and OnDestroy
    // then ends the loop below.
    g_unix_signal_add(SIGTERM, &OnTerminate, nullptr);
    g_unix_signal_add(SIGINT, &OnTerminate, nullptr);
    gtk_main();
    return shell.exitCode;
}
