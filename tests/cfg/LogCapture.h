// Collects what the configuration database prints while it lives, so that
// tests can check its messages.
#pragma once

#include "osl/oslLog.h"

#include <cstdio>
#include <mutex>
#include <string>

// Takes the place of the log sink while it lives and gathers the formatted messages in one string.
// The sink is a plain function without a context, so the text and its lock are static and shared
// by all instances; the lock lets other threads log while a test reads.
class LogCapture {
public:
    LogCapture() { previous = osl_SetLogSink(&Sink); }
    ~LogCapture() {
        // The old sink returns before the text is cleared.
        osl_SetLogSink(previous);
        Clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() {
        std::lock_guard<std::mutex> hold(Lock());
        return Buffer();
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(Lock());
        Buffer().clear();
    }

private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::string& Buffer() {
        static std::string text;
        return text;
    }
    static void Sink(const char* format, va_list args) {
        char line[2048];
        vsnprintf(line, sizeof line, format, args);
        std::lock_guard<std::mutex> hold(Lock());
        Buffer() += line;
    }

    oslLogSink previous;
};
