// The escape-sequence interpreter of an ANSI session and the drawing it
// does on the session's pages.
//
// One state machine takes the host's characters (bytes, or UCS-2 units
// while the active set is UTF-8) one at a time. Its tables say what each
// character does in each state: C0 and C1 controls, the finals of escape
// sequences, of control sequences, of the DEC private (CSI ?) and of this
// terminal's private (CSI >) sequences. A final that no table lists goes
// back to the ground state and is handled there again, so that a host
// using an unsupported sequence sees its final drawn (or, for a control,
// performed). Printable characters collect in a text run that is drawn
// when a control arrives, when it holds 200 bytes, or when the caller says
// the input in hand is used up (Flush).
//
// The interpreter works on the calling thread's screen and on the current
// session of its context, with the session mutex held; every change of the
// screen goes through the window library, which locks the screen for it.
#pragma once

#include "OpenApps/ansi/ANSICharsets.h"
#include "OpenApps/ansi/ANSIMarks.h"
#include "OpenApps/ansi/ANSISession.h"
#include "win/ScreenRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// What the interpreter asks of its terminal.
class ANSIContext {
public:
    virtual ~ANSIContext() = default;
    // The same three for the context's life (the interpreter keeps them).
    virtual ANSIParameters& Template() = 0;
    virtual ANSICharsets& Charsets() = 0;
    virtual ANSISessionList& Sessions() = 0;
    // Replies: the bytes as they are, flushed.
    virtual void HostPuts(const char* text) = 0;
    // UCS-2 text converted to the host character set, flushed.
    virtual void HostPutws(const char16_t* text) = 0;
    // The screen set-up for the current session; rebuilds the screen when
    // its rebuild flag is set (RequestRebuild sets it).
    virtual void SetUpScreen(int fontCode) = 0;
    virtual void RequestRebuild() = 0;
    // A session that cannot be made ends the whole terminal; need not
    // return.
    virtual void Fatal() = 0;
    virtual void LogLine(const char* tag, const char* text) = 0;
    // The host input forgets the character a repeat (CSI Pn b) would
    // repeat.
    virtual void ForgetLastCharacter() {}
    // The printer status report (CSI ? 15 n).
    virtual void PrinterStatus() {}
    // A host-downloaded form of n bytes follows (CSI > Pn f).
    virtual void DownloadForm(uint32_t) {}
    // HostPutws for text that may hold a secret: a trace of what is sent
    // shows `traced` (as long as text) instead.
    virtual void HostPutwsTraced(const char16_t* text, const char16_t*) { HostPutws(text); }
    // The print-screen key while a form is shown.
    virtual void PrintScreen() {}
    // A media copy (CSI Ps... i) in a stretch of host text, where the host
    // input's pre-scan would act on it before the interpreter sees it: -1
    // when it is not taken there (the stretch stops before it), otherwise
    // taken, and 1 when the stretch may go on after it (0: it ends there).
    virtual int StretchMediaCopy(const uint32_t*, int) { return -1; }
};

// The end (one past the final) of the control sequence at in[at] (ESC [
// or CSI), when all of it lies before n, it is numbers and one of the
// drawing finals, and it is at most lookahead bytes long; 0 otherwise. The
// drawing finals (CUU, CUD, CUF, CUB, CUP, ED, EL, VPA, HVP, SGR and
// DECSTBM, without a marker or an intermediate) only move the cursor, set
// the rendition, erase or set the scroll region: the host input's pre-scan
// reads them without acting on them (it acts on the finals 'i' and 'b',
// and passes on unexamined what does not fit its lookahead). Any other
// sequence may change what the host input looks at (modes, sets, the
// printer, the local echo), wait for the user (a form) or change the
// screen (sessions), none of which can happen inside one change of the
// screen.
size_t ansi_DrawingSequenceEnd(const uint8_t* in, size_t at, size_t n, size_t lookahead);

// Whether the cell is the second of a wide character (line_CellKind's
// LINE_CELL_SECOND), without a call: asked at every cursor move.
inline bool ansi_SecondCell(const TextLine* line, uint32_t index) {
    return line->text != nullptr && index < line->used && line->text[index] == WIDE_FILLER;
}

class ANSIInterp {
public:
    enum : int {
        MAX_PARAMS = 32,
        RUN_BYTES = 200,
        DCS_BYTES = 255,
        MAX_SESSIONS = 4,
    };

    explicit ANSIInterp(ANSIContext& context);

    // The interpreter's start and RIS: clears the text state, the page's
    // cell flags and the window; text bits from the session; scroll region
    // the whole page; cursor (1, 1).
    void HomeAndClear();
    // The parser back in its ground state, nothing held; takes the calling
    // thread's screen.
    void Reset();
    // One character from the host.
    void Put(int c);
    // Draws the text run held.
    void Flush();
    // Put, a stretch at a time, for host bytes that reach the interpreter
    // as they came, up to the first sequence that the host input may have
    // a say in: the number taken. Taken are text, controls, the drawing sequences
    // (ansi_DrawingSequenceEnd with this lookahead) and the sequences that
    // change only the page, the cursor, the modes and the character sets
    // (DECSC, DECRC, IND, NEL, RI, HTS, shifts, designations; ICH, IL, DL,
    // DCH, ECH, cursor movements, SM, RM and the DEC private modes but
    // DECCOLM), each whole and at most lookahead bytes long. It stops
    // before any other sequence's ESC or CSI with the parser in the ground
    // state, so that the sequence can come again by Put; and after a
    // sequence or control that switched display-controls mode on or UTF-8
    // on or off. While UTF-8 is the active set it takes the bytes of whole
    // characters of U+00A0 to U+FFFF as those characters, and stops before
    // any other byte from 0x80. With batch the bytes are the host input's
    // batches one after the other, the first ending at firstEnd (at batch
    // when 0), each after it batch bytes long, and the text run is drawn at
    // the end of each as the host thread draws it when it takes them one at
    // a time.
    size_t TakeText(const uint8_t* bytes, size_t n, size_t lookahead, size_t batch = 0,
                    size_t firstEnd = 0);
    // The end of the bytes the last TakeText delivered to the interpreter:
    // a media copy taken in the stretch is not delivered.
    size_t TextDelivered() const { return delivered; }
    // In the ground state: no sequence or string is under way.
    bool Idle() const;

    // Drawing at the cursor (UCS-2). With advance the cursor moves on and
    // a character that ends in the last column sets pending wrap; without
    // it the cursor is put back. A wide character that finds one cell left
    // wraps first (with autowrap; without, it takes the last two columns).
    // A character that takes no column (ansi_TakesNoColumn) joins the one
    // before the cursor and never moves it.
    // A run draws as its characters would one by one; knownCells, when
    // the caller has it, is the columns the run takes (each of its
    // characters one or two).
    void put_char(char16_t c, bool advance);
    void put_chars(const char16_t* text, int n, bool advance, int knownCells = 0);

    // State, for the keyboard and the tests.
    uint8_t Attribute() const { return attribute; }
    bool Protecting() const { return protect; }
    ANSISession* Session() { return changing != nullptr ? frame.session : sessions.current; }
    ANSIPage* Page() { return changing != nullptr ? frame.page : sessions.current->currentPage; }

    // Editing for the keyboard's local echo and form entry (positions
    // from 1; linear positions from 0). Changes are told to the views by
    // Flush.
    int CursorRow() const { return Row(); }
    int CursorColumn() const { return Column(); }
    int PageRows() const { return Rows(); }
    int PageColumns() const { return Columns(); }
    void MoveCursor(int row, int column) { Goto(row, column); }
    // The cursor to the cell the next character c goes to: a pending wrap
    // is carried out now, and so is what a wide character does at the last
    // column.
    void ResolveWrap(char16_t c = 0) {
        if (!ansi_TakesNoColumn(c)) PlaceFor(c);
    }
    void LineFeed() {
        Index();
        ClearPending();
    }
    void Return() { CarriageReturn(); }
    void NextTab() { Tab(); }
    void NextLineTab() { LineTab(); }
    void BlankCells(int start, int end) { Fill(start, end); }
    void MoveCells(int to, int from, int n) { CopyCells(to, from, n); }
    void EraseArea() { EraseInArea(2); }
    // One character into a cell, overwriting whatever insert mode says;
    // the cursor ends on that cell.
    void PutCell(int row, int column, char16_t c) {
        Goto(row, column);
        ClearPending();
        uint32_t& modes = Modes();
        const uint32_t saved = modes;
        modes &= ~ANSI_MODE_IRM;
        put_char(c, false);
        modes = saved;
    }

    // The parser's states and actions (ANSIInterp.cpp has the tables).
    enum State : uint8_t;
    enum Action : uint8_t;

private:
    // The parser.
    void Dispatch(int c);
    void Perform(Action a, int c);
    void CursorStep(Action a);
    void Ground(int c);
    void Escape(int c);
    void ControlSequence(int c);
    // A digit or ';' of a control sequence's parameters: true.
    // Inline: it runs for every byte of every sequence's parameters.
    [[gnu::always_inline]] inline bool Parameter(int c);
    [[gnu::always_inline]] inline size_t Parameters(const uint8_t* bytes, size_t p, size_t n);
    void Finish(Action a, int c);
    // Whether the parameters read hold a 3: DECCOLM among DEC private
    // modes, which TakeText leaves to Put.
    bool DecColumns() const;
    bool StretchGoesOn(bool utf8);
    // A sequence the stretch performs, up to end: the run before it drawn.
    [[gnu::always_inline]] inline void TakeSequence(size_t* i, size_t end);
    void DeviceString(int c);
    void RunDeviceString();
    void ClearParams();
    void BeginControlSequence();
    uint32_t P(int i) const { return i < paramCount ? params[i] : 0; }
    // Parameter i as a count: 0 and missing mean 1; at most limit.
    int N(int i, int limit) const;
    static int Count(uint32_t v, int limit) {
        if (v == 0) return 1;
        return v > uint32_t(limit) ? limit : int(v);
    }

    // Text.
    [[gnu::always_inline]] inline bool TakePrintable(const uint8_t* bytes, size_t n, size_t* i);
    bool TakeUtf8(const uint8_t* bytes, size_t n, size_t* i);
    void DrawRun();
    // DrawRun within TakeText.
    [[gnu::always_inline]] inline void DrawRunInRow();
    void PlaceFor(char16_t c);
    void DrawOne(char16_t c, bool advance, int* row, int* column);
    // A character that takes no column: joined to the one before it.
    void JoinMark(char16_t mark);
    void DrawAlone(char16_t c, int* row, int* column);
    void WriteRow(const char16_t* text, int n, int cells);
    int PutAscii(const uint8_t* text, int n, const char16_t* units);
    size_t PutUtf8(const uint8_t* bytes, size_t n, const char16_t* gl);
    void ClearTextState();

    // The cursor and the page (positions from 1); inline, as every
    // sequence asks for them.
    // Within TakeText they come from the frame it took.
    WindowRecord* Win() const { return changing != nullptr ? frame.w : screen->active; }
    int Row() const { return Win()->cursorRow + 1; }
    int Column() const { return Win()->cursorColumn + 1; }
    int Rows() const {
        if (changing != nullptr) return frame.rows;
        return std::min(int(sessions.current->currentPage->rows), screen->active->innerRows);
    }
    int Columns() const {
        if (changing != nullptr) return frame.columns;
        return std::min(int(sessions.current->currentPage->columns), screen->active->innerColumns);
    }
    // Goto within TakeText, whose change holds the lock: the frame's
    // window, without a lock.
    void FrameGoto(int row, int column) {
        if (row < 1 || row > frame.rows || column < 1 || column > frame.columns) return;
        frame.w->cursorRow = row - 1;
        frame.w->cursorColumn = column - 1;
    }
    // Inline: most sequences a program sends move the cursor.
    void Goto(int row, int column) {
        if (row < 1 || row > Rows() || column < 1 || column > Columns()) return;
        StepLock hold(Unheld(screen));
        WindowRecord* w = Win();
        w->cursorRow = row - 1;
        w->cursorColumn = column - 1;
    }
    // Brings a cursor outside the page back onto its last row or column
    // (inline: the cursor is inside at nearly every call).
    void BoundCursor() {
        const WindowRecord* w = Win();
        if (w->cursorRow >= Rows() || w->cursorColumn >= Columns()) BringCursorBack();
    }
    void BringCursorBack();
    void SetUpScreen(int fontCode);
    void ScrollRegion(int top, int bottom);
    // Rows [top, bottom) (from 0) changed in place: stamped by Flush.
    void Changed(int top, int bottom) {
        if (bottom > 64) bottom = 64;
        if (top >= bottom) return;
        const uint64_t below = bottom == 64 ? ~uint64_t(0) : (uint64_t(1) << bottom) - 1;
        changedRows |= below & ~((uint64_t(1) << top) - 1);
    }
    // One row changed, as Changed(row, row + 1): in line wherever text is
    // drawn into a row.
    [[gnu::always_inline]] void ChangedRow(int row) {
        if (uint32_t(row) < 64) changedRows |= uint64_t(1) << row;
    }
    void StampChanged();
    // The window writes with the current attribute.
    void SetAttribute();
    // Marks or unmarks n cells from linear position at as protected.
    void MarkCells(int at, int n);
    void ClearPending() { Page()->pendingWrap = 0; }
    bool AutoWrap() const { return (sessions.current->params.modeBits & ANSI_MODE_DECAWM) != 0; }
    uint32_t& Modes() { return Session()->params.modeBits; }
    void SetMode(uint32_t bit, bool on);
    void SetFlag2(uint32_t bit, bool on);

    // Editing primitives over linear positions (row x columns + column - 1
    // counted from 0 here).
    int Lin(int row, int column) const { return (row - 1) * Columns() + column - 1; }
    void Fill(int start, int end);
    void Erase(int start, int end);
    void SelectiveErase(int start, int end);
    void MoveLeft(int start, int end, int n);
    void MoveRight(int start, int end, int n);
    void CopyCells(int to, int from, int n);
    void RowInsert(int row, int base, int from, int last, int n);
    void RowDelete(int row, int base, int from, int last, int n);
    // Rows top to bottom (inclusive) move n rows up or down; the rows
    // freed are blanked. Cell flags move with them.
    void ShiftRows(int top, int bottom, int n, bool down);
    void Index();
    void ReverseIndex();
    void NextLine();
    void CarriageReturn();
    void InsertLines(int n);
    void DeleteLines(int n);
    // The end of the editing extent from the cursor; false when it has
    // none.
    bool ExtentEnd(int* end);
    // ExtentEnd, the line extent (the one most hosts keep) without a call.
    bool RowExtentEnd(int* end) {
        if (Session()->params.editExtent != ANSI_EXTENT_LINE) return ExtentEnd(end);
        *end = Lin(Row(), Columns());
        return true;
    }
    // The wide character whose second cell the cursor is on is blanked,
    // both halves, before cells are inserted or deleted there.
    void CutUnderCursor();
    void InsertCells(int n);
    void DeleteCells(int n);
    void EraseParts(int how, int start, int end, bool selective);
    void EraseInPage(int how, bool selective);
    void EraseInLine(int how, bool selective);
    bool FieldRange(int* start, int* end);
    void EraseInField(int how);
    void EraseInArea(int how);

    // Tabs and areas.
    void Tab();
    void BackTab();
    void LineTab();
    void SetTabStop();
    void ClearTabs(int how);
    void TabControl(int how);
    void TabJustify();
    void DefineArea(bool extended);
    // SSA, ESA, SPA or EPA at the cursor.
    void SelectedArea(Action a);

    // Modes, attributes and reports.
    void Modes(bool set);
    void DecModes(bool set);
    uint8_t Rendition(uint8_t a, uint32_t ps) const;
    // With the session's bits for bold, underline, blink and reverse (1-4).
    static uint8_t RenditionWith(uint8_t a, uint32_t ps, const uint8_t bits[5]);
    void SetRendition();
    void CellRendition();
    void Reports();
    void DeviceAttributes();
    void StatusReport();
    void QueryReport();
    const char* Introducer(char c7, uint8_t c8, char* buffer) const;

    // Sessions and pages.
    void ResetSession();
    void CompatibilityLevel();
    bool SavePage();
    void ShowPage();
    void NextPage(int n);
    void PreviousPage(int n);
    void ShowPageImage(int n);
    void SwitchSessions();
    void Columns132(bool on);
    void Timing(bool start);
    void ConformanceLevel();

    ANSIContext& context;
    // The context's template, asked once: every mode change writes it.
    ANSIParameters& templateParams;
    ANSICharsets& charsets;
    ANSISessionList& sessions;
    // The calling thread's screen, taken again after every screen set-up.
    struct ScreenRecord* screen = nullptr;
    // The screen whose change Take holds: its steps need not take the
    // (re-entrant) lock again.
    struct ScreenRecord* changing = nullptr;
    struct ScreenRecord* Unheld(struct ScreenRecord* s) const { return s == changing ? nullptr : s; }
    // What every step of a stretch asks for, taken once while Take holds
    // the change (and again should the page be switched): the session, its
    // page, the window and the size they have in common. Nothing a stretch
    // performs makes the screen again.
    struct Frame {
        ANSISession* session = nullptr;
        ANSIPage* page = nullptr;
        WindowRecord* w = nullptr;
        int rows = 0;
        int columns = 0;
    } frame;
    void TakeFrame();
    // The screen's lock for one step, unless Take's change holds it: then
    // no call at all, as every cursor move and attribute takes one.
    class StepLock {
    public:
        explicit StepLock(ScreenRecord* s) : screen(s) {
            if (screen != nullptr) scr_Lock(screen);
        }
        ~StepLock() {
            if (screen != nullptr) scr_Unlock(screen);
        }
        StepLock(const StepLock&) = delete;
        StepLock& operator=(const StepLock&) = delete;

    private:
        ScreenRecord* screen;
    };
    uint64_t changedRows = 0; // a screen has at most 60 rows
    size_t delivered = 0;
    State state;
    int marker = 0;       // '?' or '>' of a private sequence
    int intermediate = 0; // SP, '!' or '"'
    char designator = 0;
    char designatorFinal = 0;
    uint32_t params[MAX_PARAMS] = {};
    int paramCount = 0;
    bool paramsDropped = false; // past the 32nd value: digits are skipped
    uint8_t run[RUN_BYTES] = {};
    int runLength = 0;
    // Within TakeText the run may lie where it came, in the bytes taken
    // (runText, runLength of them), instead of in run: it is nearly always
    // drawn before the next sequence there. HoldRun copies it into run.
    const uint8_t* runText = nullptr;
    void HoldRun() {
        if (runText == nullptr) return;
        std::memcpy(run, runText, size_t(runLength));
        runText = nullptr;
    }
    // The run may hold bytes other than printable ASCII (until it is empty
    // again): false means it holds none.
    bool runMixed = false;
    char dcs[DCS_BYTES + 1] = {};
    int dcsLength = 0;
    uint8_t attribute = 0;
    bool protect = false;
    unsigned long timingStart = 0;
};
