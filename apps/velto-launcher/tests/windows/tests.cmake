# Windows-only tests, run under Wine through ctest (see with_wine.sh).
file(GLOB velto_windows_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(velto_windows_tests ${velto_windows_test_sources})
target_include_directories(velto_windows_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                                                       ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(velto_windows_tests PRIVATE velto_platform velto_core GTest::gtest)
# The end-to-end tests start the real program, found beside the test program.
add_dependencies(velto_windows_tests velto-launcher)
gtest_discover_tests(velto_windows_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 180
                     PROPERTIES LABELS windows)

add_executable(velto_wine_keep_alive ${CMAKE_CURRENT_LIST_DIR}/support/keep_alive.cpp)
target_link_options(velto_wine_keep_alive PRIVATE -mwindows)
add_dependencies(velto_windows_tests velto_wine_keep_alive)

# A stand-in WebView2Loader.dll in a folder of its own, for the WebView2 adapter's loader test.
add_library(velto_fake_webview2_loader SHARED
            ${CMAKE_CURRENT_LIST_DIR}/webview2_fake_loader/loader.cpp)
target_include_directories(velto_fake_webview2_loader PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src
                                                              ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velto_fake_webview2_loader PRIVATE ole32 shell32 uuid)
target_link_options(velto_fake_webview2_loader PRIVATE -static)
set_target_properties(velto_fake_webview2_loader PROPERTIES
  OUTPUT_NAME WebView2Loader PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fake_webview2_loader)
add_dependencies(velto_windows_tests velto_fake_webview2_loader)

# Stand-ins for a runtime's client library, for the paths without the loader: one of a runtime
# new enough, one of a runtime too old (102.0.1245.22 is the oldest this program runs on).
enable_language(RC)
function(velto_fake_webview2_client target folder version)
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/webview2_fake_loader/runtime_client.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/webview2_fake_loader/runtime_client.rc)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src
                                               ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${target} PRIVATE VELTO_FAKE_RUNTIME_VERSION=${version})
  target_link_libraries(${target} PRIVATE ole32 shell32 uuid)
  target_link_options(${target} PRIVATE -static)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME EmbeddedBrowserWebView PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${folder})
  add_dependencies(velto_windows_tests ${target})
endfunction()
velto_fake_webview2_client(velto_fake_webview2_client fake_webview2_client "120,0,2210,91")
velto_fake_webview2_client(velto_fake_webview2_client_old fake_webview2_client_old "91,0,864,71")
