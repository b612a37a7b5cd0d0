/*
 * Keeps the single audio task and carries sound requests and key changes to its thread. PlaySound
 * sends an AudioMsg, which Handle turns into the platform part's Play; a MonitorMsg ends in
 * SoundKeyChanged. The instance pointer and its creation status are guarded by one mutex, shared
 * by Instance, Existing and the destructor.
 */
#include "audio/oslAudio.h"

#include "osl/oslLog.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

std::mutex instanceLock;
oslAudioTask* instance = nullptr;
oslStatus instanceStatus = OSL_OK;

} // namespace

oslAudioTask* oslAudioTask::Existing() {
    std::lock_guard<std::mutex> hold(instanceLock);
    return instanceStatus == OSL_OK ? instance : nullptr;
}

oslAudioTask* oslAudioTask::Instance(oslStatus* status, oslSoundPlayer* player) {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (!instance) {
        oslStatus st = OSL_OK;
        instance = MakePlatformTask(&st, player);
        // A task made with an error is kept: later calls return it with the same status, while
        // Existing gives null. When no task was made at all, the next call tries again.
        instanceStatus = instance ? st : OSL_NO_MEMORY;
    } else {
        delete player;
    }
    if (status) *status = instanceStatus;
    return instance;
}

oslAudioTask::oslAudioTask(oslStatus* status)
    : oslTask(status, OSL_PRIORITY_NORMAL, "oslAudioTask") {}

oslAudioTask::~oslAudioTask() {
    if (control && control->IsRunning()) End();
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == this) instance = nullptr;
}

oslStatus oslAudioTask::PlaySound(int32_t sound) {
    if (sound < 0 || sound >= SOUND_COUNT) return OSL_BAD_PARAMETER;
    AudioMsg* m = new (std::nothrow) AudioMsg(sound);
    if (!m) return OSL_NO_MEMORY;
    oslStatus st = m->Send(this);
    // Handle deletes a message that was delivered, so only a failed send leaves it to this method.
    if (st != OSL_OK) delete m;
    return st;
}

oslStatus oslAudioTask::Handle(AudioMsg* m) {
    int32_t sound = m->sound;
    delete m;
    // A later request makes this one stale.
    if (PendingCount() != 0) return OSL_OK;
    // The trace says why a sound was not heard; callers only learn that.
    oslStatus st = Play(sound);
    if (Trace()) osl_Log("s> oslAudioTask: Play sound %d: %s\n", int(sound), osl_StatusText(st));
    return st == OSL_OK ? OSL_OK : OSL_NOT_FOUND;
}

std::atomic<bool>& oslAudioTask::Trace() {
    static std::atomic<bool> on{[] {
        const char* wanted = std::getenv("ORVALIS_AUDIO_TRACE");
        return wanted != nullptr && wanted[0] != 0 && std::strcmp(wanted, "0") != 0;
    }()};
    return on;
}

oslStatus oslAudioTask::Handle(MonitorMsg* m) {
    oslKey* key = nullptr;
    oslStatus st = m->GetKey(&key, false);
    if (st == OSL_OK) st = SoundKeyChanged(key);
    // The key was only borrowed (take is false) and still belongs to the message, so the message
    // is deleted last.
    delete m;
    return st;
}
