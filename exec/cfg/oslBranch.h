// A branch of the configuration: a path of key words and numbers in two
// parts, a root (the leading words, such as app.97.ansi) and a path below
// it (such as screen). Keys (oslKey) sit on a branch.
//
// The two parts together hold at most 10 words. A change that would make
// them longer leaves the full path as it was and the branch reports 4 (Not
// Found) from then on, until a part is shortened. A branch built empty
// reports 4 until a part is set; any full path of at most 10 words, the
// empty one included, is valid (0).
//
// A branch is used by one task at a time; it holds no lock.
#pragma once

#include "cfg/cfgKey.h"
#include "lib/oslStatus.h"

#include <cstddef>

class oslBranch {
public:
    // An empty branch; status 4.
    explicit oslBranch(oslStatus* status);
    // A branch with this path part and an empty root; the branch's status.
    oslBranch(oslStatus* status, const cfgKey* path);
    virtual ~oslBranch() = default;

    // Sets the root part from words (key-word ids or numbers) ending with
    // cfgID_NULL (3 for more than 10), from dotted text (3 for none) or from
    // a key (3 for none); the branch's status.
    oslStatus SetRoot(uint32_t word, ...);
    oslStatus SetRoot(const char* text);
    oslStatus SetRoot(const cfgKey* key);
    // The same for the path part.
    oslStatus SetPath(uint32_t word, ...);
    oslStatus SetPath(const char* text);
    oslStatus SetPath(const cfgKey* key);

    // Copies of the parts and of the full path (root, then path); 0, or 3
    // for no out-reference.
    oslStatus GetFullPath(cfgKey* out) const;
    oslStatus GetPath(cfgKey* out) const;
    oslStatus GetRoot(cfgKey* out) const;
    // As dotted text; 0, or 3 for no buffer.
    oslStatus GetPathText(char* buffer, size_t size) const;
    oslStatus GetFullPathText(char* buffer, size_t size) const;

    oslStatus GetStatus();
    // The key-word text of the full path's last word; 4 when it is a
    // number, not a key word, or there is none.
    oslStatus GetName(const char** name) const;

    // Adds a word to the path part: 6 (Reached Limit) when the path part
    // has 10 words already, else the branch's status.
    oslStatus AppendWord(uint32_t word);
    // Looks the text up as a key word and adds it: 6 when the branch has
    // 10 words already, 4 when the text is not a key word.
    oslStatus AppendWord(const char* text);
    // Removes the last n words of the full path, from the path part first,
    // then from the root; 6 when fewer than one word would remain.
    oslStatus Up(int n);

private:
    static oslStatus WordsToKey(uint32_t first, va_list rest, cfgKey* key);
    oslStatus Compose();

    oslStatus status;
    bool stale;
    cfgKey path;
    cfgKey root;
    cfgKey full;
};
