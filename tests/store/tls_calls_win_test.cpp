// The system's TLS handle calls, as libcurl makes them from the download
// threads: credentials and connections created and deleted on many threads at
// once. Wine's schannel loses track of its handles here unless the client
// serialises those calls; Windows' own is safe either way.
#include <gtest/gtest.h>

#define SECURITY_WIN32
#include <windows.h>
#include <schannel.h>
#include <security.h>

#include <atomic>
#include <thread>
#include <vector>

#include "store/fetcher.h"

extern "C" PSecurityFunctionTableA s_pSecFn;  // libcurl's table, as the client uses it

namespace zundel {
namespace {

// One connection's life as far as the handle table sees it: credentials, the
// first handshake call (it writes the client's greeting without the network),
// and both handles deleted again. The first failure, or SEC_E_OK.
SECURITY_STATUS oneConnection(const SecurityFunctionTableA& calls) {
    SCHANNEL_CRED credentialData{};
    credentialData.dwVersion = SCHANNEL_CRED_VERSION;
    credentialData.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    CredHandle credential;
    TimeStamp expiry;
    char package[] = UNISP_NAME_A;
    SECURITY_STATUS status = calls.AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                             &credentialData, nullptr, nullptr, &credential, &expiry);
    if (status != SEC_E_OK) return status;

    SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &token};
    CtxtHandle context;
    unsigned long attributes = 0;
    char host[] = "localhost";
    status = calls.InitializeSecurityContextA(&credential, nullptr, host,
                                              ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_CONFIDENTIALITY,
                                              0, 0, nullptr, 0, &context, &output, &attributes, &expiry);
    if (token.pvBuffer != nullptr) calls.FreeContextBuffer(token.pvBuffer);
    if (status == SEC_I_CONTINUE_NEEDED) {
        status = calls.DeleteSecurityContext(&context);
    } else if (status == SEC_E_OK) {
        status = SEC_E_INTERNAL_ERROR;  // a handshake cannot end before the server's answer
    }
    const SECURITY_STATUS freed = calls.FreeCredentialsHandle(&credential);
    return status != SEC_E_OK ? status : freed;
}

TEST(TlsHandleCallsTest, ConnectionsMadeAndDeletedOnManyThreadsAtOnceAllSucceed) {
    const Fetcher fetcher = Fetcher::forObjects();  // the client's set-up, as in every run
    ASSERT_NE(s_pSecFn, nullptr);
    const SecurityFunctionTableA& calls = *s_pSecFn;

    constexpr int kThreads = 8;
    constexpr int kConnectionsPerThread = 1500;
    std::atomic<SECURITY_STATUS> firstFailure{SEC_E_OK};
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kConnectionsPerThread && failures.load() == 0; ++i) {
                    const SECURITY_STATUS status = oneConnection(calls);
                    if (status != SEC_E_OK && failures.fetch_add(1) == 0) firstFailure = status;
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0) << std::hex << "first failure: 0x" << static_cast<unsigned long>(firstFailure.load());
}

}  // namespace
}  // namespace zundel
