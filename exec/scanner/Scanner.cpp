/*
 * Carries scans from serial ports to a single reader. Each device converts and translates its
 * bytes on its own thread and calls ScannerTask::Announce, which accepts one scan per arming,
 * makes its text readable and sends the receiver a message. The reader then fetches the characters
 * with ReadChars and calls Arm to admit the next scan. The receiver and the beep flag are
 * process-wide atomics, while the device list and the ready text are guarded by the service's
 * lock.
 */
#include "scanner/Scanner.h"

#include "scanner/ScanRules.h"
#include "audio/oslAudio.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "text/mapping.h"

#include <algorithm>
#include <new>

namespace {

std::atomic<ScannerMsg::Receiver*> registered{nullptr};
std::atomic<bool> beepPlayed{false};
std::atomic<int> disabledByTerminal{0};

std::mutex instanceLock;
ScannerTask* instance = nullptr;

// The audio task is looked up before the flag is set, so a missing one does not use up the next
// sound. The exchange lets just one of several simultaneous callers play.
void PlayOnce(int32_t sound) {
    oslAudioTask* audio = oslAudioTask::Existing();
    if (audio == nullptr) return;
    if (beepPlayed.exchange(true)) return;
    audio->PlaySound(sound);
}

// A setting that is absent or cannot be read counts as off.
bool ReadBeamLockOut() {
    oslStatus st = OSL_OK; // an empty branch reports 4 until it has a path
    oslBranch branch(&st);
    if (branch.SetRoot("scanner") != OSL_OK || branch.SetPath("options") != OSL_OK)
        return false;
    oslStatus unnamed;
    oslKey key(&unnamed, &branch);
    bool on = false;
    return key.SetKey("beamlockout") == OSL_OK && key.GetValue(&on) == OSL_OK && on;
}

} // namespace

// One scanner on a serial port; its thread takes the port's input.
class SerialScanner : public Scanner,
                      public oslTask,
                      public oslSerialPort::SerialPortInputMsg::Receiver {
public:
    SerialScanner(oslStatus* status, ScannerTask* service, oslSerialPort* port, uint16_t charset)
        : oslTask(status, OSL_PRIORITY_ABOVE_NORMAL, "Scanner"), service(service), port(port),
          charset(charset) {}
    ~SerialScanner() override {
        // The thread is ended before the port is deleted because AfterLoop still uses the port.
        if (control && control->IsRunning()) oslTask::End();
        delete port;
    }

    oslStatus OpenPort() { return port->Open(3); }
    oslStatus ClosePort() { return port->Close(); }

    using oslTask::Handle;
    using oslTask::Receive;
    oslStatus Receive(oslSerialPort::SerialPortInputMsg* m) override { return Post(m); }
    // Handle owns the message and deletes it whatever the status; the bytes belong to the message,
    // so they must be used before that.
    oslStatus Handle(oslSerialPort::SerialPortInputMsg* m) override {
        oslStatus st = OnSerialInput(m->bytes, m->length);
        delete m;
        return st;
    }

    // Only the service's lock guards this text once it is announced.
    std::u16string output;

protected:
    void BeforeLoop() override {
        // The receiver is set before the port opens, so that input has somewhere to go from the
        // start; AfterLoop detaches it before closing.
        port->SetReceiver(this);
        port->Open(3);
    }
    void AfterLoop() override {
        port->SetReceiver(nullptr);
        port->Close();
    }

private:
    oslStatus OnSerialInput(const uint8_t* bytes, uint32_t n) {
        // An early test without the service's lock, which spares the conversion of a scan that
        // would be rejected. Announce tests again under the lock, and that test decides.
        if (!service->Accepting()) {
            Scanner::BadBeep();
            return OSL_OK;
        }
        // Guards the buffers and the charset entry that this device reuses from scan to scan.
        std::lock_guard<std::mutex> hold(deviceLock);
        if (!Convert(bytes, n)) return OSL_CORRUPT_DATA;
        translated.clear();
        try {
            scanner_Rules().Apply(converted.data(), converted.size(), &translated);
        } catch (const std::bad_alloc&) {
            return OSL_NO_MEMORY;
        }
        service->Announce(this, &translated);
        return OSL_OK;
    }

    // The bytes in the port's character set as 16-bit text.
    bool Convert(const uint8_t* bytes, uint32_t n) {
        converted.clear();
        if (n == 0) return true;
        // 0x7FFF bytes need up to 65534 bytes of 16-bit text, which fits the uint16_t sizes below;
        // one byte more would give 65536 and wrap to 0.
        if (n > 0x7FFF) return false; // more than one conversion buffer holds
        if (charset == CS_ID_UCS2) {
            // Pairs are low byte first, so 0x41 0x00 is 'A'. An odd last byte is dropped: 5 bytes
            // give 2 characters.
            for (uint32_t i = 0; i + 1 < n; i += 2)
                converted.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
            return true;
        }
        if (cs_select(charset, 0, &entry) != CS_OK || entry.toUcs2 == nullptr) return false;
        try {
            // Makes room for one character per input byte, as the converter writes straight into
            // the string's storage.
            converted.resize(n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        CsBuffer source{charset, uint16_t(n), uint16_t(n), const_cast<uint8_t*>(bytes)};
        CsBuffer destination{CS_ID_UCS2, uint16_t(n * 2), 0,
                             reinterpret_cast<uint8_t*>(converted.data())};
        const int result = entry.toUcs2(entry.toUcs2Data.get(), &source, &destination,
                                        CS_MODE_KEEP);
        // The converter's output length is in bytes, so 10 means 5 characters; the unused tail is
        // cut off.
        converted.resize(destination.length / 2);
        return result == CS_OK;
    }

    ScannerTask* const service;
    oslSerialPort* const port;
    const uint16_t charset;
    std::mutex deviceLock;
    CharsetEntry entry;
    std::u16string converted;
    std::u16string translated;
};

// --- The ready text -----------------------------------------------------------

uint32_t RingBuffer::Read(char16_t* buffer, uint32_t n) {
    // Successive reads continue where the last stopped: of 10 characters, two reads of 6 give 6
    // and then 4, and a further one gives 0. The caller must hold the service's lock.
    const uint32_t given = std::min(n, Count());
    std::copy(data + read, data + read + given, buffer);
    read += given;
    return given;
}

// --- The sounds -----------------------------------------------------------------

void Scanner::GoodBeep() {
    PlayOnce(oslAudioTask::SOUND_SCANACCEPT);
}
// A device's reject leaves the flag set, so repeated rejects stay silent until an accepted scan or
// one of the service's beep calls clears it.
void Scanner::BadBeep() {
    PlayOnce(oslAudioTask::SOUND_SCANREJECT);
}

// --- The service ------------------------------------------------------------------

ScannerTask* ScannerTask::Instance(oslStatus* status) {
    // The lock keeps two first callers from making two services. The constructor runs while it is
    // held and so must not call Instance or Existing.
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == nullptr) {
        instance = new (std::nothrow) ScannerTask;
        if (instance == nullptr) {
            if (status) *status = OSL_NO_MEMORY;
            return nullptr;
        }
    }
    if (status) *status = OSL_OK;
    return instance;
}

ScannerTask* ScannerTask::Existing() {
    std::lock_guard<std::mutex> hold(instanceLock);
    return instance;
}

ScannerTask::ScannerTask() {
    scanner_Rules().Load();
    if (ReadBeamLockOut()) options |= OPTION_BEAMLOCKOUT;
}

ScannerTask::~ScannerTask() {
    // Devices are stopped before any is deleted, since their threads call back into this service
    // and take its lock.
    StopDevices();
    for (SerialScanner* device : devices)
        delete device;
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == this) instance = nullptr;
}

oslStatus ScannerTask::AddDevice(oslSerialPort* port, uint16_t charset) {
    if (port == nullptr) return OSL_BAD_PARAMETER;
    oslStatus st = OSL_OK;
    SerialScanner* device = new (std::nothrow) SerialScanner(&st, this, port, charset);
    // No device exists to own the port here, so it is deleted directly. On the later failures
    // deleting the device deletes the port too.
    if (device == nullptr) {
        delete port;
        return OSL_NO_MEMORY;
    }
    if (st != OSL_OK) {
        delete device;
        return st;
    }
    std::lock_guard<std::mutex> hold(lock);
    try {
        devices.push_back(device);
    } catch (const std::bad_alloc&) {
        delete device;
        return OSL_NO_MEMORY;
    }
    return OSL_OK;
}

oslStatus ScannerTask::StartDevices() {
    std::lock_guard<std::mutex> hold(lock);
    oslStatus first = OSL_OK;
    for (SerialScanner* device : devices) {
        const oslStatus st = device->Start();
        // A failure does not keep the remaining devices from starting; statuses of OK, 4 and 15
        // return 4.
        if (first == OSL_OK) first = st;
    }
    return first;
}

oslStatus ScannerTask::StopDevices() {
    std::vector<SerialScanner*> stopping;
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = devices;
    }
    // Not under the lock: a device may be announcing a scan as it stops.
    for (SerialScanner* device : stopping)
        if (device->Control() && device->Control()->IsRunning()) device->End();
    return OSL_OK;
}

oslStatus ScannerTask::RegisterReceiver(ScannerMsg::Receiver* receiver) {
    return scanner_RegisterReceiver(receiver);
}
oslStatus ScannerTask::UnregisterReceiver(ScannerMsg::Receiver* receiver) {
    return scanner_UnregisterReceiver(receiver);
}

oslStatus ScannerTask::Open() {
    // Opening does not arm: `armed` keeps the value it had before the service was closed.
    std::lock_guard<std::mutex> hold(lock);
    enabled = true;
    for (SerialScanner* device : devices)
        device->OpenPort();
    return OSL_OK;
}

oslStatus ScannerTask::Close() {
    // Without beam lock-out the ports stay open and `enabled` stays true, so an armed service
    // still takes scans.
    if (!(options.load() & OPTION_BEAMLOCKOUT)) return OSL_OK;
    std::lock_guard<std::mutex> hold(lock);
    enabled = false;
    for (SerialScanner* device : devices)
        device->ClosePort();
    return OSL_OK;
}

oslStatus ScannerTask::Arm() {
    std::lock_guard<std::mutex> hold(lock);
    armed = true;
    return OSL_OK;
}

oslStatus ScannerTask::GoodBeep() {
    std::lock_guard<std::mutex> hold(lock);
    // With three devices and the flag clear, the first call plays and the other two find the flag
    // set. If an earlier sound had left it set, nothing plays; without devices the call only
    // clears the flag.
    for (size_t i = 0; i < devices.size(); ++i)
        Scanner::GoodBeep();
    beepPlayed = false;
    return OSL_OK;
}

oslStatus ScannerTask::BadBeep() {
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 0; i < devices.size(); ++i)
        Scanner::BadBeep();
    beepPlayed = false;
    return OSL_OK;
}

uint32_t ScannerTask::CharsWaiting() {
    std::lock_guard<std::mutex> hold(lock);
    return ready.Count();
}

uint32_t ScannerTask::ReadChars(char16_t* buffer, uint32_t n) {
    if (buffer == nullptr || n == 0) return 0;
    // The characters lie in a device's output text, and the lock keeps Announce from replacing it
    // during the copy.
    std::lock_guard<std::mutex> hold(lock);
    return ready.Read(buffer, n);
}

void ScannerTask::Announce(SerialScanner* device, std::u16string* text) {
    ScannerMsg::Receiver* receiver = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Testing and disarming in one locked section lets one scan through per arming. A null
        // receiver after the block stands for a reject.
        if (!(enabled.load() && armed.load())) {
            receiver = nullptr;
        } else {
            // Armed: whatever the reader had of this device is read.
            device->output.swap(*text);
            // Attached after the swap, because the swap changes which storage `output` uses and
            // the view keeps a bare pointer. The text must stay unchanged until the next
            // announcement.
            ready.Attach(device->output.data(), uint32_t(device->output.size()));
            // A good scan: the next reject is heard again.
            beepPlayed = false;
            // Without a receiver the text can still be read through CharsWaiting and ReadChars,
            // but no message is sent and a later scan may replace it.
            receiver = registered.load();
            if (receiver == nullptr) return; // armed stays set
            armed = false;
        }
    }
    if (receiver == nullptr) {
        Scanner::BadBeep();
        return;
    }
    // The message is only a notice; the receiver fetches the text itself. It is sent after the
    // lock is released, and when sending fails it is still ours to delete.
    ScannerMsg* m = new (std::nothrow) ScannerMsg;
    if (m != nullptr && m->Send(receiver) != OSL_OK) delete m;
}

// --- Process-wide --------------------------------------------------------------

oslStatus scanner_RegisterReceiver(ScannerMsg::Receiver* receiver) {
    // The exchange succeeds only from null, so registering the same receiver twice is denied as
    // well.
    ScannerMsg::Receiver* none = nullptr;
    return registered.compare_exchange_strong(none, receiver) ? OSL_OK : OSL_ACCESS_DENIED;
}

oslStatus scanner_UnregisterReceiver(ScannerMsg::Receiver* receiver) {
    ScannerMsg::Receiver* expected = receiver;
    // The null test is needed because with nothing registered a null argument would match and
    // report success.
    return receiver != nullptr && registered.compare_exchange_strong(expected, nullptr)
               ? OSL_OK
               : OSL_ACCESS_DENIED;
}

void scanner_SetDisabled(int state) {
    // The state is recorded even when no service exists, and any non-zero value reads back as 1.
    // Existing is used so that this call does not create the service.
    disabledByTerminal = state != 0;
    ScannerTask* service = ScannerTask::Existing();
    if (service == nullptr) return;
    if (state != 0) service->Close();
    else service->Open();
}

int scanner_IsDisabled() {
    return disabledByTerminal.load();
}
