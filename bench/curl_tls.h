// The TLS settings of the program's fetcher, for the benchmarks' own libcurl
// clients (the start floor, the Windows fetch floor): HTTP/1.1, TLS 1.2 at
// least, the given roots as a blob and nothing else trusted, revocation
// checked where the TLS library can, and an HTTP error status as a failure.
#pragma once

#include <curl/curl.h>

inline void useProgramTlsSettings(CURL* easy, curl_blob* roots) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, roots);
    curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
}
