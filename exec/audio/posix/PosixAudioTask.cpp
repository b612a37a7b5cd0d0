/*
 * Maps sound numbers to wave file names and plays them. The constructor fills the table from the
 * configuration and registers the task for changes; later SoundKeyChanged replaces single names
 * and Play looks them up, both under the same mutex. Load needs that mutex, so it runs after its
 * creation, and the destructor stops the thread and the monitoring before it frees the player and
 * the mutex.
 */
#include "audio/posix/PosixAudioTask.h"

#include "cfg/cfgKey.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"

#include <new>

namespace {

// The key word of each sound under "system.sound.wavefile".
const char* const kSoundWords[oslAudioTask::SOUND_COUNT] = {
    "normal", "error", "keyclick", "scanaccept", "scanreject", "lowbattery",
};

// The index is the sound number, so kSoundWords must keep the order of the enum: the id of
// "scanaccept" gives 3. -1 when no word matches.
int32_t SoundOfWord(uint32_t id) {
    for (int32_t s = 0; s < oslAudioTask::SOUND_COUNT; ++s)
        if (cfg_wordToId(kSoundWords[s]) == id) return s;
    return -1;
}

} // namespace

oslAudioTask* oslAudioTask::MakePlatformTask(oslStatus* status, oslSoundPlayer* player) {
    if (!player) player = oslSoundPlayer::CreateDefault();
    if (!player) {
        *status = OSL_NO_MEMORY;
        return nullptr;
    }
    oslStatus st = OSL_OK;
    PosixAudioTask* task = new (std::nothrow) PosixAudioTask(&st, player);
    if (!task) {
        // Only a task that could not be allocated leaves the player to this function. A task whose
        // constructor reported an error already owns it and is returned with that status.
        delete player;
        st = OSL_NO_MEMORY;
    }
    *status = st;
    return task;
}

PosixAudioTask::PosixAudioTask(oslStatus* status, oslSoundPlayer* p)
    : oslAudioTask(status), player(p) {
    if (*status != OSL_OK) return;
    lock = oslMutex::Create(status);
    if (*status != OSL_OK) return;
    *status = Load();
}

PosixAudioTask::~PosixAudioTask() {
    // The thread must not dispatch into a task that is half gone.
    if (control && control->IsRunning()) End();
    // A registration left behind would deliver to freed memory.
    if (monitoring) {
        oslStatus st = OSL_OK;
        if (oslRepository* repository = oslRepository::Instance(&st))
            repository->StopMonitoring(this);
    }
    delete player;
    delete lock;
}

oslStatus PosixAudioTask::Load() {
    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Instance(&st);
    if (st != OSL_OK) return st;
    oslBranch branch(&st);
    branch.SetRoot("system.sound.wavefile");
    oslKey key(&st, &branch);
    for (int32_t sound = 0; sound < SOUND_COUNT; ++sound) {
        if (key.SetKey(kSoundWords[sound]) != OSL_OK) continue; // no row: no file
        char file[FILE_NAME_SIZE];
        char* buffer = file;
        if (key.GetValue(&buffer, sizeof file) == OSL_OK) {
            if (oslStatus made = SetFile(sound, file)) return made;
        }
        // Monitored even when the name could not be read now, so that a
        // later put reaches the sound.
        if (oslStatus registered = repository->MonitorKey(&key, 0, this, false)) return registered;
        // Set from the first registration on, so that the destructor also unregisters when a later
        // key fails and Load returns early.
        monitoring = true;
    }
    return OSL_OK;
}

oslStatus PosixAudioTask::SetFile(int32_t sound, const char* file) {
    oslLockGuard hold(lock);
    // Next() takes no position, so the list itself remembers where the walk is: even a plain
    // lookup needs the mutex.
    for (oslListItem* i = sounds.First(); i; i = sounds.Next()) {
        SoundItem* item = static_cast<SoundItem*>(i);
        if (item->sound == sound) {
            item->file = file;
            return OSL_OK;
        }
    }
    SoundItem* item = new (std::nothrow) SoundItem;
    if (!item) return OSL_NO_MEMORY;
    item->sound = sound;
    item->file = file;
    sounds.Append(item);
    return OSL_OK;
}

oslStatus PosixAudioTask::Play(int32_t sound) {
    std::string file;
    bool found = false;
    {
        // The name is copied out so that the mutex is released before the player opens the file.
        oslLockGuard hold(lock);
        for (oslListItem* i = sounds.First(); i && !found; i = sounds.Next()) {
            SoundItem* item = static_cast<SoundItem*>(i);
            if (item->sound == sound) {
                file = item->file;
                found = true;
            }
        }
    }
    if (!found || !player) return OSL_NOT_FOUND;
    return player->Play(file.c_str());
}

oslStatus PosixAudioTask::SoundKeyChanged(oslKey* key) {
    uint32_t id = cfgID_NULL;
    if (!key) return OSL_BAD_DATA;
    key->GetKeyId(&id);
    int32_t sound = SoundOfWord(id);
    if (sound < 0) return OSL_BAD_DATA;
    char file[FILE_NAME_SIZE];
    char* buffer = file;
    // A failed read returns before SetFile, so the sound keeps its previous file name.
    if (oslStatus st = key->GetValue(&buffer, sizeof file)) return st;
    return SetFile(sound, file);
}
