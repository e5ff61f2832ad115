# korvala_module(<target> DIR <folder> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A module is a library whose public headers stand in <folder>/include and whose sources are
# every .cpp under <folder>/src. Sources are globbed so that adding a file needs no edit here.
function(korvala_module target)
  cmake_parse_arguments(M "QT" "DIR" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${M_DIR}/src/*.cpp")
  if(M_QT)
    file(GLOB_RECURSE qt_headers CONFIGURE_DEPENDS "${M_DIR}/include/*.hpp" "${M_DIR}/src/*.hpp")
    file(GLOB_RECURSE qrc CONFIGURE_DEPENDS "${M_DIR}/resources/*.qrc")
    list(APPEND sources ${qt_headers} ${qrc})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${M_DIR}/include" PRIVATE "${M_DIR}/src")
    target_link_libraries(${target} PUBLIC ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_LIBS})
    if(M_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${M_DIR}/include")
    target_link_libraries(${target} INTERFACE ${M_PUBLIC_LIBS})
  endif()
endfunction()

# korvala_test(<name> DIR <folder> LIBS ... [ENV ...] [TIME_ZONES zone ...]): one GoogleTest
# executable for a module, made of every .cpp in <folder>, registered with CTest test by test.
# With TIME_ZONES every test is registered once per zone (suffix ".TZ_<zone>", TZ set), for code
# whose results must not depend on the zone it runs in; the rest of the environment then comes from
# the test runner (scripts/test sets QT_QPA_PLATFORM).
function(korvala_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS;ENV;TIME_ZONES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
  target_link_libraries(${name} PRIVATE ${T_LIBS} korvala_test_support GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KORVALA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVALA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    KORVALA_BUILD_SHARE_DIR="${KORVALA_BUILD_SHARE_DIR}"
    KORVALA_TEST_ARTEFACTS_DIR="${CMAKE_BINARY_DIR}/test-artefacts")
  if(T_TIME_ZONES AND T_ENV)
    # Discovered tests take one value per property, so the zone would push the rest out.
    message(FATAL_ERROR "korvala_test(${name}): TIME_ZONES and ENV cannot be combined")
  elseif(T_TIME_ZONES)
    foreach(zone ${T_TIME_ZONES})
      string(REPLACE "/" "_" suffix "${zone}")
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_SUFFIX ".TZ_${suffix}"
        PROPERTIES ENVIRONMENT "TZ=${zone}")
    endforeach()
  elseif(T_ENV)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${T_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
