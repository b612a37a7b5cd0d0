/*
 * Turns received telnet bytes into data and replies, and data to be sent into telnet bytes. Parse
 * takes one byte at a time and lets the state in the option table choose the step: store it as
 * data, read a command, answer a negotiation or follow a sub-negotiation. Data and replies gather
 * in separate buffers; when the block ends, the replies are written before the data is delivered.
 * Encoded blocks and the terminal's own commands use a third buffer and are flushed before the
 * call returns.
 */
#include "telnet/telparse.h"

#include <cstring>

namespace {

// Commands the host may send, by byte; the terminal only logs them.
struct CommandName {
    uint8_t command;
    const char* name;
};
const CommandName commandNames[] = {
    {236, "EOF"},     {237, "Suspend"},   {238, "Abort"}, {239, "EOR"}, {241, "No-op"},
    {242, "DM"},      {243, "BRK"},       {244, "IP"},    {245, "AO"},  {246, "AYT"},
    {247, "EscChar"}, {248, "EraseLine"}, {249, "GA"},
};

// Null marks a byte without a name, which the callers log as unknown. SE (240) has no entry, so
// one that follows an IAC outside a sub-negotiation is logged that way.
const char* NameOf(uint8_t command) {
    for (const CommandName& c : commandNames)
        if (c.command == command) return c.name;
    return nullptr;
}

// Room kept at the end of the output buffer for IAC EOR and IAC GA.
const size_t TRAILER = 4;

const uint8_t SB_IS = 0;
const uint8_t SB_SEND = 1;

} // namespace

void TelnetParser::TraceV(const char*, va_list) {}
void TelnetParser::ErrorV(const char*, va_list) {}

void TelnetParser::Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

void TelnetParser::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ErrorV(format, args);
    va_end(args);
}

void TelnetParser::ResetBuffers() {
    replyLength = 0;
    dataLength = 0;
    outputLength = 0;
}

oslStatus TelnetParser::FlushReplies() {
    size_t n = replyLength;
    // Cleared before the write, here and in the other two flushes: bytes whose write fails are
    // dropped and not sent again with the next ones.
    replyLength = 0;
    return n ? WriteReply(reply, n) : OSL_OK;
}

oslStatus TelnetParser::FlushData() {
    size_t n = dataLength;
    dataLength = 0;
    if (n == 0) return OSL_OK;
    oslStatus st = DeliverData(data, n);
    // AppendData ignores the result of a flush in the middle of a block, so the failure is kept
    // here for Parse to return. A later delivery that succeeds does not clear it.
    if (st != OSL_OK) deliverStatus = st;
    return st;
}

oslStatus TelnetParser::FlushOutput() {
    size_t n = outputLength;
    outputLength = 0;
    return n ? WriteOutput(output, n) : OSL_OK;
}

oslStatus TelnetParser::AppendReply(const uint8_t* bytes, size_t length) {
    if (length > BUFFER_SIZE) return OSL_REACHED_LIMIT;
    // Flushing first keeps a sequence in one piece: with 8,190 bytes waiting, a 3-byte reply goes
    // whole into the emptied buffer.
    if (replyLength + length > BUFFER_SIZE) FlushReplies();
    memcpy(reply + replyLength, bytes, length);
    replyLength += length;
    return OSL_OK;
}

oslStatus TelnetParser::AppendData(uint8_t byte) {
    // A full buffer is delivered only when one more byte arrives: 8,192 data bytes go out in one
    // delivery, 8,193 as 8,192 and 1.
    if (dataLength == BUFFER_SIZE) FlushData();
    data[dataLength++] = byte;
    return OSL_OK;
}

oslStatus TelnetParser::Parse(TelnetNegOpt* table, const uint8_t* bytes, size_t length) {
    TelnetNegOpt& o = table ? *table : defaults;
    if (bytes == nullptr) length = 0;
    // Otherwise a failed delivery of an earlier block would be reported again for this one.
    deliverStatus = OSL_OK;
    Trace("Parse - Length %04x", static_cast<unsigned>(length));
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        // Bytes of the block after this one; the steps below use it only in their log lines.
        size_t left = length - i - 1;
        switch (o.state) {
        case TelnetNegOpt::State::DATA:
            if (b == TN_IAC)
                o.state = TelnetNegOpt::State::IAC;
            else
                AppendData(b);
            break;
        case TelnetNegOpt::State::IAC:
            Parse_Telnet(o, b, left);
            break;
        case TelnetNegOpt::State::OPTION:
            // One option byte ends the sequence, whatever the answer. For example FF FD 18 (DO
            // terminal type) is answered FF FB 18 if the will bit is set, else FF FC 18.
            o.state = TelnetNegOpt::State::DATA;
            Negotiate(o, b);
            break;
        default:
            TN_SubOptionNeg_Start(o, b, left);
            break;
        }
    }
    FlushReplies(); // a failed write of replies is not reported
    FlushData();
    return deliverStatus;
}

// The byte after an IAC.
void TelnetParser::Parse_Telnet(TelnetNegOpt& o, uint8_t command, size_t left) {
    Trace("Parse_Telnet");
    // The default for commands that are complete with this byte; the verbs and SB set another
    // state below because more bytes follow.
    o.state = TelnetNegOpt::State::DATA;
    // Has to come before the test for verbs, since 255 is also above TN_WILL. A doubled IAC stands
    // for one data byte 0xFF.
    if (command == TN_IAC) {
        AppendData(TN_IAC);
    } else if (command >= TN_WILL) {
        Trace("Negotiation Found");
        o.savedVerb = command;
        o.state = TelnetNegOpt::State::OPTION;
    } else if (command == TN_SB) {
        Trace("Suboption Start");
        o.state = TelnetNegOpt::State::SB_TYPE;
    } else if (NameOf(command) != nullptr) {
        Trace("Command Found");
        Command(command, true, left);
    } else {
        Trace("Unknown Command - %02x", command);
        Command(command, true, left);
    }
}

oslStatus TelnetParser::Command(uint8_t command, bool fromHost, size_t left) {
    const char* name = NameOf(command);
    if (fromHost) {
        if (name)
            Trace("Command: %s %s", name, "from host");
        else
            Trace("Command: Unknown %s: (Len:%04x, Comm:%02x)", "from host",
                  static_cast<unsigned>(left), command);
        return OSL_NOT_SUPPORTED;
    }
    if (outputLength + 2 > BUFFER_SIZE) FlushOutput();
    output[outputLength++] = TN_IAC;
    output[outputLength++] = command;
    Trace("Command: %s %s", name ? name : "Unknown", "to host");
    return FlushOutput();
}

void TelnetParser::Negotiate(TelnetNegOpt& o, uint8_t optionByte) {
    // Option bytes of 128 and more are refused as negative options.
    int option = optionByte < 128 ? optionByte : optionByte - 256;
    oslStatus st = GenericNegotiationResponse(o, option, o.savedVerb);
    switch (st) {
    case OSL_OK:
        break;
    case OSL_ERROR:
        Error("Problem With Negotiation - general failure");
        break;
    case OSL_BAD_PARAMETER:
        Error("Problem With Negotiation - bad parameter");
        break;
    case OSL_REACHED_LIMIT:
        Error("Problem With Negotiation - negotiation loop");
        break;
    case OSL_CORRUPT_DATA:
        Error("Problem With Negotiation - corrupt data");
        break;
    default:
        Error("Unknown negotiation error");
        break;
    }
}

// The same request always gets the same answer; only WONT and DONT change
// the table.
oslStatus TelnetParser::GenericNegotiationResponse(TelnetNegOpt& o, int option, uint8_t verb) {
    Trace("Generic Negotiation Response: (Opt:%02x, Neg:%02x)", option & 0xFF, verb);
    // Option byte 200 arrives here as -56 and gets no reply, only the error line in Negotiate.
    if (option < 0) return OSL_BAD_PARAMETER;
    // The host is answering a request of the terminal, so replying would answer an answer. The bit
    // is used up: the next verb for this option is treated as a request again.
    if (o.IsPending(option)) {
        o.SetPending(option, false);
        return OSL_OK;
    }
    uint8_t answer;
    // Options without rules are turned down in the matching direction: DO 40 gets WONT 40, WILL 40
    // gets DONT 40.
    if (option > TelnetNegOpt::LAST_NEGOTIATED) {
        if (verb == TN_DO || verb == TN_DONT)
            answer = TN_WONT;
        else if (verb == TN_WILL || verb == TN_WONT)
            answer = TN_DONT;
        else {
            Error("Bad Verb %08x", verb);
            return OSL_BAD_PARAMETER;
        }
    } else {
        switch (verb) {
        case TN_WILL:
            answer = o.Do(option) ? TN_DO : TN_DONT;
            break;
        case TN_WONT:
            // The verb is mirrored because the host speaks of its own side, which the table keeps
            // in the do bit. Once that is cleared, a later WILL for the option gets DONT.
            o.Apply(option, TN_DONT);
            answer = TN_DONT;
            break;
        case TN_DO:
            answer = o.Will(option) ? TN_WILL : TN_WONT;
            break;
        case TN_DONT:
            // Mirrored the same way: the host's DONT concerns the terminal's side, the will bit.
            o.Apply(option, TN_WONT);
            answer = TN_WONT;
            break;
        default:
            Error("Bad Verb %08x", verb);
            return OSL_BAD_PARAMETER;
        }
    }
    oslStatus st = CreateReply(option, answer);
    if (st == OSL_OK && option == TNO_NAWS) {
        // The window size is volunteered whatever the answer was.
        uint8_t size[4];
        o.WindowSize(size);
        // Room for the worst case: 3 bytes of head, 4 size bytes all doubled, 2 bytes of tail. The
        // default 80 x 24 needs 9: FF FA 1F 00 50 00 18 FF F0.
        uint8_t sb[3 + 8 + 2] = {TN_IAC, TN_SB, TNO_NAWS};
        size_t n = 3;
        for (uint8_t b : size) {
            sb[n++] = b;
            if (b == TN_IAC) sb[n++] = TN_IAC;
        }
        sb[n++] = TN_IAC;
        sb[n++] = TN_SE;
        Trace("Suboption Negotiation: Send Window Size");
        st = AppendReply(sb, n);
    }
    return st;
}

oslStatus TelnetParser::CreateReply(int option, uint8_t verb) {
    Trace("Create reply (Opt:%02x Verb:%02x", option, verb);
    if (verb < TN_WILL) return OSL_BAD_PARAMETER;
    const uint8_t bytes[3] = {TN_IAC, verb, static_cast<uint8_t>(option)};
    return AppendReply(bytes, sizeof bytes);
}

// One byte inside a sub-negotiation: the type, the request, then
// everything up to SE is skipped. Only a terminal-type or environment SEND
// is answered.
void TelnetParser::TN_SubOptionNeg_Start(TelnetNegOpt& o, uint8_t b, size_t left) {
    switch (o.state) {
    case TelnetNegOpt::State::SB_TYPE:
        Trace("TN_SubOptionNeg_Start");
        Trace("Suboption Negotiation: Length %04x, Type:%02x", static_cast<unsigned>(left), b);
        // The request byte comes with a later call, perhaps in another block, and the reply has to
        // repeat the type.
        o.savedType = b;
        o.state = (b == TNO_TTYPE || b == TNO_ENVIRON) ? TelnetNegOpt::State::SB_REQUEST
                                                       : TelnetNegOpt::State::SB_SKIP;
        break;
    case TelnetNegOpt::State::SB_REQUEST:
        // With the default table, FF FA 18 01 FF F0 is answered by FF FA 18 00, the text VT220 and
        // FF F0. Another request byte gets no answer.
        if (b == SB_SEND) {
            const uint8_t head[4] = {TN_IAC, TN_SB, static_cast<uint8_t>(o.savedType), SB_IS};
            const uint8_t tail[2] = {TN_IAC, TN_SE};
            AppendReply(head, sizeof head);
            InsertText(o.savedType == TNO_TTYPE ? o.TerminalType() : o.Environment());
            AppendReply(tail, sizeof tail);
        }
        // The closing IAC SE is still to come and must not end up in the data.
        o.state = TelnetNegOpt::State::SB_SKIP;
        break;
    default:
        if (b == TN_SE) o.state = TelnetNegOpt::State::DATA;
        break;
    }
}

void TelnetParser::InsertText(const char* text) {
    size_t length = text ? strlen(text) : 0;
    Trace("Insert to NegBuffer: Length %04x", static_cast<unsigned>(length));
    for (size_t i = 0; i < length; ++i) {
        // An 0xFF in the text is sent twice, or the host would take it for the start of a command.
        // Both bytes go in one call, so a flush cannot part them.
        uint8_t b[2] = {static_cast<uint8_t>(text[i]), TN_IAC};
        AppendReply(b, b[0] == TN_IAC ? 2 : 1);
    }
}

oslStatus TelnetParser::ConvertDataStreamToTelnet(TelnetNegOpt* table, const uint8_t* bytes,
                                                  size_t length) {
    if (bytes == nullptr || length == 0 || length > BUFFER_SIZE) return OSL_BAD_PARAMETER;
    TelnetNegOpt& o = table ? *table : defaults;
    Trace("\nConvertDataStreamToTelnet - length:%04x", static_cast<unsigned>(length));
    for (size_t i = 0; i < length; ++i) {
        size_t need = bytes[i] == TN_IAC ? 2 : 1;
        // Holding back 4 bytes lets both trailers below be added without a check. With 8,192 plain
        // bytes the first write comes at 8,188 (8,188 + 1 + 4 is over the limit); the last 4 go
        // out with the trailer.
        if (outputLength + need + TRAILER > BUFFER_SIZE) {
            oslStatus st = FlushOutput();
            // The rest of the block and its trailer are then not sent.
            if (st != OSL_OK) return st;
        }
        output[outputLength++] = bytes[i];
        if (bytes[i] == TN_IAC) output[outputLength++] = TN_IAC;
    }
    // Added once per block, after the loop, so a block written in parts still has a single end
    // mark.
    if (o.Will(TNO_EOR)) {
        output[outputLength++] = TN_IAC;
        output[outputLength++] = TN_EOR;
        Trace("\nConvertDataStreamToTelnet - Added EOR");
    }
    // Go-ahead is the default: it is left out only once the table agrees to suppress it. With EOR
    // agreed as well, the block ends in FF EF FF F9.
    if (!o.Will(TNO_SGA)) {
        output[outputLength++] = TN_IAC;
        output[outputLength++] = TN_GA;
        Trace("\nConvertDataStreamToTelnet - Added GoAhead");
    }
    return FlushOutput();
}
