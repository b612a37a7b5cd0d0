// The console application: the console service shown on the screen
// "Cnsl" and fed by the keys typed on it, as an operator at the terminal
// meets it.
#include "console_screen.h"

#include "OpenApps/apps/ConsoleApplication.h"
#include "cfg/cfg.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "osl/oslConsole.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The console lines delivered to one application name.
class CommandInbox : public ConsoleCommandMsg::Receiver {
public:
    oslStatus Receive(ConsoleCommandMsg* m) override {
        std::string args;
        m->GetArgs(&args, true);
        delete m;
        std::lock_guard<std::mutex> g(lock);
        got.push_back(args);
        return OSL_OK;
    }
    oslStatus Handle(ConsoleCommandMsg* m) override {
        delete m;
        return OSL_OK;
    }
    std::vector<std::string> Got() {
        std::lock_guard<std::mutex> g(lock);
        return got;
    }

private:
    std::mutex lock;
    std::vector<std::string> got;
};

// A key's value through the repository: 8-bit text, or a number as text.
std::string Value(const char* key) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    oslKey k(&st, &branch);
    if (k.SetKey(oslFullPath{key}) != OSL_OK) return "?";
    char value[64] = "";
    char* into = value;
    if (k.GetValue(&into, sizeof value) == OSL_OK) return value;
    uint32_t number = 0;
    return k.GetValue(&number) == OSL_OK ? std::to_string(number) : "?";
}

void PutLevel(uint32_t level) {
    cfgKey key{};
    cfg_stringToKey(&key, "system.security.current");
    ASSERT_EQ(cfg_putUint(&key, level), OSL_OK);
}

class ConsoleScreen : public ::testing::Test, public ConsoleView {
protected:
    void SetUp() override {
        console = oslConsoleTask::Instance(nullptr);
        oslStatus st = 1;
        app = new ConsoleApplication("Console", &st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(app->Start(), OSL_OK);
        ASSERT_TRUE(WaitUntil([&] { return scrreg_Find("Cnsl", &screen) == OSL_OK; }));
        ASSERT_TRUE(WaitForRowWith("Connection to console task succeeded."));
        ASSERT_TRUE(WaitForRow(" >")); // the console's prompt
    }
    void TearDown() override {
        delete app;
        cfg_rollbackCache(0);
        console->Unregister(&inbox);
    }

    oslConsoleTask* console = nullptr;
    ConsoleApplication* app = nullptr;
    CommandInbox inbox;
};

TEST_F(ConsoleScreen, ShowsTheConsoleAndSendsTypedLinesToIt) {
    int number = 0;
    ASSERT_EQ(console->PortNumber(&number), OSL_OK);
    EXPECT_EQ(number, 99);
    // What the tasks write shows on the screen, as its own dump tells.
    oslConsoleTask::Printf(console, "%s", "s>hello from a task\n");
    ASSERT_TRUE(WaitForRow("s>hello from a task"));
    const std::string dump = Dump();
    EXPECT_NE(dump.find("text: Connection to console task succeeded."), std::string::npos) << dump;
    EXPECT_NE(dump.find("text: s>hello from a task\n"), std::string::npos) << dump;

    // Typed keys are console input: a cursor key moves in the line, and a
    // function key sends nothing.
    ASSERT_EQ(console->Register("probe", true, &inbox), OSL_OK);
    Type("probe abd");
    Keys({KEY_LEFT, 'c', KEY_F1, KEY_RIGHT, 'e', '\r'});
    ASSERT_TRUE(WaitUntil([&] { return !inbox.Got().empty(); }));
    EXPECT_EQ(inbox.Got(), std::vector<std::string>{"abce"});
    EXPECT_TRUE(WaitForRow(" >probe abce"));

    // A second console application leaves the console with the first.
    oslStatus st = 1;
    ConsoleApplication second("Console 2", &st);
    EXPECT_EQ(second.Start(), OSL_REACHED_LIMIT);
    EXPECT_EQ(console->PortNumber(&number), OSL_OK);
    EXPECT_EQ(number, 99);
}

TEST_F(ConsoleScreen, LineEditingShowsAsTheConsoleDrawsIt) {
    // A cursor move of more than nine cells and the erase of the line:
    // the redrawn line under new output puts the cursor back 12 cells.
    Type("abcdefghijklm");
    ASSERT_TRUE(WaitForRow(" >abcdefghijklm"));
    Keys(std::vector<uint16_t>(12, KEY_LEFT));
    ASSERT_TRUE(WaitUntil([&] { return CursorColumn() == 4; }));
    oslConsoleTask::Printf(console, "%s", "n");
    ASSERT_TRUE(WaitForRow("n"));
    Type("Z");
    EXPECT_TRUE(WaitForRow(" >aZcdefghijklm")) << Dump();
    EXPECT_FALSE(HasRow([](const std::string& r) { return r.find("2D") != std::string::npos; }));

    // Backspace at the end, then insert mode inside the line (the console
    // saves and restores the cursor around the rest of the line).
    Keys({'\r'});
    Type("ac");
    ASSERT_TRUE(WaitForRow(" >ac"));
    Keys({'x', 8});
    ASSERT_TRUE(WaitUntil([&] { return CursorColumn() == 5; }));
    Keys({KEY_LEFT, KEY_DOWN, 'b'});
    ASSERT_TRUE(WaitForRow(" >abc"));
    Type("X");
    EXPECT_TRUE(WaitForRow(" >abXc"));
    EXPECT_EQ(CursorColumn(), 6);
    // The console's editor is the process's: overwrite mode and an empty
    // line again for the next test.
    Keys({KEY_DOWN, 21});
    EXPECT_TRUE(WaitForRowWith("^U"));
}

TEST_F(ConsoleScreen, ProtectedKeysNeedTheSupervisorLevel) {
    const std::string password = Value("hidden.security.supervisor.password");
    ASSERT_NE(password, "?");
    const char* refused[] = {
        "cfg put hidden.security.supervisor.password 1",
        "cfg put system.security.current 70",
        "cfg deltree hidden",
        "cfg erase",
        "cfgf c",
    };
    const std::string refusal = "### Not allowed at this security level.";
    int refusals = 0;
    for (const char* line : refused) {
        Type(std::string(line) + "\r");
        ++refusals;
        ASSERT_TRUE(WaitUntil([&] { return Count(refusal) == refusals; })) << line;
    }
    // Other keys may be changed at any level; the lines above, had they
    // been delivered, would have been handled before this one.
    Type("cfg put app.1.name Host A\r");
    ASSERT_TRUE(WaitForRow("::: Put \"app.1.name\" as \"Host A\"."));
    EXPECT_EQ(Value("hidden.security.supervisor.password"), password);
    EXPECT_EQ(Value("system.security.current"), "0");

    // The supervisor may.
    PutLevel(ConsoleApplication::SUPERVISOR_LEVEL);
    Type("cfg put hidden.security.supervisor.password 24680\r");
    ASSERT_TRUE(WaitForRow("::: Put \"hidden.security.supervisor.password\" as \"*****\"."));
    EXPECT_EQ(Value("hidden.security.supervisor.password"), "24680");
}

TEST_F(ConsoleScreen, EndingGivesTheConsoleBackAndTheCheckGoesWithIt) {
    PutLevel(0);
    delete app;
    app = nullptr;
    int number = 0;
    EXPECT_EQ(console->PortNumber(&number), OSL_NOT_CONFIGURED);
    EXPECT_EQ(scrreg_Find("Cnsl", &screen), OSL_NOT_FOUND);
    // Without the application's screen the console keeps its own rules.
    EXPECT_EQ(console->DispatchLine("cfg put hidden.security.user.password abc"), OSL_OK);
    EXPECT_TRUE(WaitUntil([] { return Value("hidden.security.user.password") == "abc"; }));

    // And a new one can start.
    oslStatus st = 1;
    app = new ConsoleApplication("Console", &st);
    EXPECT_EQ(app->Start(), OSL_OK);
    EXPECT_TRUE(WaitForRowWith("Connection to console task succeeded."));
}

} // namespace
