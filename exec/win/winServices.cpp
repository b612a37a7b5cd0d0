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
