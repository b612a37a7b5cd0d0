// The paint watch of bench_program.h: damage reports of the program's
// window, read on a thread of its own.
#include "bench_program.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace bench {

// Once started, the thread is the only user of the display connection; other threads touch just
// the atomics and, under lock, paints.
struct PaintWatch::Watcher {
    explicit Watcher(const std::string& display) {
        x = XOpenDisplay(display.c_str());
        int error = 0;
        // Without a display or the damage extension no thread starts, so found stays false and the
        // destructor has nothing to join.
        if (x == nullptr || !XDamageQueryExtension(x, &damageEvent, &error)) return;
        thread = std::thread([this] { Watch(); });
    }
    ~Watcher() {
        stop = true;
        // The join comes before XCloseDisplay because Watch uses the connection until it returns.
        if (thread.joinable()) thread.join();
        if (x != nullptr) XCloseDisplay(x);
    }

    // Depth-first search from w down; 0 means no window in that subtree has the name.
    static Window Find(Display* x, Window w) {
        char* name = nullptr;
        if (XFetchName(x, w, &name) && name != nullptr) {
            const bool match = std::strcmp(name, "Orvalis") == 0;
            XFree(name);
            if (match) return w;
        }
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window hit = 0;
        if (XQueryTree(x, w, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && hit == 0; ++i)
                hit = Find(x, children[i]);
            if (children) XFree(children);
        }
        return hit;
    }

    void Watch() {
        Window window = 0;
        // The window may appear later than the watch, so the search repeats until it does or stop
        // is set.
        while (!stop && window == 0) {
            window = Find(x, DefaultRootWindow(x));
            if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (window == 0) return;
        const Damage damage = XDamageCreate(x, window, XDamageReportNonEmpty);
        XFlush(x);
        found = true;
        unsigned long last = 0;
        while (!stop) {
            // XPending also counts events already queued in Xlib, which poll on the socket would
            // miss; the 50 ms bound lets stop be noticed.
            if (XPending(x) == 0) {
                pollfd p{ConnectionNumber(x), POLLIN, 0};
                poll(&p, 1, 50);
                continue;
            }
            XEvent e;
            XNextEvent(x, &e);
            if (e.type != damageEvent + XDamageNotify) continue;
            const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&e);
            // Empties the damage region even for reports dropped below, since ReportNonEmpty
            // reports again only after the region was empty.
            XDamageSubtract(x, damage, None, None);
            // Measured from the last counted paint: of reports at 1000, 1030 and 1045, the first
            // and third count.
            if (last != 0 && d->timestamp - last < 40) continue;
            last = d->timestamp;
            std::lock_guard<std::mutex> hold(lock);
            paints.push_back(d->timestamp);
        }
        XDamageDestroy(x, damage);
    }

    Display* x = nullptr;
    int damageEvent = 0;
    std::atomic<bool> stop{false}, found{false};
    std::thread thread;
    std::mutex lock;
    std::vector<unsigned long> paints;
};

PaintWatch::PaintWatch(const std::string& display) : watcher(new Watcher(display)) {}

PaintWatch::~PaintWatch() {
    delete watcher;
}

bool PaintWatch::Watching() const {
    return watcher->found.load();
}

void PaintWatch::Clear() {
    std::lock_guard<std::mutex> hold(watcher->lock);
    watcher->paints.clear();
}

std::vector<unsigned long> PaintWatch::Take() {
    std::lock_guard<std::mutex> hold(watcher->lock);
    std::vector<unsigned long> taken;
    // Swapping under the lock means no paint is lost or returned twice.
    taken.swap(watcher->paints);
    return taken;
}

} // namespace bench
