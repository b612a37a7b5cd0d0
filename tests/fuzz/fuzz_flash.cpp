// The flash block files: two files of any content in the store's folder,
// read and checked at start, every stored value listed and read, one value
// changed and committed, then both written back.
#include "cfg/cfgFCore.h"
#include "cfg/cfgKey.h"
#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Visit {
    cfgFCore* store;
    int keys;
};

oslStatus ReadValue(const cfgKey* key, void* context) {
    Visit* v = static_cast<Visit*>(context);
    uint8_t* value = nullptr;
    uint32_t length = 0;
    if (v->store->Get(key, &value, &length) == OSL_OK) {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum = uint8_t(sum + value[i]); // every byte handed out must be readable
        free(value);
    }
    return ++v->keys < 5000 ? OSL_OK : OSL_REACHED_LIMIT;
}

// A block file: the input's bytes, then erased bytes up to the block size
// when the first byte asks for a whole block (a short file is refused at
// once, which the fuzzer would otherwise find nearly always).
std::vector<uint8_t> BlockFile(fuzz::Input* in, size_t n, bool whole) {
    size_t got;
    const uint8_t* p = in->Take(n, &got);
    std::vector<uint8_t> file(p, p + got);
    if (whole && file.size() < cfgF_BLOCK_SIZE) file.resize(cfgF_BLOCK_SIZE, 0xFF);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    fuzz::Input in(data, size);
    const uint8_t shape = in.Byte();
    const size_t half = in.Left() / 2;
    const std::vector<uint8_t> a = BlockFile(&in, half, shape & 1);
    const std::vector<uint8_t> b = BlockFile(&in, in.Left(), shape & 2);
    fuzz::WriteFile(fuzz::PathOf("OpenOVa_100.par"), a.data(), a.size());
    if (!(shape & 4)) fuzz::WriteFile(fuzz::PathOf("OpenOVb_100.par"), b.data(), b.size());
    {
        cfgFCore store(fuzz::Folder().c_str());
        if (store.Init() == OSL_OK) {
            store.CheckCRC();
            cfgKey all{};
            Visit v{&store, 0};
            store.ListKeys(&all, &ReadValue, &v);
            cfgKey key{};
            cfg_stringToKey(&key, "app.1.host.port");
            const uint8_t value[4] = {0, 0, 0x1F, 0x90};
            if (store.Put(&key, value, sizeof value) == OSL_OK) store.Commit();
            store.SaveAll();
        }
    }
    fuzz::ClearFolder();
    return 0;
}
