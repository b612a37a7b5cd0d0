/*
 * Forwards each flash store call to the currently installed store through one atomic pointer. That
 * pointer is never null: with nothing installed it refers to a built-in empty store, so the
 * forwarding functions need no check.
 */
#include "cfg/cfgFlash.h"

#include <atomic>

namespace {

// Holds nothing. Staging is refused so that no commit reports success
// while its values go nowhere.
class NoStore : public cfgFlashStore {
public:
    oslStatus Get(const cfgKey*, uint8_t**, uint32_t*) override { return OSL_NOT_FOUND; }
    oslStatus Put(const cfgKey*, const uint8_t*, uint32_t) override {
        return OSL_SERVICE_UNAVAILABLE;
    }
    oslStatus Delete(const cfgKey*) override { return OSL_NOT_FOUND; }
    oslStatus Commit() override { return OSL_SERVICE_UNAVAILABLE; }
    void ClearStaging() override {}
    oslStatus Erase() override { return OSL_SERVICE_UNAVAILABLE; }
    // An empty listing succeeds without calling the visitor.
    oslStatus ListKeys(const cfgKey*, cfgF_KeyVisitor, void*) override { return OSL_OK; }
};

NoStore noStore;
std::atomic<cfgFlashStore*> current{&noStore};

cfgFlashStore* Store() {
    return current.load();
}

} // namespace

// Swaps in one step, but does not wait for calls already running in the previous store, so its
// owner must not destroy it before they end.
cfgFlashStore* cfgF_SetStore(cfgFlashStore* store) {
    cfgFlashStore* previous = current.exchange(store ? store : &noStore);
    return previous == &noStore ? nullptr : previous;
}

oslStatus cfgF_Get(const cfgKey* key, uint8_t** value, uint32_t* length) {
    return Store()->Get(key, value, length);
}

oslStatus cfgF_Put(const cfgKey* key, const uint8_t* value, uint32_t length) {
    return Store()->Put(key, value, length);
}

oslStatus cfgF_Delete(const cfgKey* key) {
    return Store()->Delete(key);
}
oslStatus cfgF_Commit() {
    return Store()->Commit();
}
void cfgF_ClearStaging() {
    Store()->ClearStaging();
}
oslStatus cfgF_Erase() {
    return Store()->Erase();
}

oslStatus cfgF_ListKeys(const cfgKey* branch, cfgF_KeyVisitor visit, void* context) {
    return Store()->ListKeys(branch, visit, context);
}
