#include "win/winServices.h"

#include "cfg/cfgKey.h"
#include "cfg/cfgProperties.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {

// --- Sounds

oslStatus SilentPlayer(int) {
    return OSL_OK;
}

std::atomic<winSoundPlayer> soundPlayer{&SilentPlayer};

// --- Settings

// A number key through the configuration repository: its value, or its
// properties-table default while nothing is stored. The key's row decides
// how it is read (a bool is not a uint to the database).
oslStatus RepositorySetting(const char* text, uint32_t* value) {
    if (text == nullptr || value == nullptr) return OSL_BAD_PARAMETER;
    cfgKey full;
    cfg_stringToKey(&full, text);
    const cfgProperty* row = cfg_findProperty(&full);
    if (row == nullptr) return OSL_NOT_FOUND;
    const char* dot = std::strrchr(text, '.');
    if (dot == nullptr) return OSL_NOT_FOUND;
    std::string root(text, size_t(dot - text));
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    st = branch.SetRoot(root.c_str());
    if (st != OSL_OK) return st;
    oslKey key(&st, &branch); // 4 until it has its name
    st = key.SetKey(dot + 1);
    if (st != OSL_OK) return st;
    switch (row->type) {
    case cfgTYPE_BOOL: {
        bool on = false;
        st = key.GetValue(&on);
        if (st == OSL_OK) *value = on ? 1 : 0;
        return st;
    }
    case cfgTYPE_INT:
    case cfgTYPE_VLIST: {
        int32_t number = 0;
        st = key.GetValue(&number);
        if (st == OSL_OK) *value = uint32_t(number);
        return st;
    }
    case cfgTYPE_UINT:
        return key.GetValue(value);
    default:
        return OSL_BAD_DATA_TYPE;
    }
}

std::atomic<winSettingReader> settingReader{&RepositorySetting};

// --- View colours

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kPalette[8] = {{0, 0, 0},   {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                             {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

int PaletteContrast(int index) {
    if (index < 0 || index > 7) return 0;
    Rgb c = kPalette[index];
    Rgb inverse{uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)};
    for (int i = 0; i < 8; ++i) {
        const Rgb& p = kPalette[i];
        if (p.r == inverse.r && p.g == inverse.g && p.b == inverse.b) return i;
    }
    return (index + 1) % 8;
}

void SettingColours(int* foreground, int* background) {
    uint32_t fg = 0;
    uint32_t bg = 7;
    if (win_ReadSetting("viewmgr.foreground", &fg) != OSL_OK || fg > 7) fg = 0;
    if (win_ReadSetting("viewmgr.background", &bg) != OSL_OK || bg > 7) bg = 7;
    if (fg == bg) fg = uint32_t(win_ContrastColour(int(fg)));
    if (foreground) *foreground = int(fg);
    if (background) *background = int(bg);
}

constexpr winColourSource kStandInColours = {&PaletteContrast, &SettingColours};

std::atomic<const winColourSource*> colourSource{&kStandInColours};

} // namespace

winSoundPlayer win_SetSoundPlayer(winSoundPlayer player) {
    return soundPlayer.exchange(player ? player : &SilentPlayer);
}

oslStatus win_PlaySound(int sound) {
    return soundPlayer.load()(sound);
}

winSettingReader win_SetSettingReader(winSettingReader reader) {
    return settingReader.exchange(reader ? reader : &RepositorySetting);
}

oslStatus win_ReadSetting(const char* key, uint32_t* value) {
    return settingReader.load()(key, value);
}

const winColourSource* win_SetColourSource(const winColourSource* source) {
    return colourSource.exchange(source ? source : &kStandInColours);
}

int win_ContrastColour(int index) {
    return colourSource.load()->contrast(index);
}

void win_ViewColours(int* foreground, int* background) {
    colourSource.load()->viewColours(foreground, background);
}
