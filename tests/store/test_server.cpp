// Empty: the test server's client is built once, as the library
// zundel_test_server (tests/support), which zundel_add_test links into every
// test registered with TESTSERVER. tests/publish/CMakeLists.txt still names
// this file among publish_sync_tests' sources; the file goes once it does not.
