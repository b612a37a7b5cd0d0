// Collects every log line the process writes while it lives (the OS
// layer's log, which every library writes through), formatted by the
// system's own engine as the console would format it.
#pragma once

#include "lib/Buffer.h"
#include "osl/oslLog.h"

#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() {
        Clear();
        previous = osl_SetLogSink(&Sink);
    }
    ~LogCapture() {
        osl_SetLogSink(previous);
        Clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // One entry per log call.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(Lock());
        return Store();
    }
    // Everything, in order.
    std::string Text() {
        std::string all;
        for (const std::string& line : Lines())
            all += line;
        return all;
    }
    bool Contains(const std::string& piece) { return Text().find(piece) != std::string::npos; }
    void Clear() {
        std::lock_guard<std::mutex> hold(Lock());
        Store().clear();
    }

private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Store() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Sink(const char* format, va_list args) {
        Buffer* text = buf_Create(nullptr, 0);
        if (text == nullptr) return;
        if (buf_VPrintf(text, format, args) >= 0) {
            std::string line(reinterpret_cast<const char*>(buf_Data(text)), buf_Length(text));
            std::lock_guard<std::mutex> hold(Lock());
            Store().push_back(std::move(line));
        }
        buf_Free(text);
    }

    oslLogSink previous;
};
