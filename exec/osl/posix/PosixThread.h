// Linux thread control and task variables over pthreads.
#pragma once

#include "osl/oslThread.h"

#include <atomic>
#include <pthread.h>
#include <string>

class PosixThreadControl : public oslThread::ThreadControl {
public:
    // Applies an OS-layer priority to the calling thread; returns 0 or an
    // errno value. Replaceable so that tests reach the refused path.
    typedef int (*PrioritySetter)(int priority);
    static PrioritySetter SetPrioritySetter(PrioritySetter setter);
    static int DefaultPrioritySetter(int priority);

    PosixThreadControl(int priority, size_t stackSize, const char* name);
    ~PosixThreadControl() override;

    oslStatus StartThread(oslThread* thread) override;
    oslStatus JoinThread() override;
    oslStatus ExitSelf() override;
    oslStatus IsCurrent(bool* current) override;
    bool IsRunning() override { return hasThread.load(); }

    int ExitCode() const { return exitCode; }

private:
    static void* Entry(void* arg);

    const int priority;
    const size_t stackSize;
    const std::string name;

    pthread_t handle{};
    std::atomic<bool> hasThread{false};
    std::atomic<pthread_t> threadId{}; // valid while hasThread
    oslThread* thread = nullptr;
    int exitCode = 0;

    // Start hand-shake: the new thread applies its priority first and
    // reports the result before its Main runs.
    pthread_mutex_t startLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t startCond = PTHREAD_COND_INITIALIZER;
    int startState = 0; // 0 waiting, 1 priority set, 2 priority refused
    bool released = false;
};

class PosixTaskVariables : public oslTaskVariables {
public:
    explicit PosixTaskVariables(oslStatus* status);
    ~PosixTaskVariables() override;

    oslStatus Attach() override;
    oslStatus Detach() override;
    oslStatus Clear(uint32_t i) override;
    oslStatus Set(uint32_t i, int32_t value) override;
    oslStatus Get(uint32_t i, int32_t* value) override;

private:
    struct Block {
        int32_t value[SLOTS] = {};
        bool isSet[SLOTS] = {};
    };
    oslStatus Find(uint32_t i, Block** block);
    static void FreeBlock(void* block);

    pthread_key_t key{};
    bool hasKey = false;
};
