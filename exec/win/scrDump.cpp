// Console dumps of screens and windows, and the library's console lines.
#include "win/screen.h"

#include "text/textLog.h"
#include "win/winInternal.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

// Forwards its variable arguments as a va_list to text_VLog. Nothing here compares the arguments
// with the format, so each caller must cast to the type its specifier expects, as the dumps below
// do with int() and unsigned().
void win_Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    text_VLog(format, args);
    va_end(args);
}

namespace {

const char* OnOff(bool on) {
    return on ? "on" : "off";
}
const char* YesNo(bool yes) {
    return yes ? "yes" : "no";
}

// A text object as 8-bit text, characters outside 32-126 escaped.
std::string Escaped(const unistring* text) {
    // The returned string belongs to this function: it is copied into a std::string and then
    // freed. A null result becomes empty text, and std::free accepts null.
    char* escaped = uni_ToEscaped(nullptr, text, 0);
    std::string out = escaped != nullptr ? escaped : "";
    std::free(escaped);
    return out;
}

// Reads the line without locking, so it relies on the lock that win_Dump holds around it.
void DumpRow(int index, const TextLine* line) {
    win_Print("        row %d:\n", index);
    win_Print("            length: %d\n", int(line->used));
    if (line->used == 0) {
        win_Print("            text: %s\n", "(empty)");
    } else {
        // The buffer calls count bytes, not characters: 10 used cells make 20 bytes. If the text
        // object cannot be made or filled, the text line is left out and the rest of the row is
        // still printed.
        unistring* text = buf_Create(&buf_TextPolicy, line->used * sizeof(char16_t));
        if (text != nullptr && buf_Insert(text, 0, line->text, line->used * sizeof(char16_t)) == 1)
            win_Print("            text: %s\n", Escaped(text).c_str());
        buf_Free(text);
    }
    std::string attributes;
    for (uint32_t i = 0; i < line->used; ++i) {
        char cell[8];
        // An attribute of 7 is written as "07 ", so the cells line up in columns of three
        // characters.
        snprintf(cell, sizeof cell, "%02x ", unsigned(line->attributes[i]));
        attributes += cell;
    }
    win_Print("            attributes: %s\n", attributes.c_str());
    win_Print("            buffer length: %d\n", int(line->length));
}

} // namespace

// Holds the screen's lock until the last row is printed, so that the fields and lines belong to
// one state. It also runs nested inside scr_Dump, once for each window.
void win_Dump(WindowRecord* w) {
    if (w == nullptr) return;
    ScreenLock hold(w->screen);
    win_Print("        id: %d\n", int(w->id));
    // The temporary string from Escaped lives until the end of the whole statement, so its c_str()
    // stays valid during the print.
    win_Print("        title: %s\n", w->title ? Escaped(w->title).c_str() : "(none)");
    win_Print("        visible: %s\n", YesNo(w->visible));
    win_Print("        screen row of upper left corner: %d\n", w->row);
    win_Print("        screen column of upper left corner: %d\n", w->column);
    win_Print("        rows: %d\n", w->rows);
    win_Print("        columns: %d\n", w->columns);
    win_Print("        border size: %d\n", w->border);
    win_Print("        rows within border: %d\n", w->innerRows);
    win_Print("        columns within border: %d\n", w->innerColumns);
    win_Print("        active top: %d\n", w->activeTop);
    win_Print("        active bottom: %d\n", w->activeBottom);
    win_Print("        scroll top: %d\n", w->scrollTop);
    win_Print("        scroll bottom: %d\n", w->scrollBottom);
    win_Print("        text processing bits #1: 0x%x\n", unsigned(w->textBits1));
    win_Print("        text processing bits #2: 0x%x\n", unsigned(w->textBits2));
    win_Print("        cursor row: %d\n", w->cursorRow);
    win_Print("        cursor column: %d\n", w->cursorColumn);
    win_Print("        text attribute: 0x%02x\n", unsigned(w->attribute));
    // Only the rows within the border are dumped, and a window without a line array prints none.
    for (int r = 0; r < w->innerRows && w->lines != nullptr; ++r)
        DumpRow(r, &w->lines[r]);
}

// Prints the screen's own fields first, then its hidden and visible windows, all inside one change
// bracket.
void scr_Dump(ScreenRecord* s) {
    if (s == nullptr) return;
    int refreshInhibit;
    ScreenChange change(s);
    // With no other inhibit active the counter stands at 1 here, and 0 is printed.
    refreshInhibit = s->refreshInhibit - 1; // as it was before this dump raised it
    // The precision stops the read after four bytes, so the id needs no terminator; the title
    // below is bounded at 16 in the same way.
    win_Print("    id: %.4s\n", s->id);
    win_Print("    title: %.16s\n", s->title);
    win_Print("    rows: %d\n", s->rows);
    win_Print("    columns: %d\n", s->columns);
    win_Print("    margin: %s\n", OnOff(s->marginOn));
    win_Print("    margin size: %d\n", s->marginSize);
    win_Print("    font requested: %d\n", s->fontRequested);
    win_Print("    character set: 0x%x\n", unsigned(s->charset.charset));
    win_Print("    anchor: %s\n", OnOff(s->anchorOn));
    win_Print("    anchor row: %d\n", s->anchorRow);
    win_Print("    anchor column: %d\n", s->anchorColumn);
    win_Print("    access bits: %d\n", int(s->accessBits));
    win_Print("    foreground colour: %d\n", s->foreground);
    win_Print("    background colour: %d\n", s->background);
    win_Print("    refresh inhibit counter: %d\n", refreshInhibit);
    win_Print("    scroll inhibit counter: %d\n", s->scrollInhibit);
    win_Print("    horizontal move request: %d\n", int(s->hMoveRequest));
    win_Print("    vertical move request: %d\n", int(s->vMoveRequest));
    // the reader takes entries under the queue's mutex, not the screen lock
    bool pending = false;
    // If the queue cannot be locked, pending stays false and the dump says "no".
    if (inq_Lock(&s->input) == OSL_OK) {
        pending = inq_Pending(&s->input);
        inq_Unlock(&s->input);
    }
    win_Print("    pending input: %s\n", YesNo(pending));
    win_Print("    next window id: %d\n", int(s->nextWindowId));
    // -1 stands for a screen without an active window.
    win_Print("    active window id: %d\n", s->active ? int(s->active->id) : -1);
    // Both lists are walked from their top window through next, so windows appear in stacking
    // order within each group.
    for (WindowRecord* w = s->hiddenTop; w != nullptr; w = w->next) {
        win_Print("    Hidden window:\n");
        win_Dump(w);
    }
    for (WindowRecord* w = s->visibleTop; w != nullptr; w = w->next) {
        win_Print("    Visible window:\n");
        win_Dump(w);
    }
}
