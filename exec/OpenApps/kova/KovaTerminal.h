// The screen side of a KOVA session: the pages of fields the host builds,
// their drawing, templates and clock fields, the message and status lines,
// the keyboard's field editing in its entry modes, and the packets to the
// host with the send queue and the keyboard lock. The host commands and
// the text conversion are in KovaTerminal.cpp, pages, fields and the
// message line in KovaPages.cpp, the keyboard and entry modes in
// KovaKeyboard.cpp, packets and the keyboard lock in KovaPackets.cpp; the
// local menu and procedures in KovaLocal.cpp, printing and the serial
// port in KovaPrint.cpp.
//
// Everything runs with the session mutex held: the host commands and the
// acknowledgements on the host thread, the keys on the keyboard thread,
// the timers on the session thread. Drawing goes to the calling thread's
// screen (none: nothing is drawn).
#pragma once

#include "OpenApps/kova/KovaPrint.h"
#include "OpenApps/kova/KovaSession.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum : int {
    KOVA_PAGES = 16,
};

// Attribute bits of a field.
enum : uint8_t {
    KOVA_S_KIND = 0x03,
    KOVA_S_ENTER = 0x04, // entry: Enter sends; clock: always modified
    KOVA_S_PASSWORD = 0x08,
    KOVA_S_RIGHT = 0x10,
    KOVA_S_NUMERIC = 0x20,
    KOVA_F_MODIFIED = 0x01,
    KOVA_F_HIDDEN = 0x02,
    KOVA_F_BARCODE = 0x04,
    KOVA_F_AUTOENTER = 0x08,
    KOVA_F_VIDEO = 0x30,
    KOVA_F_FILL = 0x40,
    KOVA_F_SENT = 0x80,
    KOVA_E_SERIAL = 0x01,
    KOVA_E_COPYOUT = 0x40,
    KOVA_E_DEFINED = 0x80,
};

enum KovaKind : uint8_t { KOVA_UNDEFINED = 0, KOVA_DISPLAY = 1, KOVA_CLOCK = 2, KOVA_ENTRY = 3 };
enum KovaEntryMode : uint8_t { KOVA_FLD = 0, KOVA_REP = 1, KOVA_INS = 2, KOVA_FLC = 3 };

struct KovaField {
    std::optional<std::u16string> text;
    std::optional<std::u16string> templ; // default, match or scan template by templAttr
    uint8_t row, column;
    uint8_t sAttr, fAttr, eAttr, flags;
    uint8_t templAttr;
    uint8_t length;
};

struct KovaPage {
    uint16_t number;
    int cursor; // -1 none
    std::vector<KovaField> fields;
};

// Whether a text fits a template (see the template characters); a field
// without a template takes everything, a missing text nothing.
bool kova_Matches(const std::optional<std::u16string>& templ,
                  const std::optional<std::u16string>& text, int fieldLength);

class KovaTerminal : public KovaScreenSide {
public:
    KovaTerminal();
    ~KovaTerminal() override;

    void ResetPages(KovaSession& s) override;
    void EraseFields(KovaSession& s) override;
    void Greeting(KovaSession& s, KovaSegment* commands) override;
    bool MessageLineActive(KovaSession& s) override;
    void ClearMessageLine(KovaSession& s) override;
    void ShowMessage(KovaSession& s, KovaSegment* command) override;
    void DrawStatusLine(KovaSession& s) override;
    void LockForHost(KovaSession& s) override;
    void Acknowledge(KovaSession& s) override;
    void RunLocalProcessing(KovaSession& s) override;
    // A key the keyboard thread took; for 0xE083 the data of the data
    // event it took from the screen's input queue is scanned (Scan).
    void Key(KovaSession& s, int key) override;
    // Scanned data offered to the fields: the scan templates take it, or
    // it is typed into the current field.
    void Scan(KovaSession& s, const std::u16string& data);
    void NextTimeout(KovaSession& s) override;
    void ClockTimeout(KovaSession& s) override;
    void AutoReply(KovaSession& s, const char16_t* text, int key) override;
    void SerialFrame(KovaSession& s, const uint8_t* bytes, size_t length) override;
    void DumpPage(KovaSession& s, int page) override;
    void DumpJob(KovaSession& s, int job) override;
    void Reset(KovaSession& s) override;
    int Command(KovaSession& s, const KovaCmd& cmd) override;
    // A reset, and the packets kept over resets too (the session's end).
    void Release(KovaSession& s);
    // The packets kept at the last reset go to the send queue again.
    void RequeueKept(KovaSession& s);
    // Appends a packet to the send queue (an empty one is freed); the
    // head is transmitted.
    void Queue(KovaSession& s, KovaSegment* p);
    // The printer and serial port (KovaPrint.cpp).
    void OpenPorts(KovaSession& s) override;
    KovaPorts& Ports() { return ports; }
    // The procedure letter of local key F1-F8 (0 unbound) and its name.
    uint8_t LocalLetter(int key) const { return localKeys[key - 1].letter; }
    const std::u16string& LocalName(int key) const { return localKeys[key - 1].name; }
    bool InLocalProcessing() const { return local; }

    // What the tests look at.
    KovaPage* Page(int slot) {
        return slot >= 0 && slot < KOVA_PAGES ? pages[slot].get() : nullptr;
    }
    KovaPage* Built() { return built; }
    KovaPage* Shown() { return shown; }
    const std::u16string& Label(int slot, int k) const { return labels[slot][k - 1]; }
    KovaEntryMode Mode() const { return mode; }
    int Current() const { return current; }
    const std::u16string& EditText() const { return edit.text ? *edit.text : empty; }
    int EditPosition() const { return editPos; }
    size_t Queued() const;
    bool ScanningEnabled() const { return scanning; }
    // Clock offset in seconds (the host's 'D').
    long long ClockOffset() const { return clockOffset; }

private:
    // fields and pages
    KovaField& Field(KovaSession& s, KovaPage* page, uint8_t byte);
    KovaField& Defined(KovaSession& s, uint8_t byte);
    KovaPage* MakePage(KovaSession& s, uint8_t byte);
    void FreePages();
    void Undefine(KovaSession& s, KovaField& f);
    void Refresh(KovaSession& s, KovaField& f);
    void SetTemplate(KovaSession& s, KovaField& f, std::u16string text, uint8_t attr);
    void CheckXY(KovaSession& s, int row, int column);
    void SetCursorField(KovaSession& s, uint8_t byte, bool keepOnNone);
    // drawing
    void DrawField(KovaSession& s, const KovaField& f, bool editing);
    void DrawIfShown(KovaSession& s, KovaPage* page, KovaField& f);
    void Blank(KovaSession& s, const KovaField& f);
    void RedrawPage(KovaSession& s);
    void ClearPageArea(KovaSession& s);
    void RewriteClock(KovaSession& s);
    void SetLabel(KovaSession& s, int k, bool shownPage);
    void RegisterLabels(KovaSession& s, bool on);
    // message line
    void BuildMessage(KovaSession& s, const uint8_t* text, size_t n, int inputLength);
    void LockForMessage(KovaSession& s);
    void EndMessage(KovaSession& s);
    // text conversion
    std::u16string FromHost(KovaSession& s, const uint8_t* bytes, size_t n);
    bool ToHost(KovaSession& s, const std::u16string& text, std::string* out);
    bool Encodable(KovaSession& s, char16_t c);
    // packets
    void PutFieldText(KovaSession& s, KovaSegment* p, const KovaField& f);
    int PutModified(KovaSession& s, KovaSegment* p, KovaPage* page);
    void TransmitHead(KovaSession& s);
    void Dump(KovaSession& s, const char* prefix, const KovaSegment* p);
    void PutPendingText(KovaSession& s, KovaSegment* p);
    void PutSequence(KovaSession& s, KovaSegment* p, uint8_t c);
    void PutCursor(KovaSession& s, KovaSegment* p);
    void SendKey(KovaSession& s, int key, bool enter);
    void SendMessageReply(KovaSession& s);
    void SendStatus(KovaSession& s);
    void Lock(KovaSession& s);
    void Unlock(KovaSession& s);
    void SetLockState(KovaSession& s, int16_t state);
    // keyboard
    void HandleKey(KovaSession& s, int key, bool scanned);
    bool Control(KovaSession& s, int key);
    int Turn(KovaSession& s, int key);
    void Refuse(KovaSession& s);
    bool Enterable(const KovaField& f) const;
    void ChooseField(KovaSession& s);
    // The field ChooseField would make current (-1 for none).
    int ChosenField(const KovaSession& s) const;
    void MakeCurrent(KovaSession& s, int index);
    int Step(KovaSession& s, int from, int direction);
    int Vertical(KovaSession& s, int direction);
    void FieldEntry(KovaSession& s, int key, bool scanned);
    void BeginEdit(KovaSession& s);
    // 0 the key was taken, else the key that ends the edit
    int EditKey(KovaSession& s, int key, bool scanned);
    bool EndEdit(KovaSession& s);
    void PlaceCursor(KovaSession& s);
    // Marks the screen as taking secret input while the keys typed next go
    // into a field shown as '*', so that no key trace shows them.
    void UpdateSecretInput(KovaSession& s);
    // enhanced edit mode
    bool Enhanced(const KovaSession& s) const;
    void EnhancedKey(KovaSession& s, int key, bool scanned);
    int FieldUnderCursor(KovaSession& s);
    void Unjustify(KovaSession& s, int index);
    void Rejustify(KovaSession& s, int keep);
    int EditCursor() const; // the screen column of the edit position
    void EnhancedCharacter(KovaSession& s, char16_t c, bool scanned);
    bool TakeUnderCursor(KovaSession& s);
    void StoreField(KovaSession& s);
    int Nearest(KovaSession& s, int direction);
    void GoTo(KovaSession& s, int index);
    int OfferScan(KovaSession& s, const std::u16string& data);
    // serial input for the host: the '<' packet
    void SendSerialInput(KovaSession& s, const uint8_t* bytes, size_t length);
    // printing and the serial port (KovaPrint.cpp)
    int PrintCommand(KovaSession& s, const KovaCmd& cmd);
    void PrintJob(KovaSession& s, int job, bool binary);
    void PrintText(KovaSession& s, const std::u16string& text);
    void SerialCopy(KovaSession& s, KovaField& f);
    KovaPorts ports;
    // local menu and procedures (KovaLocal.cpp)
    int LocalCommand(KovaSession& s, const KovaCmd& cmd);
    void LocalMenu(KovaSession& s);
    void HostSelection(KovaSession& s);
    void DrawMenu(KovaSession& s);
    bool HasProcedure(KovaSession& s, uint8_t letter);
    uint8_t Chosen(int key) const;
    void RunChosen(KovaSession& s, uint8_t letter);
    void WaitWhileUnlocked(KovaSession& s);
    void EndLocal(KovaSession& s, bool redraw);
    void EraseSavedPage(KovaSession& s);
    void SendLocalKey(KovaSession& s, int key);
    struct LocalKey {
        uint8_t letter = 0;
        std::u16string name;
    };
    LocalKey localKeys[8];
    bool local = false;      // local processing runs
    uint8_t localLetter = 0; // procedure chosen last, 0 in the menu
    int localKey = 0;        // key that locked the keyboard last
    struct LocalSaved {
        int built, shown;
        bool message;
        int16_t lock;
        uint8_t kbdDisable;
    } localSaved{};
    std::unique_ptr<KovaPage> localPage;

    std::unique_ptr<KovaPage> pages[KOVA_PAGES];
    std::u16string labels[KOVA_PAGES][KOVA_LABELS];
    bool labelSet[KOVA_PAGES][KOVA_LABELS] = {};
    KovaPage* built = nullptr;
    KovaPage* shown = nullptr;
    int Slot(const KovaPage* page) const;

    // message line
    bool messageActive = false;
    bool messageInput = false;
    char messageKind = 0; // 'A', 'a' or 'h'
    int16_t savedLock = 0;
    KovaField message{};
    KovaField input{};

    // keyboard
    KovaEntryMode mode = KOVA_FLD;
    int current = -1;     // field being edited, -2 the message input, -1 none
    KovaField edit{};     // edit copy
    bool editing = false; // the edit copy holds the edit
    int editPos = 0;
    int typed = 0;
    int cursorRow = 0, cursorColumn = 0;
    bool hostCursor = false; // 'G' placed the cursor (enhanced mode)
    bool simulated = false;
    bool scanning = true;
    bool secretInput = false; // what the screen was last told
    bool scanTyping = false;
    bool scanRefused = false;
    std::u16string scanRest;
    uint64_t ctrlCFirst = 0;
    int ctrlCCount = 0;
    int statusMode = 255;
    bool termNoShown = false;
    int16_t drawnLock = 0x7FFF;
    bool nextPending = false;
    uint64_t lockTime = 0;
    char respSeconds = '0', respTenths = '0';

    // packets
    KovaSegment* sendQueue = nullptr;
    KovaSegment* kept = nullptr;
    std::string pendingText; // host bytes of 'M' or 'O'
    bool hasPendingText = false;

    // Where password texts lie in the packets on the queue (offset, bytes,
    // characters), so that dumps show them as '*'.
    struct Secret {
        size_t offset, bytes, characters;
    };
    std::map<const KovaSegment*, std::vector<Secret>> secrets;

    long long clockOffset = 0;
    bool clockArmed = false;
    const std::u16string empty;
};
