# End-to-end tests: the real launcher in real windows under Xvfb, against pages served on
# 127.0.0.1 by a pytest harness.
find_package(X11 REQUIRED)
add_executable(velto_wm_close ${CMAKE_CURRENT_LIST_DIR}/wm_close.cpp)
target_link_libraries(velto_wm_close PRIVATE X11::X11)
add_executable(velto_fullscreen_wm ${CMAKE_CURRENT_LIST_DIR}/fullscreen_wm.cpp)
target_link_libraries(velto_fullscreen_wm PRIVATE X11::X11)

find_program(VELTO_XVFB Xvfb)
find_program(VELTO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VELTO_XVFB AND VELTO_PYTHON3)
  # Named files: the other suites in this folder have ctest entries of their own.
  add_test(NAME velto_e2e
           COMMAND ${VELTO_PYTHON3} -m pytest -q -p no:cacheprovider
                   ${CMAKE_CURRENT_LIST_DIR}/test_start.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_page_windows.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_real_shell.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_shell_origin.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_window_open_flood.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_open_page_urls.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_launch_links.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_single_launcher.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_lean_hand_over.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_launch_channel_guards.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_capture.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_own_lines.py)
  set_tests_properties(velto_e2e PROPERTIES
    TIMEOUT 900
    ENVIRONMENT "VELTO_E2E_LAUNCHER=$<TARGET_FILE:velto-launcher>;VELTO_E2E_WM_CLOSE=$<TARGET_FILE:velto_wm_close>;VELTO_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;VELTO_E2E_SOURCE=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  # What pages may do in their windows (downloads, frames, navigation endings, their web
  # processes) and the shell's recovery: an entry of its own, so that its minutes count against
  # its own timeout.
  add_test(NAME velto_e2e_page_guards
           COMMAND ${VELTO_PYTHON3} -m pytest -q -p no:cacheprovider
                   ${CMAKE_CURRENT_LIST_DIR}/test_page_guards.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_page_processes.py
                   ${CMAKE_CURRENT_LIST_DIR}/test_shell_recovery.py)
  set_tests_properties(velto_e2e_page_guards PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "VELTO_E2E_LAUNCHER=$<TARGET_FILE:velto-launcher>;VELTO_E2E_WM_CLOSE=$<TARGET_FILE:velto_wm_close>;VELTO_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;VELTO_E2E_SOURCE=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  # What no page and no shell is granted. An entry of its own: it stands in for a window
  # manager on its display, which no other suite should meet.
  add_test(NAME velto_e2e_page_powers
           COMMAND ${VELTO_PYTHON3} -m pytest -q -p no:cacheprovider
                   ${CMAKE_CURRENT_LIST_DIR}/test_page_powers.py)
  set_tests_properties(velto_e2e_page_powers PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "VELTO_E2E_LAUNCHER=$<TARGET_FILE:velto-launcher>;VELTO_E2E_WM_CLOSE=$<TARGET_FILE:velto_wm_close>;VELTO_E2E_FULLSCREEN_WM=$<TARGET_FILE:velto_fullscreen_wm>;VELTO_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;VELTO_E2E_SOURCE=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  # A minute of heavy use (eight windows reloading, one closed and one opened every four
  # seconds): nothing lost, nothing left behind.
  add_test(NAME velto_e2e_soak
           COMMAND ${VELTO_PYTHON3} -m pytest -q -p no:cacheprovider
                   ${CMAKE_CURRENT_LIST_DIR}/test_soak.py)
  set_tests_properties(velto_e2e_soak PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "VELTO_E2E_LAUNCHER=$<TARGET_FILE:velto-launcher>;VELTO_E2E_WM_CLOSE=$<TARGET_FILE:velto_wm_close>;VELTO_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;VELTO_E2E_SOURCE=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
else()
  message(WARNING "Xvfb or /usr/bin/python3 missing: end-to-end tests not registered")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ui_tests.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/stress/tests.cmake OPTIONAL)

# The backend's own pieces that need no display.
add_executable(velto_linux_tests ${CMAKE_CURRENT_LIST_DIR}/event_queue_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/glib_log_test.cpp)
target_link_libraries(velto_linux_tests PRIVATE velto_platform_gtk velto_core GTest::gtest_main)
gtest_discover_tests(velto_linux_tests DISCOVERY_MODE PRE_TEST)
