/*
 * Runs the calculator's screen around a CalcCore that does the arithmetic. Keys and taps become
 * the same key codes, go through the core one at a time, and the display is redrawn after each
 * before the outcome is acted on. Screen positions count from 1, and one button table serves both
 * drawing and tapping, so the two cannot drift apart.
 */
#include "OpenApps/apps/Calculator.h"

#include "view/HotKeys.h"
#include "view/KeyboardMgr.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <new>

namespace {

struct Button {
    int row, column;
    const char* label; // three characters of the screen's 8-bit set
    uint16_t key;
};

const Button kButtons[] = {
    {2, 19, "<==", 8},         {2, 23, " C ", KEY_CLEAR_FIELD},
    {3, 1, "STO", 's'},        {4, 1, "RCL", 'r'},
    {5, 1, " M+", 'm'},        {6, 1, "EXC", 'x'},
    {3, 6, " 7 ", '7'},        {3, 10, " 8 ", '8'},
    {3, 14, " 9 ", '9'},       {4, 6, " 4 ", '4'},
    {4, 10, " 5 ", '5'},       {4, 14, " 6 ", '6'},
    {5, 6, " 1 ", '1'},        {5, 10, " 2 ", '2'},
    {5, 14, " 3 ", '3'},       {6, 6, " 0 ", '0'},
    {6, 10, " . ", '.'},       {6, 14, "+/-", 'n'},
    {3, 19, " \xD7 ", '*'},    {3, 23, " \xF7 ", '/'},
    {4, 19, " + ", '+'},       {4, 23, " - ", '-'},
    {5, 19, " % ", '%'},       {5, 23, "1/x", 'i'},
    {6, 19, " = ", '='},       {6, 23, "APP", 'a'},
};

constexpr uint8_t kBottomRowAttribute = 0x20;
constexpr uint8_t kButtonAttribute = 0xA0;
constexpr uint8_t kDisplayAttribute = 0x80;
constexpr uint8_t kPendingAttribute = 0xA0;

} // namespace

// The result of the first call is kept, null included, so callers must be ready for null.
Calculator* Calculator::Instance() {
    static Calculator* const calculator = new (std::nothrow) Calculator;
    return calculator;
}

Calculator::Calculator() : AppThread("Calculator") {}

// The thread is ended here, while Wake is still this class's own; from a base destructor the
// default Wake would run and send no key.
Calculator::~Calculator() {
    if (control != nullptr && control->IsRunning()) End();
}

oslStatus Calculator::Wake() {
    return WakeWithKey(KEY_CALCULATOR);
}

void Calculator::DrawButtons() {
    for (const Button& b : kButtons) {
        setattr(b.row == 6 ? kBottomRowAttribute : kButtonAttribute);
        putxystr(b.column, b.row, b.label);
    }
    setattr(0);
}

void Calculator::DrawDisplay(const CalcCore& core) {
    char mark[2] = {core.MemoryMark(), 0};
    setattr(0);
    putxystr(1, 2, mark);
    mark[0] = core.PendingMark();
    setattr(kPendingAttribute);
    // This is the third cell of the " C " button (columns 23 to 25), hence the buttons' attribute;
    // without a mark the space leaves the label as it was.
    putxystr(25, 2, mark);
    setattr(kDisplayAttribute);
    // The text is 14 columns wide whatever the number, so a short one wipes out a longer one
    // before it.
    putxystr(3, 1, core.DisplayText().c_str());
    setattr(0);
}

uint16_t Calculator::ButtonAt(int column, int row) {
    for (const Button& b : kButtons)
        if (b.row == row && column >= b.column && column < b.column + 3) return b.key;
    return 0;
}

int Calculator::Main() {
    if (makescreen(COLUMNS, ROWS, "Calc", "") != 0) {
        // Ready is set even without a screen, so that WakeWithKey does not go on waiting for one.
        SetReady(nullptr);
        return 1;
    }
    Run();
    ClearReady();
    // The map must let go of the screen before it is destroyed.
    if (HotKeyMap* hotKeys = HotKeyMap::Instance()) hotKeys->Remove(getscreen());
    scr_ViewRemove();
    scr_Destroy();
    return 0;
}

void Calculator::Run() {
    settextbits1(0);
    scr_ViewAdd("", 2, nullptr);
    scr_ViewSetKind(0x20);
    selectcharset(8);
    CalcCore core;
    DrawButtons();
    DrawDisplay(core);
    HotKeyMap* hotKeys = HotKeyMap::Instance();
    if (hotKeys != nullptr) hotKeys->Add(KEY_CALCULATOR, getscreen());
    SetReady(getscreen());
    while (!stop) {
        int key = getinput();
        // End wakes the wait with the hot key itself; this check keeps that key from being handled
        // as a request to close.
        if (stop) break;
        if (key < 0) continue;
        if (key == KEY_TAP_CELL) {
            int32_t column = 0, row = 0;
            lasteventparams(&column, &row);
            key = ButtonAt(column, row);
            if (key == 0) continue;
        }
        CalcCore::Outcome outcome = core.Key(uint16_t(key));
        DrawDisplay(core);
        switch (outcome) {
        case CalcCore::BEEP: beep(); break;
        // The loop goes on after closing, so the core keeps its memory, entry and waiting
        // operations for the next call.
        case CalcCore::CLOSE: scr_ViewSolo(); break;
        case CalcCore::APPLY: {
            scr_ViewSolo(); // the application underneath comes back first
            oslStatus st = OSL_OK;
            KeyboardMgr* keyboard = KeyboardMgr::Instance(&st);
            if (keyboard == nullptr) break;
            // Entry is empty after an error, so nothing is typed then; after 2 * 3 = it is just
            // "6".
            for (char c : core.Entry())
                keyboard->SendKey(uint8_t(c), 0);
            break;
        }
        default: break;
        }
    }
}
