// SPDX-License-Identifier: GPL-3.0-or-later
// libssh2 is loaded when an SFTP connection first needs it, as libcurl is
// (PLMCurlLibrary.cpp): the program is not linked with it. The functions the
// SFTP session calls are defined here, each forwarding to the library's own
// once it is loaded; when it cannot be loaded every call fails as libssh2
// reports a failure.
#include <QtGlobal>

#include <libssh2.h>

#include <mutex>

#include <dlfcn.h>

// Result type, name, parameters, arguments, the result when not loaded.
#define PLM_SSH_FUNCTIONS(X)                                                                                           \
    X(int, libssh2_init, (int flags), (flags), LIBSSH2_ERROR_ALLOC)                                                    \
    X(LIBSSH2_SESSION *, libssh2_session_init_ex,                                                                      \
      (LIBSSH2_ALLOC_FUNC((*allocate)), LIBSSH2_FREE_FUNC((*release)), LIBSSH2_REALLOC_FUNC((*reallocate)),            \
       void *abstract),                                                                                                \
      (allocate, release, reallocate, abstract), nullptr)                                                              \
    X(int, libssh2_session_handshake, (LIBSSH2_SESSION * session, libssh2_socket_t socket), (session, socket),         \
      LIBSSH2_ERROR_SOCKET_NONE)                                                                                       \
    X(int, libssh2_session_method_pref, (LIBSSH2_SESSION * session, int type, const char *prefs),                      \
      (session, type, prefs), LIBSSH2_ERROR_METHOD_NOT_SUPPORTED)                                                      \
    X(const char *, libssh2_session_hostkey, (LIBSSH2_SESSION * session, size_t * length, int *type),                  \
      (session, length, type), nullptr)                                                                                \
    X(int, libssh2_session_last_error, (LIBSSH2_SESSION * session, char **message, int *length, int wantBuffer),       \
      (session, message, length, wantBuffer), LIBSSH2_ERROR_ALLOC)                                                     \
    X(int, libssh2_session_disconnect_ex,                                                                              \
      (LIBSSH2_SESSION * session, int reason, const char *description, const char *language),                          \
      (session, reason, description, language), 0)                                                                     \
    X(int, libssh2_session_free, (LIBSSH2_SESSION * session), (session), 0)                                            \
    X(int, libssh2_session_last_errno, (LIBSSH2_SESSION * session), (session), LIBSSH2_ERROR_SOCKET_NONE)              \
    X(char *, libssh2_userauth_list, (LIBSSH2_SESSION * session, const char *user, unsigned int length),               \
      (session, user, length), nullptr)                                                                                \
    X(int, libssh2_userauth_authenticated, (LIBSSH2_SESSION * session), (session), 0)                                  \
    X(int, libssh2_userauth_publickey_fromfile_ex,                                                                     \
      (LIBSSH2_SESSION * session, const char *user, unsigned int length, const char *publicKey,                        \
       const char *privateKey, const char *passphrase),                                                                \
      (session, user, length, publicKey, privateKey, passphrase), LIBSSH2_ERROR_AUTHENTICATION_FAILED)                 \
    X(int, libssh2_userauth_password_ex,                                                                               \
      (LIBSSH2_SESSION * session, const char *user, unsigned int userLength, const char *password,                     \
       unsigned int passwordLength, LIBSSH2_PASSWD_CHANGEREQ_FUNC((*change))),                                         \
      (session, user, userLength, password, passwordLength, change), LIBSSH2_ERROR_AUTHENTICATION_FAILED)              \
    X(LIBSSH2_KNOWNHOSTS *, libssh2_knownhost_init, (LIBSSH2_SESSION * session), (session), nullptr)                   \
    X(int, libssh2_knownhost_readfile, (LIBSSH2_KNOWNHOSTS * hosts, const char *file, int type), (hosts, file, type),  \
      LIBSSH2_ERROR_FILE)                                                                                              \
    X(int, libssh2_knownhost_checkp,                                                                                   \
      (LIBSSH2_KNOWNHOSTS * hosts, const char *host, int port, const char *key, size_t length, int mask,               \
       struct libssh2_knownhost **found),                                                                              \
      (hosts, host, port, key, length, mask, found), LIBSSH2_KNOWNHOST_CHECK_FAILURE)                                  \
    X(LIBSSH2_CHANNEL *, libssh2_channel_open_ex,                                                                      \
      (LIBSSH2_SESSION * session, const char *type, unsigned int typeLength, unsigned int window, unsigned int packet, \
       const char *message, unsigned int messageLength),                                                               \
      (session, type, typeLength, window, packet, message, messageLength), nullptr)                                    \
    X(int, libssh2_channel_process_startup,                                                                            \
      (LIBSSH2_CHANNEL * channel, const char *request, unsigned int requestLength, const char *message,                \
       unsigned int messageLength),                                                                                    \
      (channel, request, requestLength, message, messageLength), LIBSSH2_ERROR_CHANNEL_FAILURE)                        \
    X(ssize_t, libssh2_channel_read_ex, (LIBSSH2_CHANNEL * channel, int stream, char *buffer, size_t length),          \
      (channel, stream, buffer, length), LIBSSH2_ERROR_CHANNEL_FAILURE)                                                \
    X(ssize_t, libssh2_channel_write_ex, (LIBSSH2_CHANNEL * channel, int stream, const char *buffer, size_t length),   \
      (channel, stream, buffer, length), LIBSSH2_ERROR_CHANNEL_FAILURE)                                                \
    X(int, libssh2_channel_eof, (LIBSSH2_CHANNEL * channel), (channel), 1)                                             \
    X(int, libssh2_channel_close, (LIBSSH2_CHANNEL * channel), (channel), 0)                                           \
    X(int, libssh2_channel_free, (LIBSSH2_CHANNEL * channel), (channel), 0)

// Functions without a result get a table of three columns, since their forwarders have no failure
// value to return. A macro passed as X must take exactly these three arguments, so each use of the
// two tables comes as a pair of macros.
#define PLM_SSH_VOID_FUNCTIONS(X)                                                                                      \
    X(libssh2_session_set_blocking, (LIBSSH2_SESSION * session, int blocking), (session, blocking))                    \
    X(libssh2_session_set_timeout, (LIBSSH2_SESSION * session, long milliseconds), (session, milliseconds))            \
    X(libssh2_knownhost_free, (LIBSSH2_KNOWNHOSTS * hosts), (hosts))

namespace {

// One pointer per table entry, filled by ssh(). A field has the name of the library function it
// points to, so the same table word serves as field name here, as symbol name in the lookup and as
// function name in the forwarder.
struct SSH {
// The leading :: is needed because the field hides the function of the same name. decltype takes
// the pointer type from libssh2.h, not from the table's parameter list; the forwarders below must
// agree with that declaration too, or they do not compile.
#define PLM_SSH_MEMBER(result, name, parameters, arguments, failure) decltype(&::name) name = nullptr;
#define PLM_SSH_VOID_MEMBER(name, parameters, arguments) decltype(&::name) name = nullptr;
    PLM_SSH_FUNCTIONS(PLM_SSH_MEMBER)
    PLM_SSH_VOID_FUNCTIONS(PLM_SSH_VOID_MEMBER)
#undef PLM_SSH_MEMBER
#undef PLM_SSH_VOID_MEMBER
};

// Function is deduced from the field passed in, so the cast fits the function being looked up. The
// field is overwritten even when the symbol is absent: it becomes null and the result is false.
template<typename Function>
bool resolve(void *library, const char *name, Function &function)
{
    // Looking up through the handle searches the loaded library and what it depends on, not this
    // program, so the forwarder of the same name defined below is not found in its place.
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded once, by the first call from any thread; null when it cannot be.
const SSH *ssh()
{
    // The struct and ok are written only inside the call_once below, and a thread returning from
    // call_once sees those writes, so they are read afterwards without a lock.
    static SSH loaded;
    static bool ok = false;
    static std::once_flag once;
    // Threads that arrive during the first load wait here until it ends. The block returns
    // normally on failure too, which sets the flag, so a failed load is not tried again while the
    // process runs.
    std::call_once(once, [] {
        // RTLD_NOW binds the library's own undefined symbols at once, so an unusable library fails
        // here and not in the middle of a session. The handle is not closed, because the resolved
        // pointers lead into the library until exit.
        void *library = ::dlopen("libssh2.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qWarning("libssh2 could not be loaded: %s", ::dlerror());
            return;
        }
        ok = true;
// Because && stops at the first false, no dlsym call follows a failed one. With the third function
// absent, the first two fields are set, the third is null and the rest keep their initial null.
#define PLM_SSH_RESOLVE(result, name, parameters, arguments, failure) ok = ok && resolve(library, #name, loaded.name);
#define PLM_SSH_VOID_RESOLVE(name, parameters, arguments) ok = ok && resolve(library, #name, loaded.name);
        PLM_SSH_FUNCTIONS(PLM_SSH_RESOLVE)
        PLM_SSH_VOID_FUNCTIONS(PLM_SSH_VOID_RESOLVE)
#undef PLM_SSH_RESOLVE
#undef PLM_SSH_VOID_RESOLVE
        if (!ok) {
            // dlerror() describes the most recent failure, which is the lookup that ended the
            // chain, so the warning names the first absent function.
            qWarning("libssh2 lacks a function this program calls: %s", ::dlerror());
        }
    });
    // One absent function makes the whole library count as not loaded, even for functions that
    // were resolved. A caller with a non-null result can therefore use any field without testing
    // it.
    return ok ? &loaded : nullptr;
}

} // namespace

extern "C" {

// The arguments column carries its own parentheses, so placing it after s->name forms the call:
// the entry for libssh2_session_free becomes s->libssh2_session_free(session). Without the library
// the last column is returned, in the terms of each function: null for a session or channel, 1
// (end of data) from libssh2_channel_eof, 0 (not logged in) from libssh2_userauth_authenticated.
#define PLM_SSH_FORWARD(result, name, parameters, arguments, failure)                                                  \
    result name parameters                                                                                             \
    {                                                                                                                  \
        const SSH *s = ssh();                                                                                          \
        return s ? s->name arguments : failure;                                                                        \
    }
#define PLM_SSH_VOID_FORWARD(name, parameters, arguments)                                                              \
    void name parameters                                                                                               \
    {                                                                                                                  \
        if (const SSH *s = ssh())                                                                                      \
            s->name arguments;                                                                                         \
    }
// These expansions are the definitions the linker binds the program's libssh2 calls to. Another
// function needs a table entry first; the entry alone yields its field, its lookup and its
// forwarder.
PLM_SSH_FUNCTIONS(PLM_SSH_FORWARD)
PLM_SSH_VOID_FUNCTIONS(PLM_SSH_VOID_FORWARD)
#undef PLM_SSH_FORWARD
#undef PLM_SSH_VOID_FORWARD

} // extern "C"
