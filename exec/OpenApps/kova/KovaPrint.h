// Printing and serial pass-through of a KOVA session: the printer and
// serial ports it takes from the serial task, pages rendered as text,
// print jobs of several pages, raw data passed through to either port,
// framed serial output and input with an optional CRC-16 and escaping of
// the framing bytes.
//
// Everything runs with the session mutex held. Port problems at set-up and
// writing are only logged; the host's misuse is the session's fatal error.
#pragma once

#include "OpenApps/kova/KovaSession.h"
#include "serial/oslSerialTask.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct KovaPage;

// --- CRC-16 of serial frames (reflected polynomial 0xA001, start 0) ---------

// Updates the running value in a two-byte little-endian cell (none: the
// value starts at 0) and returns it.
uint16_t crc16_Update(uint8_t* cell, const uint8_t* bytes, size_t count);
// The value of the bytes alone: the cell (when given) is set to 0 first.
uint16_t crc16_Compute(uint8_t* cell, const uint8_t* bytes, size_t count);

enum : uint8_t { KOVA_DLE = 0x10 }; // escapes a framing byte: DLE, then its complement

// A serial output frame: [prefix] data [CRC low, CRC high] [suffix], the
// CRC and the escaping only with `crc`; a prefix or suffix of 0 is none.
std::string kova_FrameOut(const std::string& data, uint8_t prefix, uint8_t suffix, bool crc);
// The data of a received frame with CRC: unescaped, checked and without
// its two CRC bytes. False (drop it) when the CRC is wrong, when fewer
// than two bytes are left, or when the frame ends in a lone DLE.
bool kova_FrameIn(const uint8_t* bytes, size_t count, std::string* data);

// A page as printed text: the fields of rows below `rows`, and line feeds
// up to `rows` + `feeds` when `feeds` is 0 or more. `binary`: no CR or LF
// around the text.
std::u16string kova_RenderPage(const KovaSession& s, const KovaPage& page, int rows, int feeds,
                               bool binary);

struct KovaJob {
    uint8_t count;  // pages, 0-16
    uint8_t noFeed; // 0 or 0xFF
    uint8_t pages[16];
};

enum : int {
    KOVA_JOBS = 7,
    KOVA_JOB_PAGES = 16,
    KOVA_NO_CHARSET = 31,
};

// The session's printer and serial port, held through the serial task.
class KovaPorts {
public:
    // The task (none: set-up fails) and the receiver of serial input.
    void SetTask(oslSerialTask* task, SerialInputMsg::Receiver* receiver);
    // Takes the configured ports ("features.printer", "serial.port" with
    // "serial.in" and "serial.out"); each problem is logged.
    void Open(KovaSession& s);
    // Closes the reading handle and frees both lists.
    void Close(KovaSession& s);

    // Appends bytes to the printer's (or serial port's) list and writes the
    // list: fatal "no_printer" when the printer is needed and not open.
    void Print(KovaSession& s, const uint8_t* bytes, size_t count);
    void ToSerial(KovaSession& s, const uint8_t* bytes, size_t count);

    bool PrinterOpen() const { return printer != 0; }
    bool SerialSetUp() const { return serial != 0; }
    uint16_t PrinterCharset() const { return printerSet; }
    uint16_t SerialCharset() const { return serialSet; }

    KovaJob jobs[KOVA_JOBS] = {};

private:
    // The first usable port of the kind for a setting (0 none, 1 any, 2-5
    // the ports 1-4): its index, or 0.
    uint32_t Select(KovaSession& s, int portClass, int32_t value, bool read, const char* tag);
    bool WriteSerial(KovaSession& s, const uint8_t* bytes, size_t count, bool toPrinter);
    void WriteList(KovaSession& s, KovaSegment** list, bool toPrinter);

    oslSerialTask* task = nullptr;
    SerialInputMsg::Receiver* receiver = nullptr;
    uint32_t printer = 0, serial = 0; // port index, 0 none
    uint16_t printerSet = KOVA_NO_CHARSET, serialSet = KOVA_NO_CHARSET;
    uint32_t readHandle = 0;
    bool reading = false;
    KovaSegment* printList = nullptr;
    KovaSegment* serialList = nullptr;
};
