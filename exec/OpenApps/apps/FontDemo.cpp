/*
 * Shows which scripts a font covers by drawing sample text in it. Main owns the screen and the key
 * loop, and turns taps into the digit keys that Page::Key understands; Page keeps the current font
 * and the fill mode. ScriptOf ties fonts to scripts: it names the font on the status line, picks
 * the text for filling and finds the font that a script's digit asks for. The same script number,
 * 0 to 5, indexes names, test characters and samples.
 */
#include "OpenApps/apps/FontDemo.h"

#include "text/font.h"
#include "win/input.h"
#include "win/keycodes.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kEscape = 27;

// n ideographs or syllables spread evenly from first to last.
std::u16string Spread(char16_t first, char16_t last, int n) {
    // Both ends are included, so n must be at least 2. From U+AC00 to U+ACAC with n = 56 the
    // second character is 172 * 1 / 55 = 3 further on, U+AC03, and the last is U+ACAC itself.
    std::u16string text;
    for (int i = 0; i < n; ++i)
        text += char16_t(first + (last - first) * i / (n - 1));
    return text;
}

struct Script {
    const char* name;
    char16_t test; // 0: none
};

// The order matters twice: script n has digit key n + 3 and row n + 8, and ScriptOf prefers the
// higher row when a font holds several test characters.
const Script kScripts[FontDemo::SCRIPTS] = {
    {"General", 0},          {"Traditional Chinese", u'\u4F1D'}, {"Simplified Chinese", u'\u6570'},
    {"Korean", u'\uAC00'},   {"Thai", u'\u0E02'},                {"Arabic", u'\u0622'},
};

const std::u16string& SampleText(int script) {
    // Built on the first call and then shared by reference. The index is not checked, and Fill
    // relies on there being no empty sample.
    static const std::u16string samples[FontDemo::SCRIPTS] = {
        u"0123456789AaBbZz!?&@\u00C0\u00C9\u00CE\u00D5\u00DC\u00E7\u00F1\u00DF"
        u"\u03B1\u03B2\u03B3\u03A9\u0410\u0411\u0412\u0416\u042F\u05D0\u05D1\u05D2\u05D3\u05D4",
        Spread(u'\u4E0F', u'\u7370', 47),
        Spread(u'\u4E13', u'\u6570', 39),
        Spread(u'\uAC00', u'\uACAC', 56),
        // consonants, a vowel sign, tone-like marks, leading vowels, digits
        std::u16string(u"\u0E01\u0E02\u0E03\u0E04\u0E05\u0E06\u0E07\u0E08\u0E09\u0E0A\u0E0B\u0E0C"
                       u"\u0E0D\u0E0E\u0E0F\u0E10\u0E11\u0E12\u0E13\u0E14\u0E15\u0E16\u0E17\u0E18"
                       u"\u0E19\u0E1A\u0E1B\u0E1C\u0E1D\u0E1E\u0E1F\u0E20\u0E21\u0E22\u0E23\u0E31"
                       u"\u0E34\u0E35\u0E36\u0E37\u0E40\u0E41\u0E42\u0E43\u0E44\u0E50\u0E59"),
        u"\u0639\u0636\u0641\u0636 ",
    };
    return samples[script];
}

void PutText(const std::u16string& text) {
    scr_putwchs(nullptr, text.data(), int(text.size()));
}

} // namespace

int FontDemo::ScriptOf(const FontRecord* font) {
    if (font == nullptr) return 0;
    // Counts down so that the highest match wins: a font with both the Korean and a Chinese test
    // character is reported as Korean. Row 0 has no test character and is the fallback.
    for (int script = SCRIPTS - 1; script >= 1; --script)
        if (font_HasGlyph(font, kScripts[script].test)) return script;
    return 0;
}

const char* FontDemo::ScriptName(int script) {
    return kScripts[script].name;
}

std::u16string FontDemo::Samples(int script) {
    return SampleText(script);
}

int FontDemo::TapKey(int row) {
    if (row == 5 || row == 6) return '1' + (row - 5);
    // Follows the rows used by Draw: row 10 gives '3' + 2 = '5', the key of Simplified Chinese.
    if (row >= 8 && row <= 13) return '3' + (row - 8);
    return 0;
}

FontDemo::Page::Page() {
    // font stays null unless the call sets it, hence the null tests in ShowFont and Key.
    font_GetStandard(0, &font);
}

void FontDemo::Page::Draw() {
    // Row 5 is left blank here; ShowFont writes it before the next key is awaited.
    clearwin();
    const std::u16string rule(19, u'\u2500');
    movecursor(10, 1);
    PutText(u"\u250C" + rule + u"\u2510");
    movecursor(10, 2);
    PutText(u"\u2502 F O N T   D E M O \u2502");
    movecursor(10, 3);
    PutText(u"\u2514" + rule + u"\u2518");
    putxystr(1, 6, "[2]  Toggle fill-screen mode");
    for (int script = 0; script < SCRIPTS; ++script) {
        char label[48];
        std::snprintf(label, sizeof label, "[%d] %s: ", script + 3, ScriptName(script));
        putxystr(1, 8 + script, label);
        PutText(SampleText(script));
    }
    putstr("\r\n\nUse digit keys (not View mode) to change fonts.");
}

void FontDemo::Page::ShowFont() {
    char line[96];
    std::snprintf(line, sizeof line, "[1]  Current Font: %2d pixels wide by %2d pixels high (%s)",
                  font != nullptr ? font->CellWidth() : 0, font != nullptr ? font->CellHeight() : 0,
                  ScriptName(ScriptOf(font)));
    putxystr(1, 5, line);
    // Removes the tail of a longer earlier line, as when "Traditional Chinese" gives way to
    // "Thai".
    clreol();
    movecursor(1, 7);
}

void FontDemo::Page::Select(const FontRecord* next) {
    if (next == nullptr) return;
    font = next;
    // Keeps the screen's font in step with the member that ShowFont and Fill go by.
    setfont(font_GetNumber(font));
}

void FontDemo::Page::Fill() {
    const std::u16string& samples = SampleText(ScriptOf(font));
    movecursor(1, 8);
    // Bounded: wide characters near the end of a row wrap it early.
    for (int written = 0; written < 4 * COLUMNS * ROWS;) {
        for (char16_t c : samples) {
            scr_putwch(nullptr, c);
            ++written;
            // Stops in the last two columns of the bottom row, before the text runs past the
            // screen's end.
            if (cursorrow() >= ROWS && cursorcolumn() > COLUMNS - 2) return;
        }
    }
}

void FontDemo::Page::Key(int key) {
    if (key == '1') {
        const FontRecord* next = nullptr;
        // OSL_NOT_FOUND is let through as well; Select ignores a null font.
        if (font != nullptr && font_Next(font, &next) <= OSL_NOT_FOUND) Select(next);
    } else if (key == '2' || (key == kEscape && fill)) {
        // '2' toggles, while Escape can only switch filling off.
        fill = !fill && key == '2';
        if (fill) Fill();
        else Draw();
    } else if (key >= '3' && key <= '8' && !fill && font != nullptr) {
        int wanted = key - '3';
        const FontRecord* at = font;
        for (;;) {
            const FontRecord* next = nullptr;
            // The walk starts after the current font and ends at a failure or on coming round to
            // it again, so a script without another font changes nothing. Pressing the same digit
            // again moves on to the next font of that script.
            if (font_Next(at, &next) != OSL_OK || next == nullptr || next == font) break;
            at = next;
            if (ScriptOf(at) == wanted) {
                Select(at);
                break;
            }
        }
    }
}

FontDemo::FontDemo(oslStatus* status, const char* name)
    : AppThread("FontDemo"), title(name ? name : "") {
    if (status != nullptr) *status = OSL_OK;
}

FontDemo::~FontDemo() {
    if (control != nullptr && control->IsRunning()) End();
}

oslStatus FontDemo::Wake() {
    return WakeWithKey(kEscape);
}

int FontDemo::Main() {
    if (makescreen(COLUMNS, ROWS, "Font", "") != 0) {
        scr_ViewNoScreen("Font", "", title.c_str());
        SetReady(nullptr);
        return 1;
    }
    scr_ViewAdd(title.c_str(), 0, nullptr);
    Page page;
    page.Draw();
    SetReady(getscreen());
    while (!stop) {
        page.ShowFont();
        int key = getinput();
        // Comes before Key so that the Escape from Wake does not act as a key press.
        if (stop) break;
        if (key == KEY_TAP_CELL) {
            int32_t column = 0, row = 0;
            lasteventparams(&column, &row);
            // A row without a meaning gives 0, which Key ignores.
            key = TapKey(row);
        }
        page.Key(key);
    }
    ClearReady();
    scr_ViewRemove();
    scr_Destroy();
    return 0;
}
