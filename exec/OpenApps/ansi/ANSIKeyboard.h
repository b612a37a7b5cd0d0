// The keyboard of an ANSI session, on its keyboard thread.
//
// Outside qualified areas it is a character terminal: special keys go to
// the host as VT220-style sequences, typed text is converted to the host
// character set, echoed locally and sent with the next flush (the
// transmit timer or xmitcount), controls at once. Inside a qualified area
// it is a block-mode form: characters are tested against the area's input
// class and written to the screen, movement keys go from field to field,
// and a transmit key sends the fields by the transfer modes.
//
// Local echo in echo mode 2 queues what it drew, so that the host thread
// can swallow the host's own echo of it (EchoMatch); an echo that differs
// undoes what was drawn and gives the bytes back to the host input.
//
// Everything runs with the session mutex held: the keyboard thread lets it
// go only while it waits for a key.
#pragma once

#include "OpenApps/ansi/ANSIParts.h"

#include <cstdint>
#include <string>

class ANSIInterp;
struct ANSIPage;
struct ANSIField;
struct ANSIParameters;

enum : int {
    ANSI_KEY_SEQUENCE_BYTES = 8, // the longest sequence and its terminator
    ANSI_ECHO_ENTRIES = 25,
    ANSI_ECHO_BYTES = 6,
};

// A control character (Unicode category Cc).
inline bool ansi_IsControl(int c) {
    return (c >= 0 && c < 0x20) || (c >= 0x7F && c < 0xA0);
}

// The bytes a special key (0xE000 to 0xE09F) sends, NUL-terminated: false
// for a key without a sequence. With 7-bit controls CSI is ESC [ and SS3
// is ESC O; with DECCKM the arrows send SS3 A to D.
bool ansi_KeySequence(int key, bool sevenBit, bool cursorKeys, char out[ANSI_KEY_SEQUENCE_BYTES]);

// One locally echoed character the host may echo back.
struct ANSIEchoEntry {
    int row;
    int column;
    uint8_t bytes[ANSI_ECHO_BYTES];
    int count;
    int matched; // bytes the host has echoed so far
    char16_t saved[3];
    uint8_t savedAttribute;
};

class ANSITermKeyboard : public ANSIKeyboard {
public:
    void Run(ANSITerm& term) override;
    void DropEchoEntries(uint32_t n) override;
    bool EchoMatch(int c) override;
    bool EchoPending() const override { return term != nullptr && echoCount != 0; }
    void BlockTransmit(ANSITerm& term, int key, ANSIBlockSink& sink) override;

private:
    // Keys.
    int getnextch();
    void kbd_go(int key);
    // A key the locked keyboard (KAM) drops.
    void Refuse(int key);
    void CharacterKey(int key);
    void SendKey(int key);
    // The key's sequence in the session's modes; false without one.
    bool Sequence(int key, char out[ANSI_KEY_SEQUENCE_BYTES]);
    void SendEnter();
    // The host bytes of a typed character: their number, or -1 (beep).
    int ToHost(char16_t c, uint8_t bytes[ANSI_ECHO_BYTES]);
    void SendTerminatingKey(int key);

    // Local echo.
    void local_echo(char16_t c, const uint8_t* bytes, int n);
    bool QueueEcho(int row, int column, const uint8_t* bytes, int n);
    void UndoEchoes();

    // Block mode.
    void BlockKey(int key);
    void field_char(int key);
    void field_exit(ANSIField* area);
    void Backspace();
    void MoveCell(int step);
    void MoveRow(int step);
    void MoveField(bool forward);
    void MoveFieldRow(bool down);
    void ClearField();
    void AutoEnter(int key);
    void TransmitToHost(int key);
    // The position of the first cell of the area that takes input.
    int FirstFree(const ANSIField* area);
    bool Typable(int pos);

    ANSIParameters& Params();
    ANSIPage* Page();
    int Pos() const;
    void GotoPos(int pos);

    ANSITerm* term = nullptr;
    ANSIInterp* draw = nullptr;

    bool scanEntry = false;
    std::u16string playback;
    size_t playbackAt = 0;
    bool playing = false;

    ANSIEchoEntry echo[ANSI_ECHO_ENTRIES] = {};
    int echoFirst = 0;
    int echoCount = 0;
};

// The real keyboard for the session's factory.
ANSIKeyboard* ansi_NewKeyboard();
