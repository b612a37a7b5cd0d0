/*
 * Builds the packets sent to the host and runs the keyboard lock that goes with them. A packet is
 * filled in a segment, handed to Queue and linked at the end of sendQueue. The head alone is
 * transmitted; Acknowledge frees it and starts the next one. The secrets map, keyed by segment,
 * records where password text lies so that Dump can mask it. Sending a key or a message reply
 * locks the keyboard, and Unlock, sometimes completed by NextTimeout, frees it again.
 */
#include "OpenApps/kova/KovaTerminal.h"

#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/KovaLog.h"
#include "OpenApps/kova/KovaTerminalShared.h"
#include "scanner/Scanner.h"
#include "text/mapping.h"
#include "text/uniTable.h"
#include "win/input.h"
#include "win/screen.h"
#include "win/textOutput.h"
#include "win/winServices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace kova_term;

// --- Packets ------------------------------------------------------------------------

void KovaTerminal::PutFieldText(KovaSession& s, KovaSegment* p, const KovaField& f) {
    std::u16string text = f.text ? *f.text : std::u16string();
    int n = 0, w = 0;
    Fit(text, f.length, &n, &w);
    text.resize(size_t(n));
    // With these template attributes the low two bits choose the change: 1 puts the template in
    // front, 2 drops as many leading characters as the template has, without comparing them.
    // Template "AB" and text "123" give "AB123" for 1 and "3" for 2. Text no longer than the
    // template is left whole in the second case.
    if (f.templ && f.templAttr >= 0xC0) {
        if ((f.templAttr & 3) == 1)
            text = *f.templ + text;
        else if ((f.templAttr & 3) == 2 && f.templ->size() < text.size())
            text.erase(0, f.templ->size());
    }
    if (text.empty()) {
        seg_PutNum(s, p, 0);
        return;
    }
    std::string bytes;
    // The count sent ahead of the text is in host bytes, not characters, so conversion has to come
    // before the count and its limit check.
    if (!ToHost(s, text, &bytes)) kova_fatal(s, "Cvt.Unicode error");
    if (bytes.size() > size_t(KOVA_NUM_MAX)) kova_fatal(s, "Fld.txt.to pkt.");
    seg_PutNum(s, p, int(bytes.size()));
    // Recorded after the count and before the bytes, when p->length is exactly where the password
    // starts. Both sizes are kept because Dump skips by bytes but prints one star per character.
    if (Kind(f) == KOVA_ENTRY && (f.sAttr & KOVA_S_PASSWORD))
        secrets[p].push_back(Secret{p->length, bytes.size(), text.size()});
    seg_PutBytes(s, p, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Appends '=', the field index and the text for each changed field that is not display-only, and
// returns how many were written. A null page writes nothing.
int KovaTerminal::PutModified(KovaSession& s, KovaSegment* p, KovaPage* page) {
    int written = 0;
    if (page == nullptr) return 0;
    for (size_t i = 0; i < page->fields.size(); ++i) {
        KovaField& f = page->fields[i];
        if (!IsDefined(f) || Kind(f) == KOVA_DISPLAY) continue;
        // A clock field with KOVA_S_ENTER goes out whether or not it is marked modified.
        bool modified =
            (f.fAttr & KOVA_F_MODIFIED) || (Kind(f) == KOVA_CLOCK && (f.sAttr & KOVA_S_ENTER));
        if (!modified) continue;
        // Trading the modified flag for the sent flag keeps the next packet from repeating the
        // field until something changes it again.
        f.fAttr = uint8_t((f.fAttr & ~KOVA_F_MODIFIED) | KOVA_F_SENT);
        seg_PutByte(s, p, '=');
        seg_PutNum(s, p, int(i));
        PutFieldText(s, p, f);
        ++written;
    }
    return written;
}

size_t KovaTerminal::Queued() const {
    size_t n = 0;
    for (const KovaSegment* q = sendQueue; q; q = q->next)
        ++n;
    return n;
}

void KovaTerminal::Dump(KovaSession& s, const char* prefix, const KovaSegment* p) {
    if (p == nullptr) {
        kova_log(s.letter, "kova_display_packet", "%sNULL", prefix);
        return;
    }
    kova_log(s.letter, "kova_display_packet", "%s%p: L=%p B=%p A=%u S=%u O=%u", prefix,
             (const void*)p, (const void*)p->next, (const void*)p->data, unsigned(p->size),
             unsigned(p->length), unsigned(p->offset));
    // Password texts show as '*'.
    std::string line;
    auto found = secrets.find(p);
    // Runs one step past the last byte so that the caret can stand at the end: three bytes with
    // offset 3 show as abc^.
    for (size_t i = 0; i <= p->length; ++i) {
        if (i == p->offset) line += '^';
        if (i == p->length) break;
        bool secret = false;
        if (found != secrets.end())
            for (const Secret& x : found->second)
                if (i >= x.offset && i < x.offset + x.bytes) {
                    // The stars are written once, at the first byte of the range, and its other
                    // bytes add nothing: a password of 2 characters in 4 bytes shows as **.
                    if (i == x.offset) line.append(x.characters, '*');
                    secret = true;
                }
        if (secret) continue;
        uint8_t c = p->data[i];
        // Backslash and caret go out as hex too, since here they mark an escape and the offset.
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '^') {
            line += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%.2X", unsigned(c));
            line += hex;
        }
    }
    kova_log(s.letter, "kova_display_packet", "%s", line.c_str());
}

// Takes over the segment: an empty one is freed at once, any other stays in sendQueue until it is
// acknowledged.
void KovaTerminal::Queue(KovaSession& s, KovaSegment* p) {
    if (p->length == 0) {
        secrets.erase(p);
        seg_Free(s, p);
        return;
    }
    sendQueue = seg_Append(sendQueue, p);
    if (s.debugLevel != 0) Dump(s, "Queue ", p);
    // Transmit now only if nothing was ahead of it; otherwise Acknowledge sends it when its turn
    // comes.
    if (sendQueue == p) TransmitHead(s);
}

void KovaTerminal::TransmitHead(KovaSession& s) {
    // While the reset message is up the link is closed: the packet waits
    // and the reset decides what becomes of it.
    if (sendQueue == nullptr || s.fatalLength != 0) return;
    if (s.debugLevel != 0) Dump(s, "Xmit. ", sendQueue);
    int status = 0;
    // The segment stays at the head after this call, because Acknowledge is what unlinks and frees
    // it.
    if (!s.side->Transmit(sendQueue->data, sendQueue->length, &status))
        kova_fatal(s, "RMAN Failure %d", status);
}

void KovaTerminal::Acknowledge(KovaSession& s) {
    if (s.debugLevel != 0) Dump(s, "Ack.  ", sendQueue);
    if (sendQueue == nullptr) return;
    KovaSegment* done = sendQueue;
    sendQueue = seg_Unlink(s, done);
    // The map is keyed by address, so the entry must go with the segment; a later segment at the
    // same address would otherwise inherit its masked ranges.
    secrets.erase(done);
    seg_Free(s, done);
    if (sendQueue) TransmitHead(s);
    // Acknowledgement moves 1 to 2 and -1 to -2, keeping the sign and so whether the keyboard is
    // locked or waiting for the next timer. Other states stay as they are.
    if (s.lockState == 1)
        SetLockState(s, 2);
    else if (s.lockState == -1)
        SetLockState(s, -2);
}

void KovaTerminal::SendStatus(KovaSession& s) {
    Building building(s);
    KovaSegment* p = building.get();
    seg_PutByte(s, p, '!');
    seg_PutByte(s, p, uint8_t(s.params.platformDigit));
    seg_PutNum(s, p, 65);
    seg_PutByte(s, p, 'o');
    seg_PutNum(s, p, s.features & 0x3F);
    // Columns go out halved, 80 as 40. The number after it combines fields and rows: 64 fields and
    // 24 rows give 64 + 12 - 32 = 44.
    seg_PutNum(s, p, int(s.geometry.columns / 2));
    seg_PutNum(s, p, int(s.geometry.fieldsPerPage + s.geometry.rows / 2) - 32);
    seg_PutNum(s, p, int(s.geometry.pagesSaved));
    seg_PutNum(s, p, s.params.appParameter);
    Queue(s, building.release());
}

// The text of 'M' or 'O', once, as 'N' ahead of the next packet.
void KovaTerminal::PutPendingText(KovaSession& s, KovaSegment* p) {
    if (!hasPendingText) return;
    seg_PutByte(s, p, 'N');
    seg_PutNum(s, p, int(pendingText.size()));
    seg_PutBytes(s, p, reinterpret_cast<const uint8_t*>(pendingText.data()), pendingText.size());
    pendingText.clear();
    hasPendingText = false;
}

// The sequence entry the host confirms with 'N'.
void KovaTerminal::PutSequence(KovaSession& s, KovaSegment* p, uint8_t c) {
    seg_PutByte(s, p, '=');
    // Shaped like a field entry of PutModified, but with field number -1 and a text of one byte.
    seg_PutNum(s, p, -1);
    seg_PutNum(s, p, 1);
    seg_PutByte(s, p, c);
}

// The cursor of a key packet: the field, or in enhanced mode row and column.
void KovaTerminal::PutCursor(KovaSession& s, KovaSegment* p) {
    if (Enhanced(s)) {
        seg_PutNum(s, p, cursorRow);
        seg_PutNum(s, p, cursorColumn);
    } else {
        // The message input, current == -2, is sent as -1 like no field at all.
        seg_PutNum(s, p, current >= 0 ? current : -1);
    }
}

void KovaTerminal::SendKey(KovaSession& s, int key, bool enter) {
    // The operator goes on without the host's confirmation: the executor
    // must not keep skipping for it.
    if (!enter && !simulated && kova_Queueing(s)) s.seqChar = 0;
    if (local) {
        SendLocalKey(s, enter ? kFn0 : key);
        return;
    }
    Building building(s);
    KovaSegment* p = building.get();
    PutPendingText(s, p);
    if (s.current == &s.queueList) seg_PutByte(s, p, 'Q');
    if (enter) {
        seg_PutByte(s, p, '%');
    } else {
        // The letter tells the cursor forms of PutCursor apart: 'f' goes before row and column,
        // 'F' before a field number.
        seg_PutByte(s, p, Enhanced(s) ? 'f' : 'F');
        seg_PutNum(s, p, key - kFn0);
    }
    PutCursor(s, p);
    PutModified(s, p, shown);
    if (s.seqChar != 0) PutSequence(s, p, s.seqChar);
    Queue(s, building.release());
    Lock(s);
}

void KovaTerminal::SendMessageReply(KovaSession& s) {
    Building building(s);
    KovaSegment* p = building.get();
    seg_PutByte(s, p, '?');
    PutPendingText(s, p);
    PutFieldText(s, p, input);
    if (kova_Queueing(s) && (s.params.optionFlags & KOVA_OPT_SENDMILE)) {
        // The letter also stays in seqChar, and SendKey adds it to its packets for as long as it
        // is nonzero.
        s.seqChar = 'E';
        PutSequence(s, p, 'E');
    }
    Queue(s, building.release());
    Lock(s);
}

// Zero is a free keyboard, a positive state a locked one, and a negative state one the host has
// unlocked but the next timer still holds. Changes go through here so that scanning and the
// scanner follow the state.
void KovaTerminal::SetLockState(KovaSession& s, int16_t state) {
    s.lockState = state;
    scanning = state == 0;
    // The scanners are on only while the keyboard is free.
    scanner_SetDisabled(state);
}

void KovaTerminal::Lock(KovaSession& s) {
    // A keyboard that is already locked keeps its start time and timers, so a second lock does not
    // shorten the measured response time.
    if (s.lockState <= 0) {
        SetLockState(s, 1);
        lockTime = NowMs();
        s.side->StopTimers();
        if (kova_Queueing(s) && (s.params.optionFlags & KOVA_OPT_NEXTX)) {
            nextPending = true;
            if (!s.side->StartNextTimer()) kova_fatal(s, "start next timer failed");
        }
    }
    s.kbdDisable = s.kbdDisableDefault;
    // No field is edited while the keyboard is locked.
    if (current == -2 || (current >= 0 && !editing)) current = -1;
}

void KovaTerminal::LockForHost(KovaSession& s) {
    // During local processing the host locks what comes back afterwards.
    if (local) {
        // The lock is only noted in the saved state; the keyboard in use by local processing stays
        // as it is.
        localSaved.lock = 2;
        return;
    }
    LockForMessage(s);
    if (current >= 0) editing = false;
}

void KovaTerminal::Unlock(KovaSession& s) {
    if (nextPending) {
        // The negated state holds the keyboard until NextTimeout: 2 becomes -2 here and 0 when the
        // timer expires.
        if (s.lockState > 0) SetLockState(s, int16_t(-s.lockState));
        nextPending = false;
    } else {
        SetLockState(s, 0);
    }
    // However many beeps were requested since the last unlock, one sound is played.
    if (s.beepCount != 0) {
        s.beepCount = 0;
        s.side->PlaySound(1);
    } else {
        s.side->PlaySound(0);
    }
    simulated = false;
    RewriteClock(s);
    // The test autoreply: a fixed interval, or a random one around the
    // configured seconds.
    uint32_t interval = s.replyTicks;
    if (interval == 0 && s.autoRepTO != 0) {
        // A setting of 5 gives 0 to 9999, about 5000 on average; results up to 32 are raised to
        // 33. A nonzero replyTicks takes precedence over this.
        interval = uint32_t(std::rand()) % (uint32_t(s.autoRepTO) * 2000);
        if (interval <= 32) interval = 33;
    }
    if (interval != 0) s.side->StartAutoReplyTimer(interval);
    uint64_t elapsed = (NowMs() - lockTime) / 100;
    // Digits are cut, not rounded: 3470 ms is 34 tenths and shows as 3.4.
    respSeconds = char('0' + (elapsed / 10) % 10);
    respTenths = char('0' + elapsed % 10);
    if (s.unlockTimeLog) kova_log(s.letter, "unlock", "Resp.Time %c.%c", respSeconds, respTenths);
    if (s.params.optionFlags & KOVA_OPT_SCROLL_ORIGIN) requestmove(); // the view follows the cursor
    current = -1;
    editing = false;
    // The cursor waits on the field the next key goes to (a cursor the host
    // placed in the enhanced mode stays where it is).
    if (!messageActive && !(Enhanced(s) && hostCursor)) ChooseField(s);
    DrawStatusLine(s);
}

// If the host has not unlocked yet, the state is still positive and stays so; with nextPending
// cleared, the coming Unlock then frees the keyboard at once.
void KovaTerminal::NextTimeout(KovaSession& s) {
    nextPending = false;
    if (s.lockState < 0) SetLockState(s, 0);
    DrawStatusLine(s);
}

void KovaTerminal::ClockTimeout(KovaSession& s) {
    // Must be cleared first, or RewriteClock would take the expired timer as still running and not
    // arm the next one.
    clockArmed = false;
    RewriteClock(s);
}

// Does nothing while the keyboard is locked or a message is up. The key is sent even when no field
// could be chosen for the text.
void KovaTerminal::AutoReply(KovaSession& s, const char16_t* text, int key) {
    if (s.lockState > 0 || messageActive) return;
    ChooseField(s);
    if (current >= 0) {
        KovaField& f = shown->fields[size_t(current)];
        std::u16string t(text);
        if (int(t.size()) > f.length) t.resize(f.length);
        f.text = t;
        f.fAttr |= KOVA_F_MODIFIED;
        DrawField(s, f, false);
    }
    SendKey(s, kFn0 + key, false);
}

void KovaTerminal::SendSerialInput(KovaSession& s, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    Building building(s);
    KovaSegment* p = building.get();
    seg_PutByte(s, p, '<');
    seg_PutNum(s, p, 1);
    // The count has to fit one packet number, so longer input is cut to KOVA_NUM_MAX.
    size_t n = length > size_t(KOVA_NUM_MAX) ? size_t(KOVA_NUM_MAX) : length;
    seg_PutNum(s, p, int(n));
    seg_PutBytes(s, p, bytes, n);
    Queue(s, building.release());
}

void KovaTerminal::RequeueKept(KovaSession& s) {
    while (kept) {
        KovaSegment* head = kept;
        kept = head->next;
        // Each segment is detached before Queue gets it, since Queue may free it or link it into
        // another chain. Taking them from the front keeps their order.
        head->next = nullptr;
        Queue(s, head);
    }
}
