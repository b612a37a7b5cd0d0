// The key-word table: the vocabulary of configuration keys and the ids that
// the stored format and the properties table use. Entries are searched in
// this order, so the first of two texts that differ only in letter case
// wins ("error" before "ERROR"). Ids are written without the key-word bit.
#pragma once

#include "cfg/cfgKey.h"

#include <cstdint>

// One vocabulary entry, pairing the spelling of a word with its id. Lookups in both directions
// scan the table from the top and return the first match. The id is written out and never derived
// from the position, so entries can be inserted or moved without changing what stored keys mean;
// "options" with 538 stands between 500 and 501 for that reason without harm. Position matters
// only between texts that are equal apart from letter case.
struct cfgKeyWord {
    // Matched without regard to ASCII case but returned exactly as spelled here, so "APP.1" parses
    // to the key that prints as "app.1". The parser limits what a text may be: one made only of
    // digits would be read as a number before the table is consulted, one containing "." or "/"
    // would be split, and one longer than 31 characters would be rejected. "_7bit" works because
    // its underscore makes it a word. cfg_idToWord hands out this very pointer, so the text has to
    // live as long as the program, as a string literal does.
    const char* text;
    // Both lookups add the bit with OR, so "app" with 100 is the word 0x80000064. An id must lie
    // between 1 and 0x7FFFFFFF: 0 would give 0x80000000, which is cfgID_NULL and would end a word
    // list. It must also be unique, since two entries sharing an id would both parse but print as
    // the first. Ids 1, 2 and 3 have to agree with cfgID_ANY_NUMBER, cfgID_ERROR and
    // cfgID_ANY_WORD.
    uint32_t id; // without cfgID_KEYWORD
};

// clang-format off
inline constexpr cfgKeyWord cfg_keyWordTable[] = {
    {"cfgdbtest", 10}, {"integer", 11}, {"rangedinteger", 12}, {"unsigned", 13},
    {"rangedunsigned", 14}, {"integerlist", 15}, {"boolean", 16}, {"string", 17},
    {"enumerated", 18}, {"macaddress", 19}, {"ipaddress", 20}, {"binary", 21}, {"unistring", 22},
    {"users", 30}, {"name", 31}, {"password", 32}, {"passwords", 33}, {"access", 34},
    {"hidden", 35}, {"level", 36}, {"state", 37}, {"_readonly", 38}, {"_value", 39},
    {"current", 40}, {"quillmar", 41},
    {"terminal", 50}, {"model", 51},
    {"maxnumapps", 71},
    {"app", 100}, {"fontsize", 101}, {"path", 102}, {"default", 103}, {"enabled", 104},
    {"type", 105}, {"mode", 106}, {"termno", 107}, {"screen", 108}, {"colnum", 109},
    {"rownum", 110}, {"video", 111}, {"bold", 112}, {"blink", 113}, {"reverse", 114},
    {"underline", 115}, {"label", 116}, {"origin", 117}, {"x", 118}, {"y", 119},
    {"anchorview", 120}, {"charset", 121}, {"prefix", 122}, {"suffix", 123}, {"in", 124},
    {"out", 125}, {"test", 126}, {"tests", 127}, {"conntype", 128}, {"addr", 129}, {"port", 130},
    {"pid", 131},
    {"kova", 200}, {"scroll", 201}, {"pagessaved", 202}, {"field", 203}, {"fieldorder", 204},
    {"fields", 205}, {"fieldsperpage", 206}, {"appparameter", 207}, {"appendenter", 208},
    {"appendf0", 209},
    {"mixedaiag", 211}, {"rejectifalpha", 212}, {"enteronarrow", 213}, {"entertof0", 214},
    {"entrymode", 215}, {"openfkeyonly", 216}, {"ignorebarcodefield", 217}, {"enhanced", 218},
    {"hmatchchar", 219}, {"vmatchchar", 220}, {"fillchar", 221}, {"uppercase", 222},
    {"characters", 223}, {"errfunckey", 224}, {"features", 225}, {"lclprocess", 226},
    {"queueing", 227}, {"saveonreset", 228}, {"si", 229}, {"so", 230}, {"crc", 231},
    {"printer", 232}, {"fkey", 233}, {"sendmile", 234}, {"nextx", 235}, {"kbdlocked", 236},
    {"binaryprint", 237}, {"allfieldvideo", 238}, {"autorepfn", 239}, {"autorepto", 240},
    {"contnextfield", 241}, {"pagetest", 242},
    {"ansi", 300}, {"pagenum", 301}, {"col132", 302}, {"col80", 303}, {"arrowmode", 304},
    {"blockmode", 305}, {"kbdlock", 306}, {"xmitcount", 307}, {"xmitenter", 308}, {"xmitkey", 309},
    {"xmitmode", 310}, {"xmitwait", 311}, {"fetm", 312}, {"gatm", 313}, {"matm", 314},
    {"satm", 315}, {"ttm", 316}, {"eobchars", 317}, {"eolchars", 318}, {"devattr", 319},
    {"autoanswer", 320}, {"_7bit", 321}, {"kbdmode", 322}, {"echomode", 323}, {"delkey", 324},
    {"prtscrkey", 325}, {"insert", 326}, {"newline", 327}, {"disablekbd", 328}, {"editmode", 329},
    {"autowrap", 330}, {"erasuremode", 331}, {"tabstopmode", 332}, {"editextent", 333},
    {"dispcontrols", 334}, {"asyncin", 335}, {"start", 336}, {"end", 337}, {"host", 338},
    {"serial", 400},
    {"baud", 402}, {"stopbits", 403}, {"flowctrl", 404}, {"parity", 405}, {"buffer", 406},
    {"inputtmo", 407}, {"databits", 408}, {"retries", 409}, {"outputtmo", 410},
    {"network", 460}, {"localip", 461}, {"netmask", 462}, {"defaultgateway", 463},
    {"employbootp", 464}, {"enabledhcp", 465},
    {"viewmgr", 470}, {"customchar", 471}, {"viewids", 472}, {"splitscreen", 473},
    {"display", 474}, {"shift", 475}, {"increment", 476}, {"use", 477}, {"cursorblock", 478},
    {"foreground", 479}, {"background", 480}, {"colouroverride", 481},
    {"scanner", 500},
    {"options", 538},
    {"verify", 501}, {"security", 502}, {"beamlockout", 503}, {"shortcode", 504}, {"code39", 505},
    {"code128", 506}, {"ean13", 507}, {"ean8", 508}, {"upca", 509}, {"upce", 510},
    {"codabar", 511}, {"code93", 512}, {"code11", 513}, {"itfchk", 514}, {"i2of5", 515},
    {"msiplessy", 516}, {"d2of5", 517}, {"fieldsize", 518}, {"prefixchar", 519},
    {"suffixchar", 520}, {"stripleading", 521}, {"fullascii", 522}, {"mod43chk", 523},
    {"mod10chk", 524}, {"includechk", 525}, {"aiagstrip", 526}, {"erraccept", 527},
    {"standard", 528}, {"ucc128", 529}, {"eanucc128", 530}, {"includesym", 531},
    {"inccountry", 532}, {"addendum", 533}, {"incnumsys", 534}, {"exptoupca", 535},
    {"onechkdigit", 536}, {"twochkdigits", 537},
    {"striptrailing", 539}, {"enabledsymbologies", 540},
    {"system", 600}, {"keyboard", 601}, {"autorepeat", 602}, {"delay", 603}, {"macros", 604},
    {"indicators", 605}, {"softkeys", 606}, {"volume", 607}, {"wavefile", 608},
    {"lowbattery", 609}, {"scanaccept", 610}, {"scanreject", 611}, {"loud", 612}, {"error", 613},
    {"normal", 614}, {"sound", 615}, {"keyclick", 616}, {"screentaps", 617}, {"contrast", 618},
    {"rate", 619}, {"powermgmt", 620}, {"battery", 621}, {"acline", 622}, {"duration", 623},
    {"user", 624}, {"supervisor", 625}, {"screenswitch", 626}, {"viewmode", 627},
    {"userparams", 628}, {"contrastchg", 629}, {"fontchg", 630}, {"accentmode", 631},
    {"unimode", 632}, {"tone", 633},
    {"radio", 700}, {"channel", 701}, {"company", 702}, {"product", 703}, {"info", 704},
    {"domain", 705},
    {"dot11", 720}, {"essid", 721}, {"ownname", 722}, {"apdensity", 723}, {"datarate", 724},
    {"reservation", 725}, {"powersaving", 726}, {"rxmulticasts", 727}, {"sleepduration", 728},
    {"fragmentation", 729},
    {"cellular802", 750}, {"autoid", 751}, {"radioaddr", 752}, {"startrtt", 753},
    {"protocoltype", 754},
    {"udpvz", 760},
    {"peekpad", 770}, {"anchorline", 771}, {"anchorcolumn", 772}, {"followcursor", 773},
    {"lineoffset", 774}, {"columnoffset", 775}, {"wraparound", 776}, {"panning", 777},
    {"linescrolling", 778}, {"brightness", 779}, {"arrows", 780}, {"version", 781},
    {"#", 1}, {"$", 3}, {"ERROR", 2},
};
// clang-format on

inline constexpr int cfg_keyWordCount = sizeof cfg_keyWordTable / sizeof cfg_keyWordTable[0];
// Stops the build when an entry is added or lost without this number being changed as well, so a
// line dropped from the long table by accident is noticed. Only the count is checked: a changed
// id, a repeated id or a misspelled text still compiles. Adding one word means raising the number
// by one.
static_assert(cfg_keyWordCount == 281);
