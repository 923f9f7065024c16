# kestrune_add_test(NAME <target> LABEL <area> SOURCES <files...> [LIBRARIES <targets...>])
# Builds one GoogleTest program and registers each of its cases with CTest under the area label,
# so that `ctest -L <area>` runs one area.
find_package(GTest REQUIRED)
include(GoogleTest)

function(kestrune_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT T_NAME OR NOT T_LABEL OR NOT T_SOURCES)
    message(FATAL_ERROR "kestrune_add_test needs NAME, LABEL and SOURCES")
  endif()
  set(areas decoder settings receiver network radio tci desktop_audio sdr_console gui)
  if(NOT T_LABEL IN_LIST areas)
    message(FATAL_ERROR "kestrune_add_test: unknown area label '${T_LABEL}'")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gtest_main GTest::gmock
    kestrune_warnings)
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# kestrune_add_gui_test(NAME <target> SOURCES <files...> [LIBRARIES <targets...>] [SCALE <n>]
#                       [WINDOW_MANAGER])
# A window test program, labelled `gui`: its main() starts a private X server and the toolkit
# (tests/support/gui), so the cases can open real windows and write screenshots. The program is one
# CTest test: its cases share one X server and one toolkit start, which cost far more than a case.
# The toolkit runs at GDK_SCALE 1, or at SCALE (2) physical pixels per window unit. With
# WINDOW_MANAGER, openbox manages the X server's windows, as on an operator's desktop.
function(kestrune_add_gui_test)
  cmake_parse_arguments(T "WINDOW_MANAGER" "NAME;SCALE" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT T_NAME OR NOT T_SOURCES)
    message(FATAL_ERROR "kestrune_add_gui_test needs NAME and SOURCES")
  endif()
  set(main_target kestrune_gui_test_main)
  if(T_SCALE AND NOT T_SCALE EQUAL 1)
    set(main_target kestrune_gui_test_main_scale${T_SCALE})
    if(NOT TARGET ${main_target})
      message(FATAL_ERROR "kestrune_add_gui_test: no window test main() for scale ${T_SCALE}")
    endif()
  endif()
  if(T_WINDOW_MANAGER)
    if(T_SCALE AND NOT T_SCALE EQUAL 1)
      message(FATAL_ERROR "kestrune_add_gui_test: a window manager runs at scale 1 only")
    endif()
    set(main_target kestrune_gui_test_main_openbox)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} ${main_target} GTest::gtest GTest::gmock
    kestrune_warnings)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS gui)
endfunction()
