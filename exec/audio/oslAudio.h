// The audio task: plays the system's six sounds. Any task asks for a sound
// by number; the task plays the wave file configured for it under
// "system.sound.wavefile" (normal, error, keyclick, scanaccept, scanreject,
// lowbattery), asynchronously through the platform's player. The file names
// follow every change of those keys at once: the task monitors them
// (immediate monitors), so a put takes effect before any commit and a
// rollback sets it back.
//
// Requests are messages to the task's own thread; a request that finds
// another message waiting behind it is dropped, so of a burst only the last
// sound plays. The platform part (made by Instance, never named here) keeps
// the sound table and plays the files.
#pragma once

#include "cfg/MonitorMsg.h"
#include "osl/oslMessage.h"
#include "osl/oslMessages.h"

#include <atomic>

class oslKey;

// Plays wave files for the audio task; the platform supplies one, tests
// their own.
class oslSoundPlayer {
public:
    virtual ~oslSoundPlayer() = default;
    // Starts playing the file and returns at once; a sound still playing is
    // stopped first. 0 when the platform took it; 4 when there is no such
    // file (or it cannot be read); 8 when the file is not a wave the
    // platform can play; 14 when the sound device refused it (there is
    // none, for one).
    virtual oslStatus Play(const char* file) = 0;

    // The platform's player; null when memory runs out.
    static oslSoundPlayer* CreateDefault();
};

class oslAudioTask : public oslTask, public AudioMsg::Receiver, public MonitorMsg::Receiver {
public:
    enum : int32_t {
        SOUND_NORMAL = 0,
        SOUND_ERROR = 1,
        SOUND_KEYCLICK = 2,
        SOUND_SCANACCEPT = 3,
        SOUND_SCANREJECT = 4,
        SOUND_LOWBATTERY = 5, // has no key row, hence no file: never played
        SOUND_COUNT = 6,
    };

    // The task, made on the first call; every call reports the status of
    // its creation (2 when it cannot be made). The task takes `player` over
    // and plays through it (the platform's player when null); a player given
    // once the task exists is deleted. Make the repository first: the task
    // reads and monitors its keys; delete the task before the repository.
    static oslAudioTask* Instance(oslStatus* status, oslSoundPlayer* player = nullptr);
    // The task when it was made (without error), else null; makes none.
    static oslAudioTask* Existing();
    // Ends the thread if it still runs and forgets the instance.
    ~oslAudioTask() override;

    // The trace switch: with it on, every sound played is logged with the
    // player's status ("Not Found" also for a sound without a file). It
    // starts on when the environment variable
    // ORVALIS_AUDIO_TRACE is set to anything but "" or "0" (the
    // whole-program tests hear the error sound that way).
    static std::atomic<bool>& Trace();

    // Asks for a sound from any thread: 3 (sending nothing) for a number
    // outside 0-5, 2 when the message cannot be made, else the sending's
    // status.
    oslStatus PlaySound(int32_t sound);

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(AudioMsg* m) override { return Post(m); }
    // Plays the sound, unless another message waits behind this one; 0, or
    // 4 when the sound has no file or the platform refused it. Deletes the
    // message.
    oslStatus Handle(AudioMsg* m) override;
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    // A wave-file key changed; 9 for a key that names no sound. Deletes the
    // message.
    oslStatus Handle(MonitorMsg* m) override;

protected:
    explicit oslAudioTask(oslStatus* status);

    // Starts the sound's file: 0, 4 when the sound has no file, else the
    // player's status.
    virtual oslStatus Play(int32_t sound) = 0;
    // Takes the key's new value as its sound's file; 9 for a key that names
    // no sound. The key stays the caller's.
    virtual oslStatus SoundKeyChanged(oslKey* key) = 0;

private:
    // The platform's task; defined by the platform part.
    static oslAudioTask* MakePlatformTask(oslStatus* status, oslSoundPlayer* player);
};
