# Test builds of the program talk to a distribution on this machine: their
# build settings hold signing keys and a certificate authority made here, once
# per build tree, and a base URL on localhost. The end-to-end tests publish
# with those keys and serve with a certificate from that authority.
#
# Made in ${CMAKE_BINARY_DIR}/e2e:
#   launcher.pem, runtime.pem   Ed25519 private keys ("zundel.v1", "zundel.jvm.v1")
#   ca.pem, ca.key              the authority the program trusts
#   localhost.pem/.key          server certificate for localhost and 127.0.0.1
#   wronghost.pem/.key          same authority, another host name
#   stranger-ca.pem, stranger.pem/.key   an authority the program does not
#                                        trust, and a localhost certificate from it

option(ZUNDEL_E2E "Build settings for the end-to-end tests (keys, CA, base URL on localhost)" ${ZUNDEL_TESTS})
set(ZUNDEL_E2E_PORT 47443 CACHE STRING "Port of the end-to-end tests' HTTPS server")

if(ZUNDEL_E2E)
  find_program(ZUNDEL_OPENSSL openssl REQUIRED)
  set(ZUNDEL_E2E_DIR ${CMAKE_BINARY_DIR}/e2e)
  file(MAKE_DIRECTORY ${ZUNDEL_E2E_DIR})

  function(_zundel_e2e_run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${ZUNDEL_E2E_DIR}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "end-to-end material: '${ARGN}' failed: ${error}")
    endif()
  endfunction()

  foreach(key launcher runtime)
    if(NOT EXISTS ${ZUNDEL_E2E_DIR}/${key}.pem)
      _zundel_e2e_run(${ZUNDEL_OPENSSL} genpkey -algorithm ed25519 -out ${key}.pem.new)
      file(RENAME ${ZUNDEL_E2E_DIR}/${key}.pem.new ${ZUNDEL_E2E_DIR}/${key}.pem)
    endif()
    # The raw public key is the last 32 bytes of its DER form.
    _zundel_e2e_run(${ZUNDEL_OPENSSL} pkey -in ${key}.pem -pubout -outform DER -out ${key}.pub.der)
    file(READ ${ZUNDEL_E2E_DIR}/${key}.pub.der der HEX)
    string(LENGTH "${der}" length)
    math(EXPR start "${length} - 64")
    string(SUBSTRING "${der}" ${start} 64 ZUNDEL_E2E_KEY_${key})
  endforeach()

  # Whether a certificate's ECDSA signature writes r and s in 32 bytes or
  # more. A P-256 value below 2^248 is written shorter (one signature in
  # about 128), and Wine's certificate chain check was seen to reject an
  # authority whose self-signature had a 31-byte value ("signature not
  # valid"), failing every end-to-end test under Wine for that build tree.
  # Material with such a signature is signed again.
  function(_zundel_e2e_full_signature pem result)
    execute_process(COMMAND ${ZUNDEL_OPENSSL} asn1parse -in ${pem} WORKING_DIRECTORY ${ZUNDEL_E2E_DIR}
                    OUTPUT_VARIABLE structure ERROR_QUIET)
    # The certificate's last field is the signature, a BIT STRING at depth 1.
    string(REGEX MATCHALL "[0-9]+:d=1 [^\n]*BIT STRING" fields "${structure}")
    list(POP_BACK fields signature)
    string(REGEX MATCH "^[0-9]+" offset "${signature}")
    execute_process(COMMAND ${ZUNDEL_OPENSSL} asn1parse -in ${pem} -strparse ${offset}
                    WORKING_DIRECTORY ${ZUNDEL_E2E_DIR} OUTPUT_VARIABLE values ERROR_QUIET)
    string(REGEX MATCHALL "l= *[0-9]+ prim: INTEGER" integers "${values}")
    list(LENGTH integers count)
    set(full FALSE)
    if(count EQUAL 2)
      set(full TRUE)
      foreach(integer IN LISTS integers)
        string(REGEX MATCH "[0-9]+" length "${integer}")
        if(length LESS 32)
          set(full FALSE)
        endif()
      endforeach()
    endif()
    set(${result} ${full} PARENT_SCOPE)
  endfunction()

  # Runs the command (the rest of the arguments), which writes NAME.pem.new,
  # until the certificate's signature is of full length, and puts it in
  # place as NAME.pem.
  function(_zundel_e2e_sign name)
    foreach(attempt RANGE 1 20)
      _zundel_e2e_run(${ARGN})
      _zundel_e2e_full_signature(${name}.pem.new full)
      if(full)
        file(RENAME ${ZUNDEL_E2E_DIR}/${name}.pem.new ${ZUNDEL_E2E_DIR}/${name}.pem)
        return()
      endif()
    endforeach()
    message(FATAL_ERROR "end-to-end material: no signature of full length for ${name} in 20 attempts")
  endfunction()

  # An authority and the certificates it issues (ten years; made once).
  function(_zundel_e2e_ca name subject)
    if(NOT EXISTS ${ZUNDEL_E2E_DIR}/${name}.pem)
      _zundel_e2e_sign(${name} ${ZUNDEL_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
                       -keyout ${name}.key -out ${name}.pem.new -days 3650 -subj "/CN=${subject}"
                       -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign)
    endif()
  endfunction()
  function(_zundel_e2e_certificate name ca names)
    if(NOT EXISTS ${ZUNDEL_E2E_DIR}/${name}.pem)
      file(WRITE ${ZUNDEL_E2E_DIR}/${name}.ext
           "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=${names}\n")
      _zundel_e2e_run(${ZUNDEL_OPENSSL} req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
                      -keyout ${name}.key -out ${name}.csr -subj "/CN=${name}")
      _zundel_e2e_sign(${name} ${ZUNDEL_OPENSSL} x509 -req -in ${name}.csr -CA ${ca}.pem -CAkey ${ca}.key
                       -CAcreateserial -days 3650 -extfile ${name}.ext -out ${name}.pem.new)
    endif()
  endfunction()
  _zundel_e2e_ca(ca "zundel end-to-end CA")
  _zundel_e2e_ca(stranger-ca "zundel stranger CA")
  _zundel_e2e_certificate(localhost ca "DNS:localhost,IP:127.0.0.1")
  _zundel_e2e_certificate(wronghost ca "DNS:wronghost.invalid")
  _zundel_e2e_certificate(stranger stranger-ca "DNS:localhost,IP:127.0.0.1")

  set(ZUNDEL_KEY_LAUNCHER ${ZUNDEL_E2E_KEY_launcher} CACHE STRING "Ed25519 public key 'zundel.v1', 64 hex digits" FORCE)
  set(ZUNDEL_KEY_RUNTIME ${ZUNDEL_E2E_KEY_runtime} CACHE STRING "Ed25519 public key 'zundel.jvm.v1', 64 hex digits" FORCE)
  set(ZUNDEL_TRUSTED_ROOTS ${ZUNDEL_E2E_DIR}/ca.pem CACHE FILEPATH "PEM file of the trusted root certificates to embed" FORCE)
  set(ZUNDEL_BASE_URL "https://localhost:${ZUNDEL_E2E_PORT}/" CACHE STRING "Distribution base URL (ends with /)" FORCE)
endif()
