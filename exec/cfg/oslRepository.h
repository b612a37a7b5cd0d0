// The process-wide access point of the configuration: it starts the
// database (the flash store, then the database lock) when it is made and
// writes both flash files when it is destroyed; it commits and drops the
// changes in the cache, restores the factory defaults, and registers change
// monitors for tasks, each delivered as a MonitorMsg to the task's
// receiver.
//
// The repository's own mutex guards only its list of registrations; it is
// never held while the database is called.
#pragma once

#include "cfg/MonitorMsg.h"
#include "cfg/cfgKey.h"
#include "lib/oslStatus.h"

#include <cstdint>

class oslBranch;
class oslKey;
class oslMutex;
struct cfgList;

// What the repository registers for a task, and hands back with each
// change (the monitor's argument).
struct MonitorRegistration {
    uint32_t info;     // the task's value, returned in each message
    uint8_t isKey;     // 1 for a key, 0 for a branch
    uint8_t recursive; // branch: also changes two or more words below it
    int32_t depth;     // branch: the number of words of its path
    MonitorMsg::Receiver* receiver;
};

// The monitor callback of every registration: sends the registration's
// receiver a MonitorMsg for the changed key.
void SendMonitorMsg(const cfgKey* changed, void* registration);

class oslRepository {
public:
    // The repository, made on the first call; every call reports the status
    // of its creation (2 when it cannot be made).
    static oslRepository* Instance(oslStatus* status);
    // The repository when it has been made, never making it: for a task
    // that watches the configuration only where there is one. 17 without
    // one, else the status of its creation.
    static oslRepository* Existing(oslStatus* status);
    // Stops every monitor it registered, writes both flash files as they
    // stand (the cache is not committed) and forgets the instance.
    virtual ~oslRepository();

    oslRepository(const oslRepository&) = delete;
    oslRepository& operator=(const oslRepository&) = delete;

    // Commits the cache to flash; the commit's result.
    oslStatus CommitChanges();
    // Drops the cache.
    oslStatus ClearCurrentChanges();
    // Factory defaults: drops the cache, empties flash and commits; the
    // first error.
    oslStatus Defaults();

    // Sends `receiver` a MonitorMsg with `info` whenever the key changes:
    // when its value enters the cache (immediate) or when it was committed
    // (deferred). 3 for no key, receiver or branch, or a branch path of 10
    // words; 2; the registration's error (nothing is left registered then).
    oslStatus MonitorKey(oslKey* key, uint32_t info, MonitorMsg::Receiver* receiver, bool deferred);
    // The same for the branch and its direct children, or every key below
    // it when `recursive`.
    oslStatus MonitorBranch(oslBranch* branch, bool recursive, uint32_t info,
                            MonitorMsg::Receiver* receiver, bool deferred);
    // Removes every registration of the receiver: the result of the last
    // removal, or 4 when it had none. No message for them is sent after
    // this returns.
    oslStatus StopMonitoring(MonitorMsg::Receiver* receiver);

    // Puts the default of the key's row into the cache; 4 without a row, 3
    // when its branch path has 10 words already.
    oslStatus KeyToDefault(oslKey* key);
    // The same for the key named by the branch's full path; the branch's
    // status or 4.
    oslStatus BranchToDefault(oslBranch* branch);
    // 0, or 4 when the text is not a key word.
    oslStatus WordToId(const char* text, uint32_t* id);
    // The word's text into `text` (32 bytes); 0, or 4.
    oslStatus IdToWord(uint32_t id, char* text);

    // The password list under "passwords.<n>" with the keys "level" and
    // "password". (The properties table has no rows for them, so these
    // find nothing and writes fail with 4.)
    // The levels of all entries, as numbers (item type 2).
    oslStatus ListPasswordLevels(cfgList** levels);
    // The password of a level into `buffer`; 8 when the entry's stored level
    // differs.
    oslStatus GetPassword(uint32_t level, char* buffer, uint32_t size);
    oslStatus SetPassword(uint32_t level, const char* password);
    // The level whose password this is; 4 when there is none.
    oslStatus FindPasswordLevel(const char* password, uint32_t* level);

private:
    struct Pair;

    explicit oslRepository(oslStatus* status);
    oslStatus Register(const cfgKey* key, bool exact, MonitorRegistration* registration,
                       bool deferred, const char* what);
    Pair* TakeFirst(MonitorMsg::Receiver* receiver);

    Pair* pairs = nullptr;
    oslMutex* lock = nullptr;
};
