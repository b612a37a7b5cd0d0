// The Linux audio task (made by oslAudioTask::Instance): the sound table,
// one wave file name per sound from the keys under
// "system.sound.wavefile", and the playing through a player (libcanberra
// unless a test gives its own).
#pragma once

#include "audio/oslAudio.h"
#include "osl/oslList.h"
#include "osl/oslLock.h"

#include <climits>
#include <string>

class PosixAudioTask : public oslAudioTask {
public:
    // Reads each sound's file name and monitors its key. The creation
    // status is the first failure: of the queue, the mutex, the repository
    // or a registration; loading stops there. Takes the player over.
    PosixAudioTask(oslStatus* status, oslSoundPlayer* player);
    // Ends the thread, stops monitoring and frees the table.
    ~PosixAudioTask() override;

protected:
    oslStatus Play(int32_t sound) override;
    oslStatus SoundKeyChanged(oslKey* key) override;

private:
    struct SoundItem : oslListItem {
        int32_t sound = 0;
        std::string file;
    };
    // A file name as long as the platform's paths may be.
    enum { FILE_NAME_SIZE = PATH_MAX };

    oslStatus Load();
    // Sets the sound's file, adding its item when it has none; under the
    // mutex. 2 when the item cannot be made.
    oslStatus SetFile(int32_t sound, const char* file);

    oslMutex* lock = nullptr; // guards `sounds`; taken around nothing else
    oslList sounds;
    oslSoundPlayer* player;
    bool monitoring = false;
};
