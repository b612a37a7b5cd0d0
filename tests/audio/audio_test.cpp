// The audio task over the real repository (block files in a temporary
// folder), with a player of the test's own; and the platform's player on a
// machine without a sound device.
#include "../cfg/FlashFolder.h"
#include "LogCapture.h"

#include "audio/oslAudio.h"
#include "cfg/cfg.h"
#include "cfg/cfgCommand.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// What the task played, shared with the test after the task took the
// player over. Plays can be held back to keep the task busy.
struct PlayLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> files;
    bool hold = false;
    bool holding = false;
    oslStatus result = OSL_OK;

    std::vector<std::string> WaitFor(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, kDeadline, [&] { return files.size() >= n; });
        return files;
    }
    void WaitUntilHolding() {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, kDeadline, [&] { return holding; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(lock);
        hold = false;
        changed.notify_all();
    }
};

class FakePlayer : public oslSoundPlayer {
public:
    explicit FakePlayer(std::shared_ptr<PlayLog> log) : log(std::move(log)) {}
    oslStatus Play(const char* file) override {
        std::unique_lock<std::mutex> g(log->lock);
        log->files.push_back(file);
        log->holding = log->hold;
        log->changed.notify_all();
        log->changed.wait_for(g, kDeadline, [&] { return !log->hold; });
        log->holding = false;
        return log->result;
    }

private:
    std::shared_ptr<PlayLog> log;
};

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        cfgF_SetFolder(folder.path.c_str());
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(cfg_rollbackCache(0), OSL_OK);
    }
    void TearDown() override {
        delete task;
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
    }
    void MakeTask() {
        oslStatus st = 1;
        task = oslAudioTask::Instance(&st, new FakePlayer(played));
        ASSERT_EQ(st, OSL_OK);
        ASSERT_NE(task, nullptr);
    }
    static void Put(const char* key, const char* value) {
        cfgKey k;
        cfg_stringToKey(&k, key);
        ASSERT_EQ(cfg_putAsciiString(&k, value), OSL_OK) << key;
    }
    static void Command(const std::string& line) { cfg_Command(line.c_str(), line.size()); }

    LogCapture log;
    FlashFolder folder;
    oslRepository* repository = nullptr;
    oslAudioTask* task = nullptr;
    std::shared_ptr<PlayLog> played = std::make_shared<PlayLog>();
};

TEST_F(Audio, OnlySoundsZeroToFiveAreAskedFor) {
    MakeTask();
    EXPECT_EQ(task->PlaySound(6), OSL_BAD_PARAMETER);
    EXPECT_EQ(task->PlaySound(-1), OSL_BAD_PARAMETER);
    EXPECT_EQ(task->PendingCount(), 0u) << "nothing was sent";
    EXPECT_EQ(task->PlaySound(5), OSL_OK);
    EXPECT_EQ(task->PendingCount(), 1u);
}

TEST_F(Audio, EachSoundPlaysItsFileAndTheLowBatterySoundNone) {
    MakeTask();
    // Handled here, with nothing queued behind.
    EXPECT_EQ(task->Handle(new AudioMsg(oslAudioTask::SOUND_KEYCLICK)), OSL_OK);
    EXPECT_EQ(task->Handle(new AudioMsg(oslAudioTask::SOUND_LOWBATTERY)), OSL_NOT_FOUND);
    EXPECT_EQ(played->files, std::vector<std::string>{"/windows/default.wav"});
    // What the platform refuses is not played either.
    played->result = OSL_NOT_FOUND;
    EXPECT_EQ(task->Handle(new AudioMsg(oslAudioTask::SOUND_NORMAL)), OSL_NOT_FOUND);
}

TEST_F(Audio, TheTraceSaysWhySoundWasNotHeard) {
    MakeTask();
    log.Clear();
    EXPECT_EQ(task->Handle(new AudioMsg(oslAudioTask::SOUND_ERROR)), OSL_OK);
    EXPECT_TRUE(log.Lines().empty());
    // Whatever failed, the caller learns only that the sound was not
    // played; the trace names what failed.
    const struct {
        oslStatus player;
        int32_t sound;
        oslStatus handled;
        const char* line;
    } cases[] = {
        {OSL_OK, oslAudioTask::SOUND_ERROR, OSL_OK, "s> oslAudioTask: Play sound 1: OK\n"},
        {OSL_NOT_FOUND, oslAudioTask::SOUND_NORMAL, OSL_NOT_FOUND,
         "s> oslAudioTask: Play sound 0: Not Found\n"}, // no such file
        {OSL_HARDWARE_ERROR, oslAudioTask::SOUND_NORMAL, OSL_NOT_FOUND,
         "s> oslAudioTask: Play sound 0: Hardware Error\n"}, // no sound device
        {OSL_OK, oslAudioTask::SOUND_LOWBATTERY, OSL_NOT_FOUND,
         "s> oslAudioTask: Play sound 5: Not Found\n"}, // the sound has no file
    };
    oslAudioTask::Trace() = true;
    for (const auto& c : cases) {
        log.Clear();
        played->result = c.player;
        EXPECT_EQ(task->Handle(new AudioMsg(c.sound)), c.handled) << c.line;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
    }
    oslAudioTask::Trace() = false;
}

TEST_F(Audio, OfABurstOnlyTheLastPlays) {
    Put("system.sound.wavefile.normal", "n.wav");
    Put("system.sound.wavefile.error", "e.wav");
    Put("system.sound.wavefile.keyclick", "k.wav");
    Put("system.sound.wavefile.scanaccept", "a.wav");
    MakeTask();
    played->hold = true;
    ASSERT_EQ(task->Start(), OSL_OK);
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_NORMAL), OSL_OK);
    played->WaitUntilHolding(); // the task is busy playing
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_ERROR), OSL_OK);
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_SCANACCEPT), OSL_OK);
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_KEYCLICK), OSL_OK);
    played->Release();
    EXPECT_EQ(played->WaitFor(2), (std::vector<std::string>{"n.wav", "k.wav"}));
    EXPECT_EQ(task->End(), OSL_OK); // every request has been handled
    EXPECT_EQ(played->files.size(), 2u);
}

TEST_F(Audio, APutChangesTheFileAtOnceAndARollbackBack) {
    MakeTask();
    ASSERT_EQ(task->Start(), OSL_OK);
    Command("put system.sound.wavefile.error c:\\sounds\\err.wav");
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_ERROR), OSL_OK);
    EXPECT_EQ(played->WaitFor(1), std::vector<std::string>{"c:\\sounds\\err.wav"});
    // Other sounds keep theirs; a rollback takes the put back.
    ASSERT_EQ(cfg_rollbackCache(0), OSL_OK);
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_ERROR), OSL_OK);
    EXPECT_EQ(played->WaitFor(2).back(), "/windows/default.wav");
    // A name longer than the platform's paths cannot be read: the sound
    // keeps the file it had.
    Command("put system.sound.wavefile.error /x");
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_ERROR), OSL_OK);
    EXPECT_EQ(played->WaitFor(3).back(), "/x");
    Put("system.sound.wavefile.error", ("/" + std::string(5000, 'y')).c_str());
    ASSERT_EQ(task->PlaySound(oslAudioTask::SOUND_ERROR), OSL_OK);
    EXPECT_EQ(played->WaitFor(4).back(), "/x");
}

TEST_F(Audio, TheInstanceOwnsItsPlayerAndLetsGoOfItsKeys) {
    MakeTask();
    oslStatus st = 1;
    // A player offered to the existing task is not kept (nor leaked).
    EXPECT_EQ(oslAudioTask::Instance(&st, new FakePlayer(played)), task);
    EXPECT_EQ(st, OSL_OK);
    delete task;
    task = nullptr;
    // The monitors went with it: a put reaches no freed task.
    Put("system.sound.wavefile.error", "late.wav");
    EXPECT_TRUE(played->files.empty());
}

// The platform's player on a machine without a sound device: a play fails
// with a status that says whether the file or the device failed, says
// nothing and returns at once. Run in a child that forces the condition, so
// that a machine with sound does not sound.
TEST(SoundPlayer, WithoutASoundDeviceAPlayFailsQuietly) {
    FlashFolder folder;
    std::string config = folder.File("alsa.conf");
    FlashFolder::Write(config, {'#', '\n'}); // a configuration of nothing
    std::string errors = folder.File("stderr");
    std::string corrupt = folder.File("corrupt.wav");
    FlashFolder::Write(corrupt, {'h', 'e', 'l', 'l', 'o', '\n'});
    std::string fifo = folder.File("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string file;
        oslStatus status;
    } cases[] = {
        {ORVALIS_DATA_DIR "/sounds/error.wav", OSL_HARDWARE_ERROR}, // the file is there
        {ORVALIS_DATA_DIR "/sounds/normal.wav", OSL_HARDWARE_ERROR},
        {folder.File("missing.wav"), OSL_NOT_FOUND},
        {folder.path, OSL_NOT_FOUND}, // a folder
        {fifo, OSL_NOT_FOUND},        // not waited on
        {corrupt, OSL_CORRUPT_DATA},
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("CANBERRA_DRIVER", "alsa", 1);
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1); // no card, no default device
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        oslSoundPlayer* player = oslSoundPlayer::CreateDefault();
        int code = 0;
        if (!player) code = 10;
        for (size_t i = 0; code == 0 && i < std::size(cases); ++i)
            if (player->Play(cases[i].file.c_str()) != cases[i].status) code = int(11 + i);
        delete player;
        _exit(code);
    }
    int status = 0;
    auto end = std::chrono::steady_clock::now() + kDeadline;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        usleep(10000);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the play blocked";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11 and up: the case that failed, from 11";
    std::vector<uint8_t> said = FlashFolder::Read(errors);
    EXPECT_EQ(std::string(said.begin(), said.end()), "");
}

} // namespace
