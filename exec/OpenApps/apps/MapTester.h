// The character-set test bench behind the "mapt" console command.
//
// It draws code tables of a character set on the calling task's screen and
// reports every code's conversion to 16-bit Unicode and back, lists the
// valid set ids and makes and releases mixed sets. Each finding is one line
// for the printer (the application adds "MapTest> " and the line end).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class MapTester {
public:
    typedef std::function<void(const std::string& line)> Printer;

    explicit MapTester(Printer printer) : print(std::move(printer)) {}

    // The text after "mapt": a word whose first character picks the
    // action, and up to two hexadecimal numbers.
    void Command(const std::string& args);

    enum Layout { ASCII, EBCDIC, UNICODE_PAGE };
    // The table of set id (for a Unicode page: the page, a high byte).
    void Table(uint32_t id, Layout layout);
    void UnicodeTest();
    void List();
    // The new set's id, or 0 when it could not be made.
    uint16_t CreateMixed(uint32_t low, uint32_t high);
    void ReleaseMixed(uint32_t id);
    void Help();

    // The EBCDIC code of a byte (the table of the dd utility's conv=ebcdic).
    static uint8_t EbcdicOf(uint8_t byte);
    // Unicode pages whose characters take two cells.
    static bool IsWidePage(uint32_t page);

private:
    void Print(const std::string& line) { print(line); }
    Printer print;
};
