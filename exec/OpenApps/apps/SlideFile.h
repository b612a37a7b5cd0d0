// Slide files "ShowDemoX.txt" of the screen demonstration: plain text,
// read line by line. A line "SCREEN_BEGIN <title>" starts a slide, the line
// "SCREEN_END" ends it, lines in between are its text; lines beginning with
// ';' are comments. At most 69 characters of a line count.
#pragma once

#include <string>
#include <vector>

struct Slide {
    enum { MAX_LINES = 30 };
    std::string title;
    std::vector<std::string> lines;

    // The window's outer size: the border around the text, and room for
    // the title.
    int Width() const;
    int Height() const { return int(lines.size()) + 2; }
};

enum { SLIDE_MAX = 20, SLIDE_LINE_MAX = 69 };

// The complete slides of the file, at most 20 (a slide without its end line
// is left out). False when the file cannot be opened.
bool slide_ReadFile(const std::string& path, std::vector<Slide>* slides);
