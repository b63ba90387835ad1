# tarnovid_module(NAME DEPS dep...): a static library tv_NAME from src/NAME/*.cpp.
# Platform files named *_windows.cpp are left out on other systems and *_posix.cpp on
# Windows, so one header can have one implementation per platform beside it; the
# folders posix/ and windows/ (the helpers private to one side, headers and sources)
# are built on their side only.
function(tarnovid_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_posix\\.cpp$")
    file(GLOB side CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/windows/*.cpp)
  else()
    list(FILTER srcs EXCLUDE REGEX "_windows\\.cpp$")
    file(GLOB side CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/posix/*.cpp)
  endif()
  list(APPEND srcs ${side})
  add_library(tv_${name} STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(tv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tv_${name} PUBLIC ${M_DEPS})
endfunction()

# tarnovid_test(NAME SOURCES... LIBS lib...): one GoogleTest program registered with CTest.
function(tarnovid_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/sim)
  target_compile_definitions(${name} PRIVATE TARNOVID_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                             TARNOVID_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (Wine) every start costs time: one CTest entry per program.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                         PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}")
  endif()
endfunction()
