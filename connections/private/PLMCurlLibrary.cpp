// SPDX-License-Identifier: GPL-3.0-or-later
// libcurl is loaded when a connection first needs it, not at start-up: with
// its TLS, SSH, Kerberos and LDAP libraries it is a quarter of the libraries
// the program would otherwise map before its first window. The program is
// not linked with libcurl; the functions it calls are defined here, each
// forwarding to the library's own once it is loaded. When the library cannot
// be loaded every call fails as libcurl reports a failure (no handle, an
// error code).
#include <QtGlobal>

#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include <dlfcn.h>

namespace {

// Defines the libcurl functions the program calls and passes each call to a table of pointers
// looked up in the real library. The first call to reach curl() opens the library and fills this
// table; later calls only read it. Either the whole table is usable or curl() gives null: one
// missing function makes every wrapper report failure, so a wrapper tests that one pointer and not
// its own entry. decltype takes each pointer's type from curl.h, so a wrapper and its entry cannot
// drift apart unnoticed.
struct Curl {
    void *library = nullptr;
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_version_info) versionInfo = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_reset) easyReset = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) urlSet = nullptr;
    decltype(&::curl_url_cleanup) urlCleanup = nullptr;
    decltype(&::curl_share_init) shareInit = nullptr;
    decltype(&::curl_share_setopt) shareSetopt = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_timeout) multiTimeout = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
};

// Function is deduced from the table's field, so the address gets the type declared in curl.h. A
// false result ends the chain of lookups in curl().
template<typename Function>
bool resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded once, by the first call from any thread; null when it cannot be.
const Curl *curl()
{
    static Curl loaded;
    static bool ok = false;
    static std::once_flag once;
    // Other threads wait here until the first load has finished, and then see its results. A
    // failed load returns normally, so the flag is spent and loading is not tried again.
    std::call_once(once, [] {
        // RTLD_NOW binds the library's functions here, so one that cannot be bound fails the load
        // and not some later call. RTLD_LOCAL keeps its names, the same as those defined below,
        // out of the global lookup scope.
        void *library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qWarning("libcurl could not be loaded: %s", ::dlerror());
            return;
        }
        Curl &c = loaded;
        c.library = library;
        // The chain stops at the first name not found, so dlerror below still speaks of that one.
        // The lookup starts from the library's handle, which is why it finds the library's
        // function and not the wrapper of the same name. A new wrapper needs a field, a lookup
        // here and a definition below.
        ok = resolve(library, "curl_global_init", c.globalInit) && resolve(library, "curl_version_info", c.versionInfo)
            && resolve(library, "curl_easy_init", c.easyInit) && resolve(library, "curl_easy_setopt", c.easySetopt)
            && resolve(library, "curl_easy_getinfo", c.easyGetinfo)
            && resolve(library, "curl_easy_perform", c.easyPerform) && resolve(library, "curl_easy_reset", c.easyReset)
            && resolve(library, "curl_easy_cleanup", c.easyCleanup)
            && resolve(library, "curl_easy_strerror", c.easyStrerror)
            && resolve(library, "curl_slist_append", c.slistAppend)
            && resolve(library, "curl_slist_free_all", c.slistFreeAll) && resolve(library, "curl_url", c.url)
            && resolve(library, "curl_url_set", c.urlSet) && resolve(library, "curl_url_cleanup", c.urlCleanup)
            && resolve(library, "curl_share_init", c.shareInit) && resolve(library, "curl_share_setopt", c.shareSetopt)
            && resolve(library, "curl_multi_init", c.multiInit)
            && resolve(library, "curl_multi_add_handle", c.multiAddHandle)
            && resolve(library, "curl_multi_remove_handle", c.multiRemoveHandle)
            && resolve(library, "curl_multi_perform", c.multiPerform)
            && resolve(library, "curl_multi_poll", c.multiPoll) && resolve(library, "curl_multi_wakeup", c.multiWakeup)
            && resolve(library, "curl_multi_timeout", c.multiTimeout)
            && resolve(library, "curl_multi_info_read", c.multiInfoRead);
        if (!ok) {
            qWarning("libcurl lacks a function this program calls: %s", ::dlerror());
        }
    });
    // The library stays open for the life of the process, since the table's pointers lead into it.
    return ok ? &loaded : nullptr;
}

// The option's one argument: a long, a curl_off_t, an object or a function
// pointer. On this platform each is passed as one 64-bit integer argument,
// so it is read and handed on as a pointer-sized value.
static_assert(sizeof(long) == sizeof(void *) && sizeof(curl_off_t) == sizeof(void *));

} // namespace

// libcurl's own declarations end the named arguments with an enum; va_start
// after it is what libcurl itself does.
#pragma GCC diagnostic ignored "-Wvarargs"

extern "C" {

CURLcode curl_global_init(long flags)
{
    const Curl *c = curl();
    return c ? c->globalInit(flags) : CURLE_FAILED_INIT;
}

curl_version_info_data *curl_version_info(CURLversion version)
{
    const Curl *c = curl();
    return c ? c->versionInfo(version) : nullptr;
}

CURL *curl_easy_init()
{
    const Curl *c = curl();
    return c ? c->easyInit() : nullptr;
}

// A variable argument list cannot be handed on as it is, so its one argument is taken out and
// passed to the real function as a pointer-sized value: 30L travels as the pointer value 30, and
// libcurl reads it as a long again. Callers must pass numbers as long or curl_off_t, as libcurl
// asks; a plain int is narrower than what is read here.
CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    void *value = va_arg(arguments, void *);
    va_end(arguments);
    const Curl *c = curl();
    return c ? c->easySetopt(handle, option, value) : CURLE_FAILED_INIT;
}

// The argument is the address libcurl writes the answer to. Without the library nothing is written
// there, so the code must be tested before the variable is used.
CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...)
{
    va_list arguments;
    va_start(arguments, info);
    void *value = va_arg(arguments, void *);
    va_end(arguments);
    const Curl *c = curl();
    return c ? c->easyGetinfo(handle, info, value) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL *handle)
{
    const Curl *c = curl();
    return c ? c->easyPerform(handle) : CURLE_FAILED_INIT;
}

// There is no code to return, so without the library the call does nothing; no handle can have
// come from curl_easy_init then either.
void curl_easy_reset(CURL *handle)
{
    if (const Curl *c = curl()) {
        c->easyReset(handle);
    }
}

void curl_easy_cleanup(CURL *handle)
{
    if (const Curl *c = curl()) {
        c->easyCleanup(handle);
    }
}

// This text is fixed because asking libcurl to explain a code would need the library.
const char *curl_easy_strerror(CURLcode code)
{
    const Curl *c = curl();
    return c ? c->easyStrerror(code) : "libcurl could not be loaded";
}

// Null means that nothing was appended and the old list is still the caller's, so keep the old
// head until the result is tested.
struct curl_slist *curl_slist_append(struct curl_slist *list, const char *text)
{
    const Curl *c = curl();
    return c ? c->slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist *list)
{
    if (const Curl *c = curl()) {
        c->slistFreeAll(list);
    }
}

CURLU *curl_url()
{
    const Curl *c = curl();
    return c ? c->url() : nullptr;
}

// The URL functions have their own set of codes, in which CURLUE_OUT_OF_MEMORY serves as the
// failure here.
CURLUcode curl_url_set(CURLU *url, CURLUPart part, const char *content, unsigned int flags)
{
    const Curl *c = curl();
    return c ? c->urlSet(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU *url)
{
    if (const Curl *c = curl()) {
        c->urlCleanup(url);
    }
}

CURLSH *curl_share_init()
{
    const Curl *c = curl();
    return c ? c->shareInit() : nullptr;
}

// Takes its argument out in the same way as curl_easy_setopt; the failure comes from the share
// interface's own codes.
CURLSHcode curl_share_setopt(CURLSH *share, CURLSHoption option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    void *value = va_arg(arguments, void *);
    va_end(arguments);
    const Curl *c = curl();
    return c ? c->shareSetopt(share, option, value) : CURLSHE_NOT_BUILT_IN;
}

CURLM *curl_multi_init()
{
    const Curl *c = curl();
    return c ? c->multiInit() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *handle)
{
    const Curl *c = curl();
    return c ? c->multiAddHandle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *handle)
{
    const Curl *c = curl();
    return c ? c->multiRemoveHandle(multi, handle) : CURLM_BAD_HANDLE;
}

// Without the library, running is not written, so a loop that counts on it must test the returned
// code first.
CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    const Curl *c = curl();
    return c ? c->multiPerform(multi, running) : CURLM_BAD_HANDLE;
}

// Without the library this returns at once and does not wait for the time-out, so a loop that
// ignored the code would spin.
CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extra[], unsigned int extraCount, int timeout, int *ready)
{
    const Curl *c = curl();
    return c ? c->multiPoll(multi, extra, extraCount, timeout, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM *multi)
{
    const Curl *c = curl();
    return c ? c->multiWakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_timeout(CURLM *multi, long *milliseconds)
{
    const Curl *c = curl();
    return c ? c->multiTimeout(multi, milliseconds) : CURLM_BAD_HANDLE;
}

// Null is also libcurl's answer when no message is left, so a loop that drains messages simply
// ends; left is not written when the library is not loaded.
CURLMsg *curl_multi_info_read(CURLM *multi, int *left)
{
    const Curl *c = curl();
    return c ? c->multiInfoRead(multi, left) : nullptr;
}

} // extern "C"
