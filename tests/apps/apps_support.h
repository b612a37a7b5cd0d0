// What the built-in programs' tests share: the generated resource data
// file's sets and fonts, and the text of a screen's cells.
#pragma once

#include "osl/oslMessages.h"
#include "text/font.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "text/uniTable.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline void LoadResourceData() {
    res_UseFile(ORVALIS_QILDATA);
    ASSERT_EQ(ini_chs(), OSL_OK);
    ASSERT_EQ(font_Init(), OSL_OK);
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
}

// n cells of the calling task's active window from (column, row), as UCS-2
// (empty cells read as 0).
inline std::u16string CellsAt(int column, int row, int n) {
    std::u16string text(size_t(n) * 2 + 2, u'\0');
    CsBuffer buffer{CS_ID_UCS2, uint16_t(text.size() * 2), 0, reinterpret_cast<uint8_t*>(text.data())};
    if (getxychs(column, row, n, &buffer) != 0) return u"<unreadable>";
    text.resize(buffer.length / 2);
    return text;
}

// The same as 8-bit text, every cell below 0x100 (others as '?').
inline std::string TextAt(int column, int row, int n) {
    std::string text;
    for (char16_t c : CellsAt(column, row, n))
        text += c == 0 ? ' ' : c < 0x100 ? char(c) : '?';
    return text;
}

// The keys the keyboard manager delivers, as a receiver registered with it.
class KeyRecorder : public KeyMsg::Receiver {
public:
    oslStatus Receive(KeyMsg* m) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            keys.push_back(m->GetKey());
        }
        delete m;
        return OSL_OK;
    }
    oslStatus Handle(KeyMsg* m) override {
        delete m;
        return OSL_OK;
    }
    std::vector<uint16_t> Keys() {
        std::lock_guard<std::mutex> hold(lock);
        return keys;
    }
    // The keys as 8-bit text.
    std::string Text() {
        std::string text;
        for (uint16_t key : Keys())
            text += char(key);
        return text;
    }

private:
    std::mutex lock;
    std::vector<uint16_t> keys;
};

// Polls for up to ten seconds.
template <class F> bool WaitFor(F done) {
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}
