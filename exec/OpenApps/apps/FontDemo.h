// Application type 5: the font demonstration. The operator steps through
// the fonts of the resource data file on the 132 x 60 screen "Font" and
// sees sample text of each script they cover.
#pragma once

#include "OpenApps/apps/AppThread.h"

#include <string>

struct FontRecord;

class FontDemo : public AppThread {
public:
    enum { COLUMNS = 132, ROWS = 60, SCRIPTS = 6 };

    FontDemo(oslStatus* status, const char* title);
    ~FontDemo() override;

    int Main() override;

    // The page on the calling task's screen.
    class Page {
    public:
        Page();
        void Draw();
        // The line of the current font (row 5); the cursor to row 7.
        void ShowFont();
        // A key, or a tap already turned into its key.
        void Key(int key);
        const FontRecord* Font() const { return font; }
        bool FillMode() const { return fill; }

    private:
        void Select(const FontRecord* next);
        void Fill();
        const FontRecord* font = nullptr;
        bool fill = false;
    };

    // The script row of a font: the highest of 1-5 whose test character
    // it holds, else 0 ("General").
    static int ScriptOf(const FontRecord* font);
    static const char* ScriptName(int script);
    static std::u16string Samples(int script);
    // The key a tap on a row stands for, or 0.
    static int TapKey(int row);

private:
    // Escape into its own queue.
    oslStatus Wake() override;

    std::string title;
};
