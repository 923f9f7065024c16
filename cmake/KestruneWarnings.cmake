# One warnings policy for every library, program, benchmark and test: each links
# kestrune_warnings. Warnings are errors only where CMAKE_COMPILE_WARNING_AS_ERROR is set (CI sets
# it in scripts/test), so a user or packager with another compiler gets warnings, not a failed
# build.
add_library(kestrune_warnings INTERFACE)
target_compile_options(kestrune_warnings INTERFACE -Wall -Wextra)
# GCC 12 at -O3 reports -Wrestrict inside libstdc++'s string code for `"literal" + std::string&&`:
# a known false positive of that release (GCC 13 no longer gives it) in code we cannot change, so
# the check is off for GCC 12 and older.
target_compile_options(kestrune_warnings INTERFACE
  $<$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# kestrune_check_warnings(<directory>): fails the configuration if a target compiled under the
# directory does not link kestrune_warnings, so no new target escapes the policy.
function(kestrune_check_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(NOT "kestrune_warnings" IN_LIST libraries)
        message(FATAL_ERROR "${target} does not link kestrune_warnings")
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kestrune_check_warnings(${subdirectory})
  endforeach()
endfunction()
