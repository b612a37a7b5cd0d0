// The platform's sound player: libcanberra, which plays a wave file in the
// background and returns at once. Without a sound server or device (a
// headless machine) a play fails with a status and prints nothing.
#include "audio/oslAudio.h"

#include <alsa/asoundlib.h>
#include <canberra.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <new>

namespace {

// libcanberra answers "not found" also when the file is there and only the
// device is missing, so the file is looked at first. Without blocking: a
// FIFO at that name must not hold up the sounds.
bool Readable(const char* file) {
    int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return plain;
}

// ALSA reports a missing card on standard error from inside libcanberra;
// the status that the play returns says all there is to say.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class CanberraPlayer : public oslSoundPlayer {
public:
    CanberraPlayer() {
        static std::once_flag quiet;
        std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietAlsa); });
        if (ca_context_create(&context) != CA_SUCCESS) context = nullptr;
    }
    ~CanberraPlayer() override {
        if (context) ca_context_destroy(context);
    }
    CanberraPlayer(const CanberraPlayer&) = delete;
    CanberraPlayer& operator=(const CanberraPlayer&) = delete;

    oslStatus Play(const char* file) override {
        if (!file || !Readable(file)) return OSL_NOT_FOUND;
        if (!context) return OSL_HARDWARE_ERROR;
        // One sound at a time: the new one replaces what still plays.
        ca_context_cancel(context, kSoundId);
        int result = ca_context_play(context, kSoundId, CA_PROP_MEDIA_FILENAME, file,
                                     CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
        switch (result) {
        case CA_SUCCESS:
            return OSL_OK;
        case CA_ERROR_CORRUPT:
            return OSL_CORRUPT_DATA;
        default: // the file was there: the device is what failed
            return OSL_HARDWARE_ERROR;
        }
    }

private:
    static constexpr uint32_t kSoundId = 1;
    ca_context* context = nullptr;
};

} // namespace

oslSoundPlayer* oslSoundPlayer::CreateDefault() {
    return new (std::nothrow) CanberraPlayer;
}
