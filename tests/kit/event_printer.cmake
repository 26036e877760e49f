# The event printer: the kit with a program that prints each event as a JSON line. Its one
# definition, for the kit's tests and for the benches built without the tests.
add_executable(kit_event_printer ${PROJECT_SOURCE_DIR}/tests/kit/network/event_printer.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/network/event_recorder.cpp
  ${PROJECT_SOURCE_DIR}/tests/kit/protocol/test_program.cpp)
target_include_directories(kit_event_printer PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kit_event_printer PRIVATE veq_kit_linked nlohmann_json::nlohmann_json)
