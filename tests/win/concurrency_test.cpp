// Several tasks write to their own screens (text, scrolling, windows made
// and destroyed, screens re-made and destroyed) while another thread reads
// them the way the view redraw does: under each screen's lock. Run under
// the sanitizers, a read of a line that is being freed or moved shows.
#include "win/scrRegistry.h"
#include "win/scrStamp.h"
#include "win_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWriters = 4;

// Reads made so far: each writer keeps its first screen until the reader
// has read one, so that a loaded machine cannot run every writer to the
// end before the reader's first look.
std::atomic<int> readsSeen{0};

void Writer(int index, std::atomic<int>* finished) {
    char id[5];
    snprintf(id, sizeof id, "Wr%02d", index);
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(makescreen(40, 10, id, ""), 0);
        ASSERT_EQ(selectcharset(10), 0);
        for (int i = 0; i < 200; ++i) {
            char16_t text[24];
            int n = 0;
            for (; n < 20; ++n)
                text[n] = char16_t(n % 7 == 3 ? 0x4E00 + i : 'a' + (i + n) % 26);
            text[n++] = u'\r';
            text[n++] = u'\n';
            scr_putwchs(nullptr, text, n);
            if (i % 10 == 0) {
                uint32_t popup = createpopup(12, 5, 0, "pop");
                showwindowat(popup, 3, 2);
                scr_putwchs(nullptr, text, 8);
                destroywindow(popup);
            }
            if (i % 25 == 0) scr_movetext(1, 2, 40, 9, 1, 1);
            if (i % 40 == 0) clearwin();
            if (i == 75) {
                ASSERT_EQ(makescreen(30, 8, id, ""), 0); // re-made in place
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (round == 0 && readsSeen.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        scr_Destroy();
    }
    ++*finished;
}

// Everything a redraw reads, checked for consistency.
void ReadScreen(ScreenRecord* s, uint64_t* checksum) {
    ASSERT_GE(s->refreshInhibit, 0);
    for (int r = 0; r < s->rows; ++r)
        *checksum += s->rowStamps[r];
    for (WindowRecord* w = s->visibleBottom; w != nullptr; w = w->previous) {
        ASSERT_EQ(w->screen, s);
        for (int r = 0; r < w->innerRows; ++r) {
            const TextLine* line = &w->lines[r];
            ASSERT_EQ(line->length, uint32_t(w->innerColumns));
            ASSERT_LE(line->used, line->length);
            for (uint32_t c = 0; c < line->length; ++c) {
                if (c >= line->used) {
                    ASSERT_EQ(line->text[c], 0);
                }
                *checksum += line->text[c] + line->attributes[c];
            }
            *checksum += line->stamp;
        }
    }
}

TEST(Concurrency, WritersAndAReaderUnderTheScreenLocks) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back(Writer, i, &finished);

    uint64_t checksum = 0;
    int reads = 0;
    while (finished.load() < kWriters) {
        for (int i = 0; i < kWriters; ++i) {
            char id[5];
            snprintf(id, sizeof id, "Wr%02d", i);
            ScreenRecord* s = nullptr;
            if (scrreg_FindLocked(id, &s) != OSL_OK) continue;
            ReadScreen(s, &checksum);
            s->lastRefresh = scr_NextStamp(); // the redraw's own field
            scr_Unlock(s);
            ++reads;
            readsSeen.store(reads);
        }
        std::this_thread::yield();
    }
    for (auto& t : writers)
        t.join();
    EXPECT_GT(reads, 0);
    EXPECT_GT(checksum, 0u);
    ScreenRecord* s = nullptr;
    EXPECT_EQ(scrreg_Find("Wr00", &s), OSL_NOT_FOUND);
}

// A task that re-makes its screen under another id while other threads find
// screens through the registry (which locks the screen it returns): the
// rename must not wait for the registry while the screen's lock is held.
TEST(Concurrency, RenamingAScreenWhileItIsFound) {
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    constexpr int kRounds = 3000;
    std::atomic<bool> done{false};
    std::thread owner([&done] {
        for (int i = 0; i < kRounds; ++i)
            ASSERT_EQ(makescreen(8, 2, i % 2 ? "RnmA" : "RnmB", ""), 0);
        scr_Destroy();
        done = true;
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> finders;
    for (int f = 0; f < 2; ++f)
        finders.emplace_back([&stop, f] {
            while (!stop.load()) {
                ScreenRecord* s = nullptr;
                if (scrreg_FindLocked(f ? "RnmA" : "RnmB", &s) == OSL_OK) scr_Unlock(s);
            }
        });
    // A lock-order inversion leaves every thread waiting: end the test
    // then rather than hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            fprintf(stderr, "renaming and finding screens deadlocked\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    owner.join();
    for (auto& t : finders)
        t.join();
}

} // namespace
