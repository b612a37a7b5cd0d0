/*
 * Turns a form definition sent by the host into a full-screen form, lets the operator fill it in,
 * and sends the contents back. A definition runs through Define, DefineText, Parse and Store, and
 * Show then saves the screen and draws the form over it. From there Key drives the shown form,
 * passing text to FieldKey and field changes to Move, until End sends the reply and puts the
 * screen back. Forms stay in a list with the most recently used first, and shown points into that
 * list. ANSITerm::form_define holds back the host's data until the form is gone.
 */
#include "OpenApps/ansi/ANSIForms.h"

#include "OpenApps/ansi/ANSIInterp.h"
#include "OpenApps/ansi/ANSITerm.h"
#include "text/uniForm.h"
#include "text/unistring.h"
#include "win/ScreenRecord.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The codes from 0xE000 to 0xE0FF lie in Unicode's private use area, so they share the int key
// value with typed characters without clashing with assigned ones. FieldKey refuses the whole
// block as text. F1 to F30 must stay consecutive because Key derives the function key number by
// subtraction.
enum : int {
    KEY_TAB = 9,
    KEY_FF = 12,
    KEY_ENTER = 13,
    KEY_DEL = 127,
    KEY_F1 = 0xE001,
    KEY_F30 = 0xE01E,
    KEY_SCAN_START = 0xE041,
    KEY_SCAN_END = 0xE042,
    KEY_LEFT = 0xE073,
    KEY_RIGHT = 0xE074,
    KEY_UP = 0xE075,
    KEY_DOWN = 0xE076,
    KEY_START = 0xE077,
    KEY_END = 0xE078,
    KEY_FIRST = 0xE079,
    KEY_LAST = 0xE07A,
    KEY_CLEAR = 0xE07B,
    KEY_SPECIAL_FIRST = 0xE000,
    KEY_SPECIAL_LAST = 0xE0FF,
};

// The host's replies leave in pieces of this many units.
constexpr size_t kReplyPiece = 2048;

// A text the token routines allocated.
struct Token {
    explicit Token(char16_t* units) : p(units) {}
    ~Token() { std::free(p); }
    // A copy would free the same units twice.
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    char16_t* p;
};

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool Control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

int Decimal(const char16_t* units) {
    int end = 0;
    return int(uni_strtol(units, &end, 10));
}

// A null token, meaning an omitted part, gives an empty string. A null result from the unescaping
// is raised as bad_alloc, which DefineText turns into a memory error reply.
std::u16string Unescaped(const char16_t* units) {
    if (units == nullptr) return std::u16string();
    int n = 0;
    Token out(uni_Unescape(units, &n, 0));
    if (out.p == nullptr) throw std::bad_alloc();
    return std::u16string(out.p, size_t(n));
}

void AppendNumber(std::u16string* s, int value) {
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    for (const char* d = digits; *d != 0; ++d)
        s->push_back(char16_t(*d));
}

// Field text as the reply carries it: controls and characters above 128 as
// \xHH of their low byte, ':' escaped.
void AppendEscaped(std::u16string* s, const std::u16string& text) {
    static const char hex[] = "0123456789ABCDEF";
    for (char16_t c : text) {
        if (Control(c) || c > 128) {
            s->append(u"\\x");
            // For 0xE9 the two digits are E (bits 4 to 7) and 9 (bits 0 to 3), giving \xE9.
            s->push_back(char16_t(hex[(c >> 4) & 0xF]));
            s->push_back(char16_t(hex[c & 0xF]));
        } else if (c == ':') {
            s->append(u"\\:");
        } else {
            s->push_back(c);
        }
    }
}

} // namespace

ANSIForms::ANSIForms(ANSIContext& c) : context(c) {}

// Only releases the saved screen; it does not restore it. That is End's work.
ANSIForms::~ANSIForms() {
    if (image != nullptr) scr_freeimage(image);
}

// --- Definitions ---------------------------------------------------------------

void ANSIForms::Define(uint32_t n, const std::function<int()>& next) {
    // A count of zero or beyond the limit is dropped without calling next and without an error
    // reply.
    if (n == 0 || n > MAX_DEFINITION) return;
    // The whole definition is read before any conversion, so a multibyte character is never cut by
    // the reading.
    std::vector<int> values(n);
    for (uint32_t i = 0; i < n; ++i)
        values[i] = next();
    std::u16string text;
    const ANSICharsets& cs = context.Charsets();
    if (cs.ActiveIsUtf8()) {
        // With UTF-8 active each value is taken directly as one UTF-16 unit; otherwise the values
        // are bytes of the active character set and need converting.
        for (int v : values)
            text.push_back(char16_t(v));
    } else {
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(values[i]);
        std::vector<char16_t> units(n);
        CsBuffer source{cs.ActiveId(), uint16_t(n), uint16_t(n), bytes.data()};
        // Each pass converts what it can and appends it. A pass that consumes nothing drops one
        // byte, so the source shrinks every time and the loop must end.
        while (source.length > 0) {
            CsBuffer destination{CS_ID_UCS2, uint16_t(2 * n), 0,
                                 reinterpret_cast<uint8_t*>(units.data())};
            const uint16_t before = source.length;
            cs.ToUcs2(&source, &destination);
            text.append(units.data(), destination.length / 2);
            if (source.length == before) { // a byte that does not convert
                ++source.data;
                --source.length;
            }
        }
    }
    DefineText(text);
}

// Every failure on this path, including running out of memory, ends as one error reply to the
// host, so no exception for lack of memory leaves here.
void ANSIForms::DefineText(const std::u16string& definition) {
    try {
        // A NUL ends the definition: the tokens are zero-terminated.
        const std::u16string text(definition.c_str());
        ANSIForm form;
        const int error = Parse(text, &form);
        if (error != 0) {
            Error(error);
            return;
        }
        const int stored = Store(std::move(form));
        if (stored != 0) Error(stored);
    } catch (const std::bad_alloc&) {
        Error(ANSI_FORM_ERR_MEMORY);
    }
}

// Returns 0 or the error code to send to the host. On an error the form may be partly filled and
// must not be stored.
int ANSIForms::Parse(const std::u16string& text, ANSIForm* form) {
    const char16_t* rest = nullptr;
    Token name(uni_SplitField(text.c_str(), &rest));
    // A null token with text still following means the name was left empty; with nothing following
    // there was no name at all.
    if (name.p == nullptr)
        return rest != nullptr ? ANSI_FORM_ERR_EMPTY_NAME : ANSI_FORM_ERR_NO_NAME;
    if (rest == nullptr) return ANSI_FORM_ERR_NO_FLAGS;
    // The name is cut to its limit here, before any lookup, so a long name matches the form stored
    // earlier under the same cut name.
    form->name.assign(name.p, std::min<size_t>(uni_strlen(name.p), ANSIForm::NAME_UNITS));
    Token flags(uni_SplitField(rest, &rest));
    uint32_t f = 0;
    if (flags.p != nullptr) uni_ParseFlagLetters(&f, flags.p, ANSI_FORM_FLAGS);
    // The other actions win over a recall when the letters are combined.
    if (f & (ANSI_FORM_UPDATE | ANSI_FORM_STORE | ANSI_FORM_DELETE | ANSI_FORM_NO_ACTION))
        f &= ~uint32_t(ANSI_FORM_RECALL);
    form->flags = f;
    // These actions need only the name, so any fields that follow are not even parsed.
    if (f & (ANSI_FORM_RECALL | ANSI_FORM_DELETE | ANSI_FORM_NO_ACTION)) return 0;
    if (rest == nullptr) return ANSI_FORM_ERR_NO_FIELDS;
    // One bad field rejects the whole definition. Nothing has been stored yet at this point, so an
    // existing form of that name is untouched.
    while (rest != nullptr) {
        Token token(uni_SplitField(rest, &rest));
        if (token.p == nullptr) return ANSI_FORM_ERR_EMPTY_FIELD;
        char16_t* inner = uni_StripBraces(token.p);
        if (inner == nullptr) return ANSI_FORM_ERR_NO_BRACES;
        ANSIFormField field;
        const int error = ParseField(inner, &field);
        if (error != 0) return error;
        CheckField(&field);
        form->fields.push_back(std::move(field));
    }
    // Removing a field means something only to an update.
    if (!(f & ANSI_FORM_UPDATE))
        form->fields.erase(std::remove_if(form->fields.begin(), form->fields.end(),
                                          [](const ANSIFormField& field) {
                                              return (field.flags & ANSI_FIELD_REMOVE) != 0;
                                          }),
                           form->fields.end());
    // Without input fields Show leaves current at -1, and no field can take text.
    if (f & ANSI_FORM_VIEW_ONLY)
        for (ANSIFormField& field : form->fields)
            field.flags &= ~uint32_t(ANSI_FIELD_INPUT);
    Order(form);
    return 0;
}

// Splits the inside of one pair of braces into up to seven parts and fills the field from them. A
// null token means an empty or absent part, and more tells whether the definition went on after
// it; the error codes depend on that difference.
int ANSIForms::ParseField(char16_t* inner, ANSIFormField* field) {
    enum { NAME, ROW, COLUMN, LENGTH, FLAGS, TEXT, SECOND, TOKENS };
    char16_t* tokens[TOKENS] = {};
    bool more[TOKENS] = {}; // whether anything followed the token
    const char16_t* rest = inner;
    for (int i = 0; i < TOKENS && rest != nullptr; ++i) {
        tokens[i] = uni_SplitField(rest, &rest);
        more[i] = rest != nullptr;
    }
    // Frees the tokens on every return below, and also when an allocation throws.
    struct Free {
        char16_t** t;
        ~Free() {
            for (int i = 0; i < TOKENS; ++i)
                std::free(t[i]);
        }
    } release{tokens};

    uint32_t flags = 0;
    if (tokens[FLAGS] != nullptr) uni_ParseFlagLetters(&flags, tokens[FLAGS], ANSI_FIELD_FLAGS);
    field->flags = flags;
    if (tokens[NAME] != nullptr)
        field->name.assign(tokens[NAME],
                           std::min<size_t>(uni_strlen(tokens[NAME]), ANSIFormField::NAME_UNITS));
    // A removal is identified by name alone, so it is accepted before position and length are
    // demanded.
    if (flags & ANSI_FIELD_REMOVE)
        return tokens[NAME] != nullptr ? 0 : ANSI_FORM_ERR_REMOVE_NO_NAME;
    if (!more[NAME]) return ANSI_FORM_ERR_ONLY_NAME;
    if (tokens[ROW] == nullptr) return ANSI_FORM_ERR_NO_ROW;
    if (!more[ROW]) return ANSI_FORM_ERR_AFTER_ROW;
    if (tokens[COLUMN] == nullptr) return ANSI_FORM_ERR_NO_COLUMN;
    if (!more[COLUMN]) return ANSI_FORM_ERR_AFTER_COLUMN;
    // The length may be omitted when there is text, because CheckField then takes the text's size.
    if (tokens[LENGTH] == nullptr && tokens[TEXT] == nullptr) return ANSI_FORM_ERR_NO_LENGTH;
    field->row = Decimal(tokens[ROW]);
    field->column = Decimal(tokens[COLUMN]);
    field->length = tokens[LENGTH] != nullptr ? Decimal(tokens[LENGTH]) : 0;
    field->text = Unescaped(tokens[TEXT]);
    field->second = Unescaped(tokens[SECOND]);
    return 0;
}

// Fits a field to the current page so that Draw and PlaceCursor can rely on a position inside the
// page and a text no longer than the field. Rows and columns count from 0.
void ANSIForms::CheckField(ANSIFormField* f) const {
    if (f->flags & ANSI_FIELD_REMOVE) return;
    const ANSIPage* page = context.Sessions().current->currentPage;
    const int rows = page->rows;
    const int columns = page->columns;
    const int cells = rows * columns;
    // An impossible length becomes 0, which the step after the clamping replaces with the text's
    // size.
    if (f->length < 0 || f->length > cells) f->length = 0;
    f->row = std::clamp(f->row, 0, rows - 1);
    f->column = std::clamp(f->column, 0, columns - 1);
    if (f->length == 0) f->length = int(f->text.size());
    // A field may run over row ends but not past the page. On 24 rows of 80 columns, a field at
    // row 23, column 70 starts at cell 1910 of 1920, so a length of 20 is cut to 10.
    const int room = cells - (f->row * columns + f->column);
    if (f->length > room) f->length = room;
    if (int(f->text.size()) > f->length) f->text.resize(size_t(f->length));
    // A right-aligned field grows at its end, so its cursor starts behind the text.
    f->cursor = (f->flags & ANSI_FIELD_RIGHT) ? int(f->text.size()) : 0;
    f->modified = (f->flags & ANSI_FIELD_ALWAYS) != 0;
}

// Sorts the fields by screen position, which is also the order in which Move steps through them
// and Body reports them. Fields at the same cell keep their order of definition. Must run again
// whenever the field list changes, or the order and the two counts go stale.
void ANSIForms::Order(ANSIForm* form) const {
    const int columns = context.Sessions().current->currentPage->columns;
    std::stable_sort(form->fields.begin(), form->fields.end(),
                     [columns](const ANSIFormField& a, const ANSIFormField& b) {
                         return a.row * columns + a.column < b.row * columns + b.column;
                     });
    form->inputCount = 0;
    form->otherCount = 0;
    for (const ANSIFormField& f : form->fields)
        ++(f.Input() ? form->inputCount : form->otherCount);
}

std::list<ANSIForm>::iterator ANSIForms::Lookup(const std::u16string& name) {
    return std::find_if(stored.begin(), stored.end(),
                        [&](const ANSIForm& f) { return f.name == name; });
}

const ANSIForm* ANSIForms::Find(const std::u16string& name) const {
    for (const ANSIForm& f : stored)
        if (f.name == name) return &f;
    return nullptr;
}

// Drops forms from the back, the least recently used end, until one more fits. Called before an
// insertion, hence the test for equality as well.
void ANSIForms::MakeRoom() {
    while (stored.size() >= MAX_STORED)
        stored.pop_back();
}

// Carries out the action in the form's flags. The order of the tests sets the precedence: delete,
// no action, update, recall, and last a plain definition, which replaces any form of the same
// name.
int ANSIForms::Store(ANSIForm&& form) {
    const uint32_t f = form.flags;
    auto old = Lookup(form.name);
    if (f & ANSI_FORM_DELETE) {
        if (old == stored.end()) return ANSI_FORM_ERR_NOT_STORED;
        stored.erase(old);
        return 0;
    }
    if (f & ANSI_FORM_NO_ACTION) return 0;
    if (f & ANSI_FORM_UPDATE) {
        if (old == stored.end()) return ANSI_FORM_ERR_NOT_STORED;
        // The update works on a copy, so a result with too many fields is refused with the stored
        // form unchanged.
        std::vector<ANSIFormField> fields = old->fields;
        for (ANSIFormField& n : form.fields) {
            // A new field replaces the stored fields of the same name, and a removal just leaves
            // them out. The stored form keeps its own flags.
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [&](const ANSIFormField& s) { return s.name == n.name; }),
                         fields.end());
            if (!(n.flags & ANSI_FIELD_REMOVE)) fields.push_back(n);
        }
        if (fields.size() > MAX_FIELDS) return ANSI_FORM_ERR_MEMORY;
        old->fields = std::move(fields);
        Order(&*old);
        Show(old);
        return 0;
    }
    if (f & ANSI_FORM_RECALL) {
        if (old == stored.end()) return ANSI_FORM_ERR_NOT_STORED;
        Show(old);
        return 0;
    }
    if (old != stored.end()) stored.erase(old);
    MakeRoom();
    stored.push_front(std::move(form));
    // A form with the store flag waits in the list for a later recall.
    if (!(f & ANSI_FORM_STORE)) Show(stored.begin());
    return 0;
}

// --- Showing ---------------------------------------------------------------------

void ANSIForms::Show(std::list<ANSIForm>::iterator it) {
    // Splicing relinks the list node without copying it, so the form keeps its address and shown
    // can point at it.
    stored.splice(stored.begin(), stored, it); // the most recently used
    ANSIForm& form = stored.front();
    if (image != nullptr) scr_freeimage(image);
    // Cleared before the new save, so a failed attempt does not leave a pointer to the freed
    // image.
    image = nullptr;
    ScreenRecord* screen = getscreen();
    if (screen == nullptr || screen->active == nullptr || scr_saveimage(&image) != WIN_OK) {
        context.LogLine("form_show", "the form cannot be shown");
        // A form that cannot be shown is also forgotten, so a later recall of it answers that it
        // is not stored.
        stored.pop_front();
        return;
    }
    savedRow = cursorrow();
    savedColumn = cursorcolumn();
    {
        ScreenLock hold(screen);
        savedAttribute = screen->active->attribute;
        savedBits1 = screen->active->textBits1;
    }
    ANSIPage* page = context.Sessions().current->currentPage;
    std::memset(page->cellFlags, 0, size_t(page->rows) * size_t(page->columns));
    // Fields are drawn cell by cell: nothing may wrap or scroll.
    settextbits1(0);
    shown = &form;
    viewOnly = (form.flags & ANSI_FORM_VIEW_ONLY) != 0;
    form.keyCode = 0;
    form.collecting = false;
    form.scanned.clear();
    form.current = -1;
    // The first input field in screen order gets the keys; current stays -1 if there is none.
    for (size_t i = 0; i < form.fields.size(); ++i)
        if (form.fields[i].Input()) {
            form.current = int(i);
            break;
        }
    DrawAll();
}

void ANSIForms::DrawAll() {
    clearwin();
    for (const ANSIFormField& f : shown->fields)
        Draw(f);
    PlaceCursor();
}

// Adds up the session's configured video bits for the field's flags, so the look of bold or
// blinking fields follows the session parameters.
uint8_t ANSIForms::Attribute(uint32_t flags) const {
    const ANSIParameters& p = context.Sessions().current->params;
    uint8_t a = 0;
    if (flags & ANSI_FIELD_BLINK) a |= p.videoBlink;
    if (flags & ANSI_FIELD_BOLD) a |= p.videoBold;
    if (flags & ANSI_FIELD_REVERSE) a |= p.videoReverse;
    if (flags & ANSI_FIELD_UNDERLINE) a |= p.videoUnderline;
    return a;
}

// Builds the field's cells as one string, then writes it row by row. A hidden field draws nothing.
void ANSIForms::Draw(const ANSIFormField& f) {
    if (f.flags & (ANSI_FIELD_HIDDEN | ANSI_FIELD_REMOVE)) return;
    const bool input = f.Input();
    const bool secret = (f.flags & ANSI_FIELD_SECRET) != 0;
    const bool second = (f.flags & ANSI_FIELD_SHOW_SECOND) != 0;
    const int size = int(f.text.size());
    std::u16string cells;
    for (int p = 0; p < f.length; ++p) {
        char16_t c;
        if (f.flags & ANSI_FIELD_RIGHT) {
            // The empty cells on the left. With length 5 and text "42", pad is 3: zero fill shows
            // 00042, and a plain input field shows ...42.
            const int pad = f.length - size;
            if (p >= pad)
                c = secret ? u'*' : f.text[size_t(p - pad)];
            else if (f.flags & ANSI_FIELD_ZERO_FILL)
                c = u'0';
            else if (!input)
                c = u' ';
            else if (second && p < int(f.second.size()))
                c = f.second[size_t(p)];
            else
                c = u'.';
        } else if (p < size) {
            c = secret ? u'*' : f.text[size_t(p)];
        } else if (second && p < int(f.second.size())) {
            c = f.second[size_t(p)];
        } else if (input) {
            c = u'.';
        } else {
            // A display field ends with its text, so the cells behind it are left as they are.
            break;
        }
        // A control character still takes one cell, which keeps the text units and the screen
        // positions in step.
        cells.push_back(Control(c) ? u' ' : c);
    }
    const ANSIPage* page = context.Sessions().current->currentPage;
    const int columns = page->columns;
    const int end = page->rows * columns;
    setattr(Attribute(f.flags));
    int at = f.row * columns + f.column;
    size_t done = 0;
    while (done < cells.size() && at < end) {
        const int column = at % columns;
        // Cuts the text at the row end. Ten cells starting at column 75 of 80 go out as five on
        // this row and five at the start of the next.
        const size_t n = std::min(cells.size() - done, size_t(columns - column));
        movecursor(column + 1, at / columns + 1);
        scr_putwchs(nullptr, cells.data() + done, int(n));
        done += n;
        at += int(n);
    }
    setattr(0);
}

// Puts the screen cursor where the current field's text cursor is, or at the top left without a
// current field.
void ANSIForms::PlaceCursor() {
    const ANSIPage* page = context.Sessions().current->currentPage;
    if (shown->current < 0) {
        movecursor(1, 1);
        return;
    }
    const ANSIFormField& f = shown->fields[size_t(shown->current)];
    int offset = f.cursor;
    // With length 5, text "42" and cursor 2 the offset is 5, which the next step pulls back to 4,
    // the last cell.
    if (f.flags & ANSI_FIELD_RIGHT) offset += f.length - int(f.text.size());
    if (offset >= f.length) offset = f.length - 1;
    if (offset < 0) offset = 0;
    const int at =
        std::min(f.row * page->columns + f.column + offset, page->rows * page->columns - 1);
    movecursor(at % page->columns + 1, at / page->columns + 1);
}

// --- Keys ------------------------------------------------------------------------

void ANSIForms::Bell() {
    ++bells;
    beep();
}

// Returns false only when no form is shown, so the caller can use the key elsewhere. Otherwise the
// key is consumed, even when it has no effect. The tests run from locks and modes to function keys
// and finally the current field, and their order matters.
bool ANSIForms::Key(int key) {
    if (shown == nullptr) return false;
    ANSIForm& form = *shown;
    const ANSIParameters& p = context.Sessions().current->params;
    // F30 always ends the form (see ANSITermKeyboard::kbd_go).
    if ((p.modeBits & ANSI_MODE_KAM) && !form.collecting && key != KEY_F30) return true;
    if (viewOnly) {
        if (key == KEY_F30) {
            form.keyCode = 30;
            End(true);
        }
        return true;
    }
    // Between the scan start and end keys everything is data, including Enter and function keys.
    // Units beyond the limit are dropped.
    if (form.collecting) {
        if (key == KEY_SCAN_END) {
            form.collecting = false;
            Scanned();
        } else if (form.scanned.size() < ANSIForm::SCAN_UNITS) {
            form.scanned.push_back(char16_t(key));
        }
        return true;
    }
    if (key == KEY_SCAN_START) {
        form.collecting = true;
        form.scanned.clear();
        return true;
    }
    if (p.printScreenKey != 0 && key == p.printScreenKey) {
        context.PrintScreen();
        return true;
    }
    switch (key) {
    case KEY_TAB:
        // The insert mode belongs to this object and not to the form, so showing another form does
        // not reset it.
        insert = !insert;
        return true;
    case KEY_FF:
        DrawAll();
        return true;
    case KEY_ENTER:
        // Code 0 makes Reply leave the key number out of the header.
        form.keyCode = 0;
        End(true);
        return true;
    default:
        break;
    }
    if (key >= KEY_F1 && key <= KEY_F30) {
        // F1 gives 1 and F30 gives 0xE01E - 0xE001 + 1 = 30.
        form.keyCode = uint16_t(key - KEY_F1 + 1);
        End(true);
        return true;
    }
    // A form without input fields has no field to take the key.
    if (form.current < 0) {
        Bell();
        return true;
    }
    const Result r = FieldKey(form.fields[size_t(form.current)], key, false);
    if (r == TRANSMIT)
        End(true);
    else if (r != STAY)
        Move(r);
    else
        PlaceCursor();
    return true;
}

// Applies one key to a field and tells the caller what follows: stay, go to another field, or
// transmit. It does not move or end anything itself, so Key and Scanned can share it. The scanned
// flag marks scanner data, which is the only text a scan-only field takes.
ANSIForms::Result ANSIForms::FieldKey(ANSIFormField& f, int key, bool scanned) {
    const int size = int(f.text.size());
    // Drawing moves the cursor; the reply reads it back from the screen.
    auto changed = [&] {
        f.modified = true;
        Draw(f);
        PlaceCursor();
    };
    auto clear = [&] {
        f.text.clear();
        f.cursor = 0;
        changed();
    };
    switch (key) {
    case KEY_DEL:
        // Scanned text cannot be corrected by typing, so one DEL empties the field for a new scan.
        if ((f.flags & ANSI_FIELD_SCAN_ONLY) && !scanned) {
            clear();
        } else if (f.cursor < size) {
            f.text.erase(size_t(f.cursor), 1);
            changed();
        } else if (size > 0) {
            // With the cursor behind the text, DEL works like a backspace.
            f.text.pop_back();
            f.cursor = size - 1;
            changed();
        }
        return STAY;
    case KEY_CLEAR:
        clear();
        return STAY;
    case KEY_LEFT:
        if (f.cursor > 0) --f.cursor;
        return STAY;
    case KEY_RIGHT:
        if (f.cursor < size) ++f.cursor;
        return STAY;
    case KEY_START:
        f.cursor = 0;
        return STAY;
    case KEY_END:
        f.cursor = size;
        return STAY;
    case KEY_UP:
        return PREVIOUS;
    case KEY_DOWN:
        return NEXT;
    case KEY_FIRST:
        return FIRST;
    case KEY_LAST:
        return LAST;
    default:
        break;
    }
    // Remaining special keys and controls are ignored silently instead of being entered as text.
    if (key < 0 || key > 0xFFFF || (key >= KEY_SPECIAL_FIRST && key <= KEY_SPECIAL_LAST) ||
        Control(char32_t(key)))
        return STAY;
    if ((f.flags & ANSI_FIELD_SCAN_ONLY) && !scanned) {
        Bell();
        return STAY;
    }
    if ((f.flags & ANSI_FIELD_DIGITS) && !(key >= '0' && key <= '9')) return STAY;
    const char16_t c = char16_t(key);
    int position;
    if (f.flags & ANSI_FIELD_RIGHT) {
        if (size >= f.length) {
            Bell();
            return STAY;
        }
        // A right-aligned field takes new characters at its end, wherever the cursor was.
        f.text.push_back(c);
        f.cursor = size + 1;
        position = f.length - 1;
        if (size + 1 < f.length) position = -1; // the last position is not reached yet
    } else if (insert || f.cursor >= size) {
        if (size >= f.length) {
            Bell();
            return STAY;
        }
        f.text.insert(size_t(f.cursor), 1, c);
        position = f.cursor++;
    } else {
        f.text[size_t(f.cursor)] = c;
        position = f.cursor++;
    }
    changed();
    // Filling the last cell can finish the field without another key, and transmitting wins over
    // advancing. With length 3, the third character lands at position 2 and triggers this.
    if (position == f.length - 1) {
        if (f.flags & ANSI_FIELD_TRANSMIT) return TRANSMIT;
        if (f.flags & ANSI_FIELD_ADVANCE) return NEXT;
    }
    return STAY;
}

// Steps among the input fields only, wrapping at both ends. With three of them, PREVIOUS from the
// first gives (0 + 3 - 1) % 3 = 2, the last.
void ANSIForms::Move(Result r) {
    ANSIForm& form = *shown;
    std::vector<int> inputs;
    int at = 0;
    for (size_t i = 0; i < form.fields.size(); ++i)
        if (form.fields[i].Input()) {
            if (int(i) == form.current) at = int(inputs.size());
            inputs.push_back(int(i));
        }
    if (inputs.empty()) return;
    const int n = int(inputs.size());
    switch (r) {
    case PREVIOUS:
        at = (at + n - 1) % n;
        break;
    case NEXT:
        at = (at + 1) % n;
        break;
    case FIRST:
        at = 0;
        break;
    case LAST:
        at = n - 1;
        break;
    default:
        break;
    }
    form.current = inputs[size_t(at)];
    ANSIFormField& f = form.fields[size_t(form.current)];
    f.cursor = (f.flags & ANSI_FIELD_RIGHT) ? int(f.text.size()) : 0;
    PlaceCursor();
}

void ANSIForms::Scanned() {
    ANSIForm& form = *shown;
    // The data is taken out of the form first, so the loop does not depend on the form's buffer.
    const std::u16string data = std::move(form.scanned);
    form.scanned.clear();
    for (char16_t c : data) {
        if (Control(c)) continue;
        if (form.current < 0) break;
        const Result r = FieldKey(form.fields[size_t(form.current)], c, true);
        if (r == TRANSMIT) {
            End(true);
            // End has cleared shown, which PlaceCursor would dereference, so the rest of the scan
            // is dropped here.
            return;
        }
        if (r != STAY) Move(r);
    }
    PlaceCursor();
    Bell();
}

// --- Ending and the reply ------------------------------------------------------

void ANSIForms::End(bool reply) {
    if (shown == nullptr) return;
    if (reply) Reply();
    shown->current = -1;
    shown = nullptr;
    viewOnly = false;
    if (image != nullptr) {
        scr_restoreimage(image);
        scr_freeimage(image);
        image = nullptr;
    }
    settextbits1(savedBits1);
    setattr(savedAttribute);
    movecursor(savedColumn, savedRow);
    // Called last, when shown is already null and the screen is back.
    if (onEnd) onEnd();
}

// Builds the reply text: name, cursor row and column from 0, then the modified and always-sent
// fields. A form F with the cursor on screen row 5, column 7 and a current field N holding "AB"
// gives F:4:6::{N:AB:2}. The traced copy has the same length, unit for unit.
std::u16string ANSIForms::Body(std::u16string* traced) const {
    const ANSIForm& form = *shown;
    std::u16string body = form.name;
    body.push_back(':');
    AppendNumber(&body, cursorrow() - 1);
    body.push_back(':');
    AppendNumber(&body, cursorcolumn() - 1);
    *traced = body;
    bool first = true;
    for (size_t i = 0; i < form.fields.size(); ++i) {
        const ANSIFormField& f = form.fields[i];
        if (!f.modified && !(f.flags & ANSI_FIELD_ALWAYS)) continue;
        std::u16string part;
        // The first field is preceded by two colons, later ones by one.
        if (first) part.push_back(':');
        first = false;
        part.append(u":{");
        part.append(f.name);
        std::u16string text;
        if (!f.text.empty()) {
            text.push_back(':');
            AppendEscaped(&text, f.text);
        }
        std::u16string tail;
        if (int(i) == form.current) {
            // Keeps the text's place when it is empty, so the cursor is not taken for text:
            // {N::0}.
            if (f.text.empty()) tail.push_back(':');
            tail.push_back(':');
            AppendNumber(&tail, f.cursor);
        }
        tail.push_back('}');
        body += part + text + tail;
        // A secret field's text never reaches a trace: the same number of
        // units, all '*'.
        if (f.flags & ANSI_FIELD_SECRET)
            for (size_t k = 1; k < text.size(); ++k)
                text[k] = u'*';
        *traced += part + text + tail;
    }
    return body;
}

// Sends a header with the body's length and, for a function key, its number, then the body in
// pieces. A body of 15 units ended by F1 is announced as >15;1f, and by Enter as >15f.
void ANSIForms::Reply() {
    ANSIForm& form = *shown;
    std::u16string traced;
    const std::u16string body = Body(&traced);
    char header[40];
    if (form.keyCode >= 1)
        std::snprintf(header, sizeof header, "\x9B>%zu;%uf", body.size(), unsigned(form.keyCode));
    else
        std::snprintf(header, sizeof header, "\x9B>%zuf", body.size());
    // The header's CSI leaves as the byte itself: a 7-bit host set could
    // not carry it. The body is ASCII (everything else is escaped).
    context.HostPuts(header);
    for (size_t at = 0; at < body.size(); at += kReplyPiece) {
        const std::u16string piece = body.substr(at, kReplyPiece);
        // Cutting both strings at the same offsets works because they are equally long.
        const std::u16string shownPiece = traced.substr(at, kReplyPiece);
        context.HostPutwsTraced(piece.c_str(), shownPiece.c_str());
    }
    // Entries are wiped once sent, so a recalled form starts with empty input fields. Display
    // fields keep their text.
    for (ANSIFormField& f : form.fields) {
        f.modified = false;
        if (f.Input()) {
            f.text.clear();
            f.cursor = 0;
        }
    }
}

// Length 0 marks an error, because a normal body holds at least its colons and the cursor
// position.
void ANSIForms::Error(int code) {
    char reply[24];
    std::snprintf(reply, sizeof reply, "\x9B>0;%df", code);
    context.HostPuts(reply);
}

// --- The session's side ----------------------------------------------------------

void ANSITerm::form_define(uint32_t n) {
    if (forms == nullptr) return;
    forms->Define(n, [this] { return get_cfh(); });
    // Host data stays queued while the operator fills the form.
    while (forms->Shown()) {
        // The mutex is released at every level before waiting; holding it would shut out any
        // thread that needs it to work on the form. The same number of levels is taken again
        // afterwards.
        const uint32_t levels = mutex->UnlockAll();
        const oslStatus st = formSemaphore->Wait();
        HostCheckStop();
        mutex->RelockAll(levels);
        if (st != OSL_OK) {
            Log("form_define", "%s", "Failed to wait on semaphore");
            KillAllThreads();
        }
        // A view-only form still up after a wake-up is taken down without a reply. A form with
        // input stays, and the loop waits again.
        if (forms->Shown() && forms->ViewOnly()) forms->End(false);
    }
}

// False means that no form took the key.
bool ANSITerm::form_key(int key) {
    return forms != nullptr && forms->Key(key);
}

void ANSITerm::form_end() {
    // Has no effect when no form is shown, since End checks that itself.
    if (forms != nullptr) forms->End(true);
}

void ANSITerm::form_error(int code) {
    if (forms != nullptr) forms->Error(code);
}
