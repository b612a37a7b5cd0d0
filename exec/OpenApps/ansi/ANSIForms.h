// Forms that the host downloads to an ANSI session (CSI > Pn f followed by
// Pn characters): a named set of display and input fields. Up to ten are
// kept, most recently used first; one at a time is shown over the current
// page while the operator fills it with local editing, and ending it sends
// the host one reply with the name, the cursor, the changed fields and the
// key that ended it.
//
// A definition is NAME:FLAGS:{FIELD}:{FIELD}... and a field
// {NAME:ROW:COL:LENGTH:FLAGS:TEXT:SECOND} (row and column from 0; TEXT and
// SECOND with backslash escapes). Form flags: U update a stored form, L
// store it, R show a stored one, D delete one, M nothing, V or E view only.
//
// The forms belong to the session object and outlive its host sessions.
// Everything here runs with the session mutex held, on the calling
// thread's screen: definitions on the host thread, keys on the keyboard
// thread. While a form is shown the host thread waits (the session does
// that); End releases it through the callback.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

class ANSIContext;
struct WindowImage;

// Form flags.
enum : uint32_t {
    ANSI_FORM_UPDATE = 0x1,
    ANSI_FORM_STORE = 0x2,
    ANSI_FORM_RECALL = 0x4,
    ANSI_FORM_DELETE = 0x8,
    ANSI_FORM_NO_ACTION = 0x10,
    ANSI_FORM_VIEW_ONLY = 0x20,
    ANSI_FORM_FLAGS = 0x3F,
};

// Field flags.
enum : uint32_t {
    ANSI_FIELD_INPUT = 0x20,          // E
    ANSI_FIELD_TRANSMIT = 0x40,       // X: the last position sends the form
    ANSI_FIELD_SECRET = 0x80,         // N: shown as '*'
    ANSI_FIELD_RIGHT = 0x100,         // J: typing appends at the right end
    ANSI_FIELD_DIGITS = 0x200,        // M
    ANSI_FIELD_HIDDEN = 0x400,        // O: not drawn
    ANSI_FIELD_ADVANCE = 0x800,       // A: the last position moves on
    ANSI_FIELD_BLINK = 0x1000,        // I
    ANSI_FIELD_BOLD = 0x2000,         // B
    ANSI_FIELD_REVERSE = 0x4000,      // R
    ANSI_FIELD_UNDERLINE = 0x8000,    // U
    ANSI_FIELD_H = 0x10000,           // recorded only
    ANSI_FIELD_SHOW_SECOND = 0x20000, // V: empty positions show the second text
    ANSI_FIELD_ALWAYS = 0x40000,      // T: always in the reply
    ANSI_FIELD_SCAN_ONLY = 0x80000,   // C: only scanned data
    ANSI_FIELD_ZERO_FILL = 0x100000,  // Z
    ANSI_FIELD_S = 0x200000,          // recorded only
    ANSI_FIELD_P = 0x400000,          // recorded only
    ANSI_FIELD_REMOVE = 0x800000,     // D: remove the field (update)
    ANSI_FIELD_FLAGS = 0xFFFFE0,
};

// Errors sent as CSI > 0 ; code f.
enum : int {
    ANSI_FORM_ERR_MEMORY = 1,
    ANSI_FORM_ERR_NO_NAME = 2,
    ANSI_FORM_ERR_EMPTY_NAME = 3,
    ANSI_FORM_ERR_NO_FLAGS = 4,
    ANSI_FORM_ERR_NO_FIELDS = 5,
    ANSI_FORM_ERR_EMPTY_FIELD = 6,
    ANSI_FORM_ERR_NO_BRACES = 7,
    ANSI_FORM_ERR_ONLY_NAME = 8,
    ANSI_FORM_ERR_NO_ROW = 9,
    ANSI_FORM_ERR_AFTER_ROW = 10,
    ANSI_FORM_ERR_NO_COLUMN = 11,
    ANSI_FORM_ERR_AFTER_COLUMN = 12,
    ANSI_FORM_ERR_NO_LENGTH = 13,
    ANSI_FORM_ERR_NOT_STORED = 14,
    ANSI_FORM_ERR_REMOVE_NO_NAME = 15,
};

struct ANSIFormField {
    enum { NAME_UNITS = 32 };
    std::u16string name;
    int row = 0; // from 0
    int column = 0;
    int length = 0;
    uint32_t flags = 0;
    std::u16string text; // at most length units
    std::u16string second;
    int cursor = 0; // index into text, 0..text.size()
    bool modified = false;

    bool Input() const { return (flags & ANSI_FIELD_INPUT) != 0; }
};

struct ANSIForm {
    enum { NAME_UNITS = 31, SCAN_UNITS = 256 };
    std::u16string name;
    uint32_t flags = 0;
    std::vector<ANSIFormField> fields; // by position on the page
    int inputCount = 0;
    int otherCount = 0;
    int current = -1; // index of the current input field, -1 none
    uint16_t keyCode = 0;
    std::u16string scanned;
    bool collecting = false;
};

class ANSIForms {
public:
    // One definition cannot carry more than about 900 fields; updates that
    // keep adding new names stop at MAX_FIELDS (out of memory), so that a
    // host cannot grow a stored form without end.
    enum { MAX_STORED = 10, MAX_DEFINITION = 8191, MAX_FIELDS = 1024 };

    explicit ANSIForms(ANSIContext& context);
    ~ANSIForms();
    ANSIForms(const ANSIForms&) = delete;
    ANSIForms& operator=(const ANSIForms&) = delete;

    // Called when a shown form has ended (the host thread may go on).
    std::function<void()> onEnd;

    // CSI > n f: takes n characters from next() (bytes of the active
    // character set, or UCS-2 units while it is UTF-8), then stores, shows
    // or deletes as the flags say; an error is answered to the host.
    // 0 < n < 8192, else nothing is read.
    void Define(uint32_t n, const std::function<int()>& next);
    // The same on a definition already in UCS-2.
    void DefineText(const std::u16string& text);

    // A key from the keyboard: true when the form took it (every key while
    // one is shown).
    bool Key(int key);
    // Ends the shown form: the reply (unless not wanted), the page and the
    // cursor back, onEnd.
    void End(bool reply);
    void Error(int code);

    bool Shown() const { return shown != nullptr; }
    bool ViewOnly() const { return viewOnly; }
    bool InsertMode() const { return insert; }
    const ANSIForm* ShownForm() const { return shown; }
    // Stored forms, most recently used first.
    const std::list<ANSIForm>& Stored() const { return stored; }
    const ANSIForm* Find(const std::u16string& name) const;
    // Bells sounded (the tests count them).
    int Bells() const { return bells; }

private:
    enum Result { STAY = 0, PREVIOUS = 1, NEXT = 2, FIRST = 3, LAST = 4, TRANSMIT = 5 };

    int Parse(const std::u16string& text, ANSIForm* form);
    int ParseField(char16_t* token, ANSIFormField* field);
    void CheckField(ANSIFormField* field) const;
    void Order(ANSIForm* form) const;
    int Store(ANSIForm&& form);
    std::list<ANSIForm>::iterator Lookup(const std::u16string& name);
    void MakeRoom();
    void Show(std::list<ANSIForm>::iterator form);

    void DrawAll();
    void Draw(const ANSIFormField& field);
    void PlaceCursor();
    uint8_t Attribute(uint32_t flags) const;

    Result FieldKey(ANSIFormField& field, int key, bool scanned);
    void Move(Result result);
    void Scanned();
    void Bell();

    void Reply();
    std::u16string Body(std::u16string* traced) const;

    ANSIContext& context;
    std::list<ANSIForm> stored;
    ANSIForm* shown = nullptr;
    bool viewOnly = false;
    bool insert = false;
    WindowImage* image = nullptr;
    int savedRow = 1;
    int savedColumn = 1;
    uint8_t savedAttribute = 0;
    uint32_t savedBits1 = 0;
    int bells = 0;
};
