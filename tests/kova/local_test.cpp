// The local menu and the host-loaded procedures, run by the interpreter's
// host loop on the real terminal (without threads): each time the host
// thread would wait for input, the script either delivers host data or
// plays the keyboard thread's part by pressing a key.
#include "host_harness.h"

#include "OpenApps/kova/KovaTerminal.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "win/screen.h"
#include "win/textOutput.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using kovatest::Harness;

namespace {

constexpr int CR = 0x0D, CTRL_L = 0x0C, CTRL_H = 0x08;
constexpr int F0 = 0xE000, F1 = 0xE001, F2 = 0xE002, F3 = 0xE003, F4 = 0xE004, F5 = 0xE005,
              F6 = 0xE006, F9 = 0xE009;

// One wait of the host thread: host data, or something the operator does.
struct Step {
    std::string host;
    std::function<void()> act;
};

class ScriptSide : public kovatest::HarnessSide {
public:
    bool TakeRadioEvent(char* kind, uint8_t** data, uint32_t* length) override {
        if (steps.empty()) throw kovatest::OutOfInput{};
        Step step = steps.front();
        steps.pop_front();
        if (step.act) {
            step.act();
            return false; // the keyboard thread's wake-up
        }
        *kind = 'H';
        *length = uint32_t(step.host.size());
        *data = static_cast<uint8_t*>(std::malloc(step.host.size() + 1));
        std::memcpy(*data, step.host.data(), step.host.size());
        return true;
    }
    std::deque<Step> steps;
};

// Procedure '1': a title, an entry field that sends with Enter, the cursor
// there and the keyboard unlocked. F1 runs it as "Orders".
const std::string kOrders = "P1f0003ONEi110705o1BL116Orders";
// Host selection: the same with another title.
const std::string kSelect = "P/f0004HOSTi110305o1B";

class Local : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(scr_InitLibrary(), OSL_OK);
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        h.s->params.termNo = 1;
        ASSERT_TRUE(kova_CheckParams(h.s->params, &h.s->geometry));
        h.s->features = uint16_t(h.s->params.runFlags | KOVA_RUN_STARTED);
        h.s->side = &side;
        h.s->screen = &term;
        ASSERT_EQ(makescreen(80, 25, "kloc", ""), 0);
        screen = getscreen();
        term.ResetPages(*h.s);
    }
    void TearDown() override {
        term.Release(*h.s);
        kova_FreeHost(*h.s);
        EXPECT_EQ(h.s->bytesHeld, 0u);
        scr_Destroy();
        setscreen(nullptr);
    }
    Step Host(const std::string& bytes) { return Step{bytes, nullptr}; }
    // A key; the packet it sends is acknowledged at once.
    Step Key(int key) {
        return Step{"", [this, key] {
                        term.Key(*h.s, key);
                        if (term.Queued() > 0) term.Acknowledge(*h.s);
                    }};
    }
    Step Do(std::function<void()> f) { return Step{"", std::move(f)}; }
    // Runs the host loop over the steps; the fatal text or "".
    std::string Play(const std::vector<Step>& steps) {
        for (const Step& st : steps)
            side.steps.push_back(st);
        try {
            hostmain(*h.s);
        } catch (const kovatest::Fatal& f) {
            return f.text;
        } catch (const kovatest::OutOfInput&) {
        }
        return "";
    }
    std::string Sent() {
        std::string all;
        for (auto& p : side.sent)
            all += p + "|";
        side.sent.clear();
        return all;
    }
    int Alerts() {
        int n = 0;
        for (int sound : side.sounds)
            n += sound == 1;
        side.sounds.clear();
        return n;
    }
    std::string Row(int row) { return kovatest::ScreenRow(row); }
    std::string Text(const KovaPage* page, int i) {
        const KovaField& f = page->fields[size_t(i)];
        return f.text ? std::string(f.text->begin(), f.text->end()) : "<none>";
    }

    Harness h;
    ScriptSide side;
    KovaTerminal term;
    ScreenRecord* screen = nullptr;
};

TEST_F(Local, TheMenuShowsItsRowsAndGivesThePageBack) {
    std::vector<std::string> menu;
    ASSERT_EQ(Play({Host(kOrders + "L248Shipping" + "f0554HOME"), Key(CTRL_L), Do([&] {
                        for (int r = 1; r <= 11; ++r)
                            menu.push_back(Row(r));
                        EXPECT_TRUE(term.InLocalProcessing());
                    }),
                    Key(F0)}),
              "");
    EXPECT_EQ(menu, (std::vector<std::string>{"     LOCAL MENU", "F1 - Orders", "F2 -", "F3 -",
                                              "F4 - Shipping", "F5 -", "F6 -", "F7 -", "F8 -",
                                              "F9 - Select Host", ""}));
    EXPECT_FALSE(term.InLocalProcessing());
    EXPECT_EQ(h.s->localRequest, 0);
    EXPECT_EQ(Text(term.Page(0), 0), "HOME");
    EXPECT_EQ(term.Shown(), term.Page(0));
    EXPECT_EQ(Row(6), "     HOME"); // the page is shown again
    EXPECT_EQ(Sent(), "");           // the menu's own keys send nothing
}

// The paths through the menu and the procedures: keys pressed one at each
// wait, and what reached the host.
TEST_F(Local, ProcedurePaths) {
    struct Case {
        const char* what;
        std::string procedures;
        std::vector<int> keys;
        std::string sent;
        int alerts;
    } cases[] = {
        {"a bound procedure runs; Enter is sent as F0 with 'L', the letter and 'B'",
         kOrders, {CTRL_L, F1, 'A', 'B', CR, F2, F0}, "L1F01=12ABB|", 0},
        {"F0 runs the same procedure again", kOrders,
         {CTRL_L, F1, 'X', CR, 'Y', CR, F2, F0}, "L1F01=11XB|L1F01=11YB|", 0},
        {"a key packet without fields only locks", kOrders, {CTRL_L, F1, F5, F0}, "", 0},
        {"unbound keys and F9 without host selection alert and show the menu again", kOrders,
         {CTRL_L, F3, F9, F0}, "", 2},
        {"a key above F9 ends the menu", kOrders, {CTRL_L, 0xE00A}, "", 0},
        {"F9 runs host selection, whose keys are sent even without fields", kOrders + kSelect,
         {CTRL_L, F9, F6, F0}, "L/F61B|", 0},
        {"Ctrl-H runs host selection and ends", kSelect, {CTRL_H, 'Q', CR}, "L/F01=11QB|", 0},
        {"Ctrl-H without host selection alerts and ends", kOrders, {CTRL_H}, "", 1},
        {"'L' with '/' unbinds the key", kOrders + "L/10", {CTRL_L, F1, F0}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kova_FreeHost(*h.s);
        term.Release(*h.s);
        kova_InitHost(*h.s);
        term.ResetPages(*h.s);
        std::vector<Step> steps{Host(c.procedures)};
        for (int k : c.keys)
            steps.push_back(Key(k));
        ASSERT_EQ(Play(steps), "");
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Alerts(), c.alerts);
        EXPECT_FALSE(term.InLocalProcessing());
        EXPECT_EQ(h.s->lockState, 1); // as before local processing
    }
    // The unbound procedure stays.
    EXPECT_EQ(term.LocalLetter(1), 0);
    EXPECT_NE(h.s->procedures['1' - '/'].head, nullptr);
}

TEST_F(Local, HostInputDuringLocalProcessing) {
    ASSERT_EQ(Play({Host(kOrders), Key(CTRL_L),
                    // '!' and 'l' run at receipt; the field waits for the end
                    Host("!lf0555LATER"), Do([&] {
                        EXPECT_EQ(Text(term.Page(0), 0), "<none>");
                        EXPECT_EQ(h.s->lockState, 0); // the menu's
                    }),
                    Key(F0)}),
              "");
    EXPECT_EQ(Sent().substr(0, 1), "!");
    EXPECT_EQ(Text(term.Page(0), 0), "LATER");
    EXPECT_EQ(Row(6), "     LATER");
    EXPECT_EQ(h.s->lockState, 2); // the block start locked what came back
}

// The first host data erases the host's page, not the menu.
TEST_F(Local, TheFirstHostDataLeavesTheMenu) {
    ASSERT_EQ(Play({Key(CTRL_L), Host("f0554HOME"), Do([&] { EXPECT_EQ(Row(1), "     LOCAL MENU"); }),
                    Key(F0)}),
              "");
    EXPECT_EQ(Row(6), "     HOME");
}

TEST_F(Local, ProceduresRunInOrderWithX) {
    struct Case {
        std::string commands;
        const char* fatal;
        std::string field0; // text of field 0 of page 0 afterwards
    } cases[] = {
        {"P1f0003ONEBX1", "", "ONE"},
        {"P1f0003ONEBX1X1u03TWO", "", "TWO"}, // rewound: runs again; the list goes on
        {"X2f0003ONE", "", "ONE"},            // an empty slot does nothing
        {"P3f0003ONEX3BX3", "p-call", "ONE"}, // calling itself
        {"P4X5BP5X4BX4", "p-call", "<none>"},
        {"X.", "proc -1", "<none>"},
        {"P1f0003ONEBzX1", "", "<none>"}, // 'z' frees them at receipt
        {"P/f0003ONEBzX/", "", "ONE"},     // but host selection
    };
    for (const Case& c : cases) {
        kova_FreeHost(*h.s);
        term.Release(*h.s);
        kova_InitHost(*h.s);
        term.ResetPages(*h.s);
        EXPECT_EQ(Play({Host(c.commands)}), c.fatal) << c.commands;
        EXPECT_EQ(Text(term.Page(0), 0), c.field0) << c.commands;
    }
}

TEST_F(Local, BindingFaultsAndTheByteBudget) {
    struct Case {
        std::string commands;
        const char* fatal;
    } cases[] = {
        {"P1BL190", "loc-func 9"},
        {"P1BL100", "loc-func 0"},
        {"P1BL110", "loc_name 0"},
        {"P1BL11E" + std::string(21, 'n'), "loc_name 21"},
        {"L.11n", "proc -1"},
        {"L114Name", ""}, // an empty slot may be bound
    };
    for (const Case& c : cases) {
        kova_FreeHost(*h.s);
        kova_InitHost(*h.s);
        EXPECT_EQ(Play({Host(c.commands)}), c.fatal) << c.commands;
    }
    EXPECT_EQ(term.LocalLetter(1), '1');
    EXPECT_EQ(term.LocalName(1), u"Name");
    // Procedures count in the session's bytes.
    kova_FreeHost(*h.s);
    kova_InitHost(*h.s);
    h.s->byteBudget = h.s->bytesHeld + 1000;
    std::string big = "P1";
    for (int i = 0; i < 400; ++i)
        big += "f0003ABC";
    EXPECT_EQ(Play({Host(big + "B")}), "aloc");
    h.s->byteBudget = KOVA_DEFAULT_BUDGET;
}

// Local key packets kept over a reset go out again after the host's next 'L'.
TEST_F(Local, KeptPacketsGoOutAgainAfterABinding) {
    h.s->params.extraFlags |= KOVA_EXTRA_SAVEONRESET;
    // Not acknowledged: the packet stays on the queue.
    ASSERT_EQ(Play({Host(kOrders), Key(CTRL_L), Key(F1), Do([&] { term.Key(*h.s, 'Z'); }),
                    Do([&] { term.Key(*h.s, CR); })}),
              "");
    term.Reset(*h.s);
    EXPECT_EQ(Sent(), "L1F01=11ZB|");
    kova_FreeHost(*h.s);
    kova_InitHost(*h.s);
    term.ResetPages(*h.s);
    ASSERT_EQ(Play({Host("P1BL114Name")}), "");
    EXPECT_EQ(Sent(), "L1F01=11ZB|");
}

} // namespace
