# The toolkit, wxWidgets 3.2 (GTK3), found once for the whole build. Finding it runs wx-config a
# dozen times, seconds in all, so no folder looks for it again: each links the library set it
# needs, an INTERFACE target carrying the toolkit's headers (as system headers), definitions and
# compile options with it:
#   kestrune_wx_base  the base library: strings, configuration, translations, files
#   kestrune_wx_net   base and net: sockets
#   kestrune_wx_xml   base and xml: the XML document loader
#   kestrune_wx_core  base and core: windows
#   kestrune_wx_gl    core and gl: the OpenGL canvas
set(kestrune_wx_components base net xml core gl)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${kestrune_wx_components})

# wx-config gives one link line for all components; each library is named after its component
# ("-lwx_baseu-3.2" is base, "-lwx_baseu_net-3.2" net, "-lwx_gtk3u_core-3.2" core). Whatever
# else the line holds (the library folder, -pthread) goes with base.
set(kestrune_wx_common "")
foreach(item IN LISTS wxWidgets_LIBRARIES)
  if(item MATCHES "^-lwx_[a-z0-9]+u(_([a-z]+))?-")
    if(CMAKE_MATCH_2)
      set(kestrune_wx_library_${CMAKE_MATCH_2} ${item})
    else()
      set(kestrune_wx_library_base ${item})
    endif()
  elseif(NOT item STREQUAL "")
    list(APPEND kestrune_wx_common ${item})
  endif()
endforeach()

foreach(component IN LISTS kestrune_wx_components)
  if(NOT kestrune_wx_library_${component})
    message(FATAL_ERROR "wx-config named no library for the toolkit's ${component} component: "
                        "${wxWidgets_LIBRARIES}")
  endif()
  add_library(kestrune_wx_${component} INTERFACE)
  target_link_libraries(kestrune_wx_${component} INTERFACE ${kestrune_wx_library_${component}})
endforeach()

target_include_directories(kestrune_wx_base SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(kestrune_wx_base INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(kestrune_wx_base INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(kestrune_wx_base INTERFACE ${kestrune_wx_common})
target_link_libraries(kestrune_wx_net INTERFACE kestrune_wx_base)
target_link_libraries(kestrune_wx_xml INTERFACE kestrune_wx_base)
target_link_libraries(kestrune_wx_core INTERFACE kestrune_wx_base)
target_link_libraries(kestrune_wx_gl INTERFACE kestrune_wx_core)
