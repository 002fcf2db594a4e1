#pragma once

namespace zundel::platform {

// The HTTPS client's TLS layer as the system provides it (Windows: SSPI and
// its schannel package, through libcurl; Linux: OpenSSL inside libcurl).
//
// Makes the calls that create and delete TLS credentials and connections go
// one at a time, from whichever thread. Wine's schannel keeps the handles of
// all credentials and connections in one table without a lock: two download
// threads opening or closing connections at the same moment can give two
// connections one handle, after which every handshake of the process fails
// with SEC_E_INTERNAL_ERROR. Windows' own schannel needs no such care; a lock
// around a handful of handshake calls per run costs it nothing measurable.
// The data calls (encrypting, decrypting) are not serialised.
//
// Call once, after libcurl's global initialisation and before the first
// transfer, from one thread. Does nothing on Linux.
void serialiseTlsHandleCalls();

}  // namespace zundel::platform
