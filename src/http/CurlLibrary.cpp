/*
 * Loads libcurl at run time and binds every function the program uses into one CurlLibrary of
 * function pointers. curlLibrary() does this at most once per process and hands out either the
 * filled table or null.
 */
#include "http/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

template <typename Function>
bool bind(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

CurlLibrary* load() {
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here and not in the
    // middle of a call. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static CurlLibrary curl;
    CURLcode (*globalInit)(long) = nullptr;
    // The chain stops at the first missing symbol, and the fields after it stay unset. That is why
    // the table is handed out only when every bind succeeded.
    const bool bound = bind(handle, "curl_global_init", globalInit) &&
                       bind(handle, "curl_easy_init", curl.easyInit) &&
                       bind(handle, "curl_easy_cleanup", curl.easyCleanup) &&
                       bind(handle, "curl_easy_reset", curl.easyReset) &&
                       bind(handle, "curl_easy_setopt", curl.easySetopt) &&
                       bind(handle, "curl_easy_getinfo", curl.easyGetinfo) &&
                       bind(handle, "curl_multi_init", curl.multiInit) &&
                       bind(handle, "curl_multi_cleanup", curl.multiCleanup) &&
                       bind(handle, "curl_multi_add_handle", curl.multiAddHandle) &&
                       bind(handle, "curl_multi_remove_handle", curl.multiRemoveHandle) &&
                       bind(handle, "curl_multi_perform", curl.multiPerform) &&
                       bind(handle, "curl_multi_poll", curl.multiPoll) &&
                       bind(handle, "curl_multi_wakeup", curl.multiWakeup) &&
                       bind(handle, "curl_multi_info_read", curl.multiInfoRead) &&
                       bind(handle, "curl_slist_append", curl.slistAppend) &&
                       bind(handle, "curl_slist_free_all", curl.slistFreeAll);
    // libcurl needs its global initialisation before any other call; if that fails, callers are
    // given no library at all.
    if (!bound || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &curl;  // the library stays loaded for the rest of the run
}

}  // namespace

const CurlLibrary* curlLibrary() {
    static std::once_flag once;
    static const CurlLibrary* loaded = nullptr;
    // call_once makes concurrent first callers wait for a single load. A failed load is not tried
    // again, so every later call gets null.
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}
