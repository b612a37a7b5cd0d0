/*
 * Runs an oslThread's Main on a pthread and keeps per-thread integer slots behind a pthread key.
 * StartThread and Entry shake hands under startLock: the new thread names itself, applies its
 * priority and reports the outcome, then waits until the creator lets it go on to Main. From then
 * on hasThread marks a thread that is still to be joined, and it is cleared by JoinThread or by
 * ExitSelf. Task variables need Attach on each thread before Set, Get or Clear work there.
 */
#include "osl/posix/PosixThread.h"

#include <cerrno>
#include <new>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Atomic because new threads load it while another thread may be exchanging it.
std::atomic<PosixThreadControl::PrioritySetter> prioritySetter{
    &PosixThreadControl::DefaultPrioritySetter};

// Names are cut to what the kernel keeps (15 characters).
void NameThread(const std::string& name) {
    // pthread_setname_np refuses a longer name outright instead of shortening it, so the thread
    // would stay without its name.
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

} // namespace

oslThread::ThreadControl* oslThread::ThreadControl::Create(int priority, size_t stackSize,
                                                           const char* name) {
    return new (std::nothrow) PosixThreadControl(priority, stackSize, name);
}

// Returns the previous setter so that the caller can put it back. Null restores the default.
PosixThreadControl::PrioritySetter PosixThreadControl::SetPrioritySetter(PrioritySetter setter) {
    return prioritySetter.exchange(setter ? setter : &DefaultPrioritySetter);
}

// Normal runs untouched; idle is SCHED_IDLE; the higher two lower the
// thread's nice value, which ordinary users may not do (EPERM).
int PosixThreadControl::DefaultPrioritySetter(int priority) {
    switch (priority) {
    case OSL_PRIORITY_NORMAL:
        return 0;
    case OSL_PRIORITY_IDLE: {
        sched_param param{};
        return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    }
    case OSL_PRIORITY_ABOVE_NORMAL:
    case OSL_PRIORITY_TIME_CRITICAL: {
        int nice = priority == OSL_PRIORITY_ABOVE_NORMAL ? -5 : -15;
        // On Linux the nice value belongs to the single thread, so passing the thread id changes
        // this thread and not the whole process.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0) return errno;
        return 0;
    }
    default:
        return EINVAL;
    }
}

PosixThreadControl::PosixThreadControl(int priority, size_t stackSize, const char* name)
    : priority(priority), stackSize(stackSize), name(name ? name : "") {}

PosixThreadControl::~PosixThreadControl() {
    // An owner that forgot to join must not leave a thread pointing at a
    // freed control.
    if (hasThread.load() && !pthread_equal(pthread_self(), handle)) JoinThread();
    pthread_mutex_destroy(&startLock);
    pthread_cond_destroy(&startCond);
}

void* PosixThreadControl::Entry(void* arg) {
    PosixThreadControl* self = static_cast<PosixThreadControl*>(arg);
    NameThread(self->name);
    // Has to run on the new thread, since a setter acts on its caller.
    int refused = prioritySetter.load()(self->priority);
    oslThread* thread = self->thread;

    // Report the priority, then wait until the creator has recorded the
    // thread: the stand-in for creating it suspended and resuming it.
    pthread_mutex_lock(&self->startLock);
    self->startState = refused == 0 ? 1 : 2;
    pthread_cond_broadcast(&self->startCond);
    while (!self->released) pthread_cond_wait(&self->startCond, &self->startLock);
    pthread_mutex_unlock(&self->startLock);

    int code = -1;
    try {
        code = thread->Main();
    } catch (const oslThreadExit&) {
        // The owner may delete the control once hasThread is false, so `self` must not be touched
        // here.
        return nullptr; // ExitSelf already released the control
    }
    self->exitCode = code;
    return nullptr;
}

oslStatus PosixThreadControl::StartThread(oslThread* target) {
    // A thread whose Main has returned still counts as running until it is joined, so a restart
    // needs JoinThread first.
    if (IsRunning()) return OSL_ACCESS_DENIED;
    if (priority < OSL_PRIORITY_TIME_CRITICAL || priority > OSL_PRIORITY_IDLE)
        return OSL_BAD_PARAMETER;
    if (target == nullptr) return OSL_BAD_PARAMETER;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return OSL_NO_MEMORY;
    if (stackSize != 0) {
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        size_t size = stackSize < minimum ? minimum : stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    thread = target;
    // The hand-shake fields are reset before pthread_create, because the new thread may use them
    // at once. This also lets a joined control start again.
    startState = 0;
    released = false;
    exitCode = 0;
    int rc = pthread_create(&handle, &attr, &Entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) return OSL_NO_MEMORY;
    // Stored before `released` is set, so Main can already call IsCurrent or ExitSelf and find its
    // own thread recorded.
    threadId.store(handle);
    hasThread.store(true);

    pthread_mutex_lock(&startLock);
    while (startState == 0) pthread_cond_wait(&startCond, &startLock);
    bool prioritySet = startState == 1;
    released = true;
    pthread_cond_broadcast(&startCond);
    pthread_mutex_unlock(&startLock);
    // A refused priority doesn't stop the thread: Main runs anyway, and the caller must still join
    // it after OSL_SETPRIORITY_FAILED.
    return prioritySet ? OSL_OK : OSL_SETPRIORITY_FAILED;
}

oslStatus PosixThreadControl::JoinThread() {
    if (!hasThread.load()) return OSL_ACCESS_DENIED;
    if (pthread_equal(pthread_self(), handle)) return OSL_ACCESS_DENIED; // would deadlock
    pthread_join(handle, nullptr);
    hasThread.store(false);
    return OSL_OK;
}

// Works only on the control's own thread, and doesn't return on success. The exception unwinds the
// stack, running destructors on the way, up to Entry. A catch-all in Main that swallows it would
// keep the detached thread running.
oslStatus PosixThreadControl::ExitSelf() {
    if (!hasThread.load() || !pthread_equal(pthread_self(), handle)) return OSL_ACCESS_DENIED;
    hasThread.store(false);
    pthread_detach(handle);
    exitCode = -1;
    throw oslThreadExit{};
}

// `current` may be null, in which case the status just tells whether there is a thread.
oslStatus PosixThreadControl::IsCurrent(bool* current) {
    if (!hasThread.load()) return OSL_ACCESS_DENIED;
    if (current) *current = pthread_equal(pthread_self(), threadId.load()) != 0;
    return OSL_OK;
}

oslTaskVariables* oslTaskVariables::Create(oslStatus* status) {
    oslStatus st = OSL_OK;
    PosixTaskVariables* tv = new (std::nothrow) PosixTaskVariables(&st);
    if (tv == nullptr) st = OSL_NO_MEMORY;
    if (status) *status = st;
    return tv;
}

PosixTaskVariables::PosixTaskVariables(oslStatus* status) {
    hasKey = pthread_key_create(&key, &FreeBlock) == 0;
    *status = hasKey ? OSL_OK : OSL_SERVICE_UNAVAILABLE;
}

PosixTaskVariables::~PosixTaskVariables() {
    if (hasKey) {
        // pthread_key_delete runs no destructors, so the calling thread's block is deleted by hand
        // first.
        delete static_cast<Block*>(pthread_getspecific(key));
        pthread_key_delete(key);
    }
}

void PosixTaskVariables::FreeBlock(void* block) { delete static_cast<Block*>(block); }

oslStatus PosixTaskVariables::Attach() {
    if (!hasKey) return OSL_SERVICE_UNAVAILABLE;
    // A second Attach on the same thread keeps the block and the values in it.
    if (pthread_getspecific(key) != nullptr) return OSL_OK;
    Block* block = new (std::nothrow) Block;
    if (block == nullptr) return OSL_NO_MEMORY;
    if (pthread_setspecific(key, block) != 0) {
        delete block;
        return OSL_SERVICE_UNAVAILABLE;
    }
    return OSL_OK;
}

oslStatus PosixTaskVariables::Detach() {
    if (!hasKey) return OSL_SERVICE_UNAVAILABLE;
    Block* block = static_cast<Block*>(pthread_getspecific(key));
    if (block == nullptr) return OSL_SERVICE_UNAVAILABLE;
    // The slot is emptied before the delete. Otherwise FreeBlock would free the same block again
    // when the thread ends.
    if (pthread_setspecific(key, nullptr) != 0) return OSL_SERVICE_UNAVAILABLE;
    delete block;
    return OSL_OK;
}

// Gives the calling thread's own block, so the slots need no lock. The index is checked first, so
// a bad one is reported even on a thread that isn't attached.
oslStatus PosixTaskVariables::Find(uint32_t i, Block** block) {
    if (i >= SLOTS) return OSL_BAD_PARAMETER;
    if (!hasKey) return OSL_SERVICE_UNAVAILABLE;
    *block = static_cast<Block*>(pthread_getspecific(key));
    return *block ? OSL_OK : OSL_SERVICE_UNAVAILABLE;
}

oslStatus PosixTaskVariables::Set(uint32_t i, int32_t value) {
    Block* block = nullptr;
    oslStatus st = Find(i, &block);
    if (st != OSL_OK) return st;
    block->value[i] = value;
    block->isSet[i] = true;
    return OSL_OK;
}

oslStatus PosixTaskVariables::Get(uint32_t i, int32_t* value) {
    Block* block = nullptr;
    oslStatus st = Find(i, &block);
    if (st != OSL_OK) return st;
    // isSet tells a stored 0 from a slot that was never set: after Set(0, 0) Get succeeds with 0,
    // after Clear(0) it fails.
    if (!block->isSet[i]) return OSL_BAD_PARAMETER;
    if (value) *value = block->value[i];
    return OSL_OK;
}

oslStatus PosixTaskVariables::Clear(uint32_t i) {
    Block* block = nullptr;
    oslStatus st = Find(i, &block);
    if (st != OSL_OK) return st;
    if (!block->isSet[i]) return OSL_BAD_PARAMETER;
    block->value[i] = 0;
    block->isSet[i] = false;
    return OSL_OK;
}
