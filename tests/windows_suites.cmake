# The suites built for Windows and run under wine (CMAKE_CROSSCOMPILING_EMULATOR): each folder's
# test files that need neither libmodbus (Linux only here) nor Linux's processes, limits and
# /proc. A wine process costs about as much to start as a whole suite takes, so each suite is
# one CTest test, not one per test case. New test files of these folders belong here too.
function(pelvan_windows_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 SUITE "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${SUITE_SOURCES})
  target_link_libraries(${name} PRIVATE ${SUITE_LIBRARIES} pelvan_test_main)
  add_test(NAME windows.${name} COMMAND ${name} --gtest_brief=1)
  # Each suite takes under a minute under wine; a hung test case is stopped by the watchdog of
  # pelvan_test_main, which names it, long before this bound on the whole suite.
  set_tests_properties(windows.${name} PROPERTIES TIMEOUT 600)
endfunction()

pelvan_windows_suite(base_tests LIBRARIES pelvan_base SOURCES
  base/base_test.cpp base/event_log_test.cpp base/folder_lock_test.cpp base/text_encoding_test.cpp
  base/text_test.cpp)
# The second process of the folder lock test.
add_executable(lock_holder base/lock_holder.cpp)
target_link_libraries(lock_holder PRIVATE pelvan_base)
target_compile_definitions(base_tests PRIVATE LOCK_HOLDER_PATH="$<TARGET_FILE:lock_holder>")
add_dependencies(base_tests lock_holder)
pelvan_windows_suite(net_tests LIBRARIES pelvan_net SOURCES
  net/event_loop_test.cpp net/ip_address_test.cpp net/tcp_client_test.cpp net/tcp_server_test.cpp)
pelvan_windows_suite(store_tests LIBRARIES pelvan_store SOURCES
  store/characteristic_test.cpp store/decode_record_text_test.cpp store/decode_test.cpp store/freshness_test.cpp
  store/measurement_test.cpp store/slave_configuration_test.cpp store/trend_buffer_test.cpp)
pelvan_windows_suite(store_allocation_tests LIBRARIES pelvan_store SOURCES
  store/decode_allocation_test.cpp)
pelvan_windows_suite(files_tests LIBRARIES pelvan_files SOURCES
  files/address_entry_test.cpp files/address_list_test.cpp files/client_rules_test.cpp files/file_names_test.cpp
  files/parameters_file_test.cpp files/setting_checks_test.cpp)
pelvan_windows_suite(modbus_tests LIBRARIES pelvan_modbus SOURCES
  modbus/answer_test.cpp modbus/client_access_test.cpp modbus/client_refusals_test.cpp modbus/diagnostic_registers_test.cpp
  modbus/dump_test.cpp modbus/register_map_test.cpp
  modbus/request_framer_test.cpp)
pelvan_windows_suite(acquisition_tests LIBRARIES pelvan_acquisition pelvan_modbus SOURCES
  acquisition/acquisition_cycle_test.cpp acquisition/controller_connection_test.cpp
  acquisition/controller_protocol_test.cpp acquisition/cycle_pace_test.cpp acquisition/cycle_rest_test.cpp
  acquisition/cycle_robustness_test.cpp acquisition/overlapped_turns_test.cpp)
pelvan_windows_suite(views_tests LIBRARIES pelvan_views_core SOURCES views/diagnostic_views_test.cpp
  views/live_tables_test.cpp views/trend_chart_test.cpp)
pelvan_windows_suite(gateway_tests LIBRARIES pelvan_gateway SOURCES gateway/auto_start_test.cpp)
pelvan_windows_suite(runtime_tests LIBRARIES pelvan_runtime SOURCES runtime/runtime_test.cpp)

# The window tests of the Windows skin.
add_subdirectory(win32)
