// The screen demonstration's slide files: any bytes as "ShowDemoA.txt",
// read into slides that are made as windows on a screen of 80 x 40 cells
// and each shown, at the cursor and at random places.
#include "OpenApps/apps/SlideFile.h"
#include "OpenApps/apps/SlideShow.h"
#include "fuzz_support.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/screen.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::QuietLog();
        res_UseFile(ORVALIS_QILDATA);
        return ini_chs() == OSL_OK && scr_InitLibrary() == OSL_OK &&
               makescreen(80, 40, "Show", "") == 0;
    }();
    if (!ready) abort();
    fuzz::WriteFile(fuzz::PathOf("ShowDemoA.txt"), data, size);

    std::vector<Slide> read;
    if (!slide_ReadFile(fuzz::PathOf("ShowDemoA.txt"), &read)) abort();
    if (read.size() > SLIDE_MAX) abort();
    for (const Slide& slide : read) {
        if (slide.lines.size() > Slide::MAX_LINES || slide.title.size() > SLIDE_LINE_MAX) abort();
        for (const std::string& line : slide.lines)
            if (line.size() > SLIDE_LINE_MAX || line.find('\n') != std::string::npos) abort();
        if (slide.Width() > SlideShow::SCREEN_COLUMNS || slide.Height() > SlideShow::SCREEN_ROWS)
            abort();
    }

    // One show for every run, as the program keeps one: a file's slides
    // replace the windows of the last file's.
    static unsigned seed;
    static SlideShow show(fuzz::Folder(),
                          [] { return int((seed = seed * 1103515245u + 12345u) >> 8); });
    seed = size ? data[0] : 0;
    show.SetUsableSize(80, 38);
    const int before = show.Count();
    show.ReadFile('A');
    if (show.Count() != (read.empty() ? before : int(read.size()))) abort();
    for (int i = 0; i < show.Count(); ++i) {
        show.Show(i, true);
        show.Show(i, false);
    }
    if (!show.RandomPlacement()) show.Key('r'); // random places from now on
    for (int i = 0; i < show.Count(); ++i)
        show.Show(i, false);
    return 0;
}
