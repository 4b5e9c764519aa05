# kestav_module(NAME DEPS ...): one static library per engine subsystem folder,
# named kestav_NAME, built from every .cpp in the folder. Headers are included
# as "subsystem/Header.h" from src/.
function(kestav_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(kestav_${name} STATIC ${sources})
    target_include_directories(kestav_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kestav_${name} PUBLIC ${M_DEPS})
  else()
    add_library(kestav_${name} INTERFACE)
    target_include_directories(kestav_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kestav_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# kestav_test(NAME SOURCES... LIBS ...): a GoogleTest executable registered with CTest.
function(kestav_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KESTAV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTAV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}")
endfunction()
