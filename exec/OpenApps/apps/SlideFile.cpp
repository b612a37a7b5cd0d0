/*
 * Turns a text file into slides with a two-state reader. slide_ReadFile skips lines until a title
 * line, then collects text until the end line, which alone adds the slide to the result. ReadLine
 * bounds each line, so no slide read here becomes wider than 71 cells.
 */
#include "OpenApps/apps/SlideFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int Slide::Width() const {
    size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    // A title of 10 and a longest line of 12 characters give the larger of 16 and 14, so 16
    // columns.
    return int(std::max(title.size() + 6, longest + 2));
}

namespace {

const char kBegin[] = "SCREEN_BEGIN ";
const char kEnd[] = "SCREEN_END";

// The next line of at most 69 characters without its line end; the rest of
// a longer line is skipped. False at the end of the file.
bool ReadLine(std::FILE* file, std::string* line) {
    line->clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line->size() < SLIDE_LINE_MAX) *line += char(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // An empty line returns true as well, since its line end was read.
    return any;
}

} // namespace

bool slide_ReadFile(const std::string& path, std::vector<Slide>* slides) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    slides->clear();
    Slide slide;
    bool inside = false;
    std::string line;
    while (slides->size() < SLIDE_MAX && ReadLine(file, &line)) {
        if (!line.empty() && line[0] == ';') continue;
        if (!inside) {
            if (line.compare(0, std::strlen(kBegin), kBegin) == 0) {
                slide = Slide();
                slide.title = line.substr(std::strlen(kBegin));
                inside = true;
            }
        } else if (line == kEnd) {
            slides->push_back(slide);
            inside = false;
        } else if (slide.lines.size() < Slide::MAX_LINES) {
            // Further lines are dropped, but the end line still completes the slide.
            slide.lines.push_back(line);
        }
    }
    std::fclose(file);
    return true;
}
