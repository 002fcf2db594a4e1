#include "platform/tls_calls.h"

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>

#include <mutex>

// libcurl (7.88, built without UNICODE) keeps the SSPI function table that
// secur32's InitSecurityInterfaceA returned in this global, fills it during
// curl_global_init and calls every SSPI function through it. A libcurl that
// no longer has it fails the program's link, never its run.
extern "C" PSecurityFunctionTableA s_pSecFn;

namespace zundel::platform {

namespace {

std::mutex handleCallsMutex;
SecurityFunctionTableA systemTable;
SecurityFunctionTableA guardedTable;

SECURITY_STATUS SEC_ENTRY acquireCredentialsHandle(LPSTR principal, LPSTR package, unsigned long use, void* logonId,
                                                   void* authData, SEC_GET_KEY_FN getKey, void* getKeyArgument,
                                                   PCredHandle credential, PTimeStamp expiry) {
    std::lock_guard guard(handleCallsMutex);
    return systemTable.AcquireCredentialsHandleA(principal, package, use, logonId, authData, getKey, getKeyArgument,
                                                 credential, expiry);
}

SECURITY_STATUS SEC_ENTRY freeCredentialsHandle(PCredHandle credential) {
    std::lock_guard guard(handleCallsMutex);
    return systemTable.FreeCredentialsHandle(credential);
}

SECURITY_STATUS SEC_ENTRY initializeSecurityContext(PCredHandle credential, PCtxtHandle context, SEC_CHAR* target,
                                                    unsigned long request, unsigned long reserved1,
                                                    unsigned long dataRepresentation, PSecBufferDesc input,
                                                    unsigned long reserved2, PCtxtHandle newContext,
                                                    PSecBufferDesc output, unsigned long* attributes,
                                                    PTimeStamp expiry) {
    std::lock_guard guard(handleCallsMutex);
    return systemTable.InitializeSecurityContextA(credential, context, target, request, reserved1, dataRepresentation,
                                                  input, reserved2, newContext, output, attributes, expiry);
}

SECURITY_STATUS SEC_ENTRY deleteSecurityContext(PCtxtHandle context) {
    std::lock_guard guard(handleCallsMutex);
    return systemTable.DeleteSecurityContext(context);
}

}  // namespace

void serialiseTlsHandleCalls() {
    // Without the table libcurl's initialisation has failed, and no transfer runs.
    if (s_pSecFn == nullptr || s_pSecFn == &guardedTable) return;
    systemTable = *s_pSecFn;
    guardedTable = systemTable;
    guardedTable.AcquireCredentialsHandleA = &acquireCredentialsHandle;
    guardedTable.FreeCredentialsHandle = &freeCredentialsHandle;
    guardedTable.InitializeSecurityContextA = &initializeSecurityContext;
    guardedTable.DeleteSecurityContext = &deleteSecurityContext;
    s_pSecFn = &guardedTable;
}

}  // namespace zundel::platform
