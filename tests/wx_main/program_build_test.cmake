# cmake -DROOT=<repo> -DBUILD=<scratch folder> -DLANGUAGES=<zh_CN;...> -P program_build_test.cmake
# Configures a fresh folder with scripts/build-program, the build that scripts/run starts the
# program from, and asks the build tool, without building, what it would make: the program in
# bin/, the SDR Console bridge copied beside it, and each language's catalogue where the program
# looks for it, in locale/ beside it.
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${ROOT}/scripts/build-program ${BUILD} -n -v
  OUTPUT_VARIABLE planned ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scripts/build-program failed:\n${planned}${errors}")
endif()

set(missing)
if(NOT planned MATCHES " -o bin/kestrune ")
  list(APPEND missing "the program, bin/kestrune")
endif()
if(NOT planned MATCHES " copy_if_different [^ ]*/libKestruneSdrConsole\\.so ${BUILD}/bin\n")
  list(APPEND missing "the SDR Console bridge beside it")
endif()
foreach(language IN LISTS LANGUAGES)
  set(catalogue ${BUILD}/bin/locale/${language}/LC_MESSAGES/kestrune.mo)
  string(FIND "${planned}" " --output-file=${catalogue} " found)
  if(found EQUAL -1)
    list(APPEND missing "the ${language} catalogue, ${catalogue}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BUILD})
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "Building the program would not make:\n  ${shown}\nIt would run:\n${planned}")
endif()
