#include "osl/oslLog.h"

#include <atomic>
#include <cstdio>

namespace {

void StandardErrorSink(const char* format, va_list args) { vfprintf(stderr, format, args); }

std::atomic<oslLogSink> sink{&StandardErrorSink};

} // namespace

oslLogSink osl_SetLogSink(oslLogSink s) { return sink.exchange(s ? s : &StandardErrorSink); }

void osl_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    sink.load()(format, args);
    va_end(args);
}
