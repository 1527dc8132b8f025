# The shell UI with its harness host in headless Chromium, the engine family of WebView2.
find_program(VELTO_CHROMIUM chromium)
find_program(VELTO_CHROMEDRIVER chromedriver)
find_program(VELTO_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VELTO_CHROMIUM AND VELTO_CHROMEDRIVER AND VELTO_SYSTEM_PYTHON3)
  set(velto_harness ${PROJECT_SOURCE_DIR}/crates/velto-shell/tests/harness)
  add_test(NAME velto_shell_ui_chromium
           COMMAND ${VELTO_SYSTEM_PYTHON3} -m pytest -q -p no:cacheprovider
                   ${velto_harness}/shell_ui_chromium.py
           WORKING_DIRECTORY ${velto_harness})
  set_tests_properties(velto_shell_ui_chromium PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "VELTO_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;VELTO_SHELL_TEST_TOOLS=${CMAKE_BINARY_DIR}/shell-test-tools;PYTHONDONTWRITEBYTECODE=1")
else()
  message(WARNING "chromium, chromedriver or /usr/bin/python3 missing: Chromium shell UI test not registered")
endif()
