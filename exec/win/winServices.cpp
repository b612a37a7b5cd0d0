#include "win/winServices.h"

#include "cfg/cfgKey.h"
#include "cfg/cfgProperties.h"

#include <atomic>

namespace {

// --- Sounds

oslStatus SilentPlayer(int) {
    return OSL_OK;
}

std::atomic<winSoundPlayer> soundPlayer{&SilentPlayer};

// --- Settings

// The properties table's default of a number key.
oslStatus DefaultSetting(const char* key, uint32_t* value) {
    if (key == nullptr || value == nullptr) return OSL_BAD_PARAMETER;
    cfgKey k;
    cfg_stringToKey(&k, key);
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint32_t type = 0;
    oslStatus status = cfg_getDefault(&k, &bytes, &length, &type);
    if (status != OSL_OK) return status;
    if (!cfg_isNumberType(type) || length != 4 || bytes == nullptr) return OSL_BAD_DATA_TYPE;
    *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
             uint32_t(bytes[3]) << 24;
    return OSL_OK;
}

std::atomic<winSettingReader> settingReader{&DefaultSetting};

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
    return settingReader.exchange(reader ? reader : &DefaultSetting);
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
