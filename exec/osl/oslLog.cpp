/*
 * Sends log lines to a replaceable sink held in an atomic pointer, with standard error as the
 * default, so it can be exchanged while other threads log.
 */
#include "osl/oslLog.h"

#include "lib/Buffer.h"

#include <atomic>
#include <cstdio>

namespace {

void StandardErrorSink(const char* format, va_list args) {
    Buffer* text = buf_Create(nullptr, 0);
    if (text == nullptr) return;
    if (buf_VPrintf(text, format, args) >= 0) fwrite(buf_Data(text), 1, buf_Length(text), stderr);
    buf_Free(text);
}

std::atomic<oslLogSink> sink{&StandardErrorSink};

} // namespace

oslLogSink osl_SetLogSink(oslLogSink s) { return sink.exchange(s ? s : &StandardErrorSink); }

void osl_VLog(const char* format, va_list args) { sink.load()(format, args); }

void osl_VTrace(const char* format, va_list args) {
    // Loaded once, so the sink compared is the one called even if another thread installs a new
    // one in between.
    const oslLogSink to = sink.load();
    if (to != &StandardErrorSink) to(format, args);
}

void osl_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    osl_VLog(format, args);
    va_end(args);
}
