// The repository's change notification: a key that a task monitors has
// changed (oslRepository::MonitorKey, MonitorBranch). The task reads the key
// again when it handles the message.
#pragma once

#include "osl/oslMessage.h"

#include <cstdint>

class oslKey;

class MonitorMsg : public oslMessageOf<MonitorMsg> {
public:
    // Takes over the key.
    MonitorMsg(uint32_t info, oslKey* key) : info(info), key(key) {}
    ~MonitorMsg() override;
    MonitorMsg(const MonitorMsg&) = delete;
    MonitorMsg& operator=(const MonitorMsg&) = delete;

    // The changed key: its id is the key's last word, its branch (which the
    // key owns: deleting the key deletes both) holds the words before it.
    // With `take` the caller owns the key from then on. 3 for no
    // out-reference, 15 when the key was taken already.
    oslStatus GetKey(oslKey** out, bool take);

    // The value the task gave when it registered.
    uint32_t info;

private:
    oslKey* key;
};
