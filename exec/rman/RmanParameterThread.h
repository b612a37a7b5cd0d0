// The radio-parameter watch of the radio manager.
//
// A thread of idle priority that remembers the radio address
// (cellular802.radioaddr) and the cellular-802 switch
// (radio.dot11.cellular802) and is told of every committed change of
// either. When the switch changes, or the address changes while the switch
// is on, it raises its changed flag, which stays raised; the radio manager
// reads it after every pass over its sessions and then closes every link
// and stops for good.
//
// When monitoring cannot be set up (no repository, a key that does not
// read, a monitor that cannot be registered) the thread logs why and ends
// at once; the parameters are then not watched.
#pragma once

#include "cfg/MonitorMsg.h"
#include "osl/oslMessage.h"

#include <atomic>
#include <cstdint>

class RmanParameterThread : public oslTask, public MonitorMsg::Receiver {
public:
    // Makes the queue and starts the thread when that succeeded; the
    // status of the two.
    explicit RmanParameterThread(oslStatus* status);
    // Ends the thread when it still runs.
    ~RmanParameterThread() override;

    // 15 when the thread does not run; else stops it and waits.
    oslStatus End() override;
    int Main() override;

    // Set once a watched parameter changed; never cleared.
    bool ParametersChanged() const { return changed.load(); }

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(MonitorMsg* m) override { return Post(m); }
    oslStatus Handle(MonitorMsg* m) override;

private:
    oslStatus SetUpMonitoring();

    uint32_t radioAddress = 0;
    bool cellular802 = false;
    std::atomic<bool> changed{false};
    uint32_t radioAddrId = 0;  // key-word ids, the monitors' information words
    uint32_t cellular802Id = 0;
};
