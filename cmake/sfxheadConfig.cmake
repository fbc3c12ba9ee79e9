# The CMake package of sfxhead: find_package(sfxhead) gives a project that builds Windows software
# the installed builder and head, and a function that makes a self-extracting package as a build
# step.
#
#   sfxhead_SFXBUILD  the installed sfxbuild, a program of the build machine
#   sfxhead_HEAD      the installed head, sfxhead.exe
#
#   sfxhead_add_package(OUTPUT FILE.exe PAYLOAD_DIR DIR RUN NAME
#                       [TARGET NAME] [DEPENDS TARGET_OR_FILE...] [CODEPAGE N]
#                       [CAPTION TEXT] [ICON FILE.ico] [FILE_VERSION A.B.C.D]
#                       [PRODUCT_VERSION A.B.C.D] [VERSION_INFO KEY=VALUE...]
#                       [EXECUTION_LEVEL LEVEL] [RESOURCES FILE.res]
#                       [EXCLUDE_FROM_ALL])
#
# makes FILE.exe from every file below DIR, to start NAME (its stored name, "/" or "\" between
# folders; generator expressions such as $<TARGET_FILE_NAME:app> are allowed). Relative OUTPUT
# and PAYLOAD_DIR are taken from the current binary folder. DEPENDS names the targets (and files)
# that fill the payload folder. The package is remade at every build, since what a folder holds
# cannot be known beforehand; TARGET names the custom target that makes it (default: the
# output's name without extension, then "_package"), which is part of ALL unless
# EXCLUDE_FROM_ALL is given. CAPTION, ICON, FILE_VERSION, PRODUCT_VERSION, VERSION_INFO (any
# number of KEY=VALUE), EXECUTION_LEVEL and RESOURCES give the package its identity, as the
# sfxbuild pack options of the same names do (--caption, ...); CAPTION "" leaves the corner of
# the progress window empty. Relative ICON and RESOURCES are taken from the current source
# folder; the package is remade when they change.
#
# In a cross-build, sfxbuild runs on the build machine: it is called by its path, never through
# CMAKE_CROSSCOMPILING_EMULATOR. A cross toolchain that sets CMAKE_FIND_ROOT_PATH_MODE_PACKAGE
# to ONLY looks for packages below the target's root alone; find this one with
# find_package(sfxhead NO_CMAKE_FIND_ROOT_PATH) or -Dsfxhead_DIR=PREFIX/share/sfxhead/cmake.

# Installed as PREFIX/share/sfxhead/cmake/sfxheadConfig.cmake.
get_filename_component(_sfxhead_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(sfxhead_SFXBUILD "${_sfxhead_prefix}/bin/sfxbuild")
set(sfxhead_HEAD "${_sfxhead_prefix}/share/sfxhead/sfxhead.exe")
unset(_sfxhead_prefix)

foreach(_sfxhead_file IN ITEMS "${sfxhead_SFXBUILD}" "${sfxhead_HEAD}")
  if(NOT EXISTS "${_sfxhead_file}")
    set(sfxhead_FOUND FALSE)
    set(sfxhead_NOT_FOUND_MESSAGE "${_sfxhead_file} is missing: install both the host build "
      "(sfxbuild) and the win32 build (the head) of sfxhead into this prefix")
  endif()
endforeach()
unset(_sfxhead_file)

function(sfxhead_add_package)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "EXCLUDE_FROM_ALL"
    "OUTPUT;PAYLOAD_DIR;RUN;TARGET;CODEPAGE;CAPTION;ICON;FILE_VERSION;PRODUCT_VERSION;EXECUTION_LEVEL;RESOURCES"
    "DEPENDS;VERSION_INFO")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sfxhead_add_package: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required OUTPUT PAYLOAD_DIR RUN)
    if(NOT ARG_${required})
      message(FATAL_ERROR "sfxhead_add_package: ${required} is missing")
    endif()
  endforeach()
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(payload "${ARG_PAYLOAD_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(target "${ARG_TARGET}")
  if(NOT target)
    get_filename_component(target "${output}" NAME_WE)
    string(APPEND target "_package")
  endif()
  set(codepage)
  if(ARG_CODEPAGE)
    set(codepage --codepage "${ARG_CODEPAGE}")
  endif()
  # The identity options. CAPTION may be given empty, which cmake_parse_arguments does not tell
  # from its absence before CMake 3.31: it counts when the keyword is there at all.
  set(identity)
  set(inputs)
  if(DEFINED ARG_CAPTION OR "CAPTION" IN_LIST ARGV)
    list(APPEND identity "--caption=${ARG_CAPTION}")
  endif()
  foreach(file ICON RESOURCES)
    if(ARG_${file})
      get_filename_component(path "${ARG_${file}}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      string(TOLOWER "${file}" option)
      list(APPEND identity "--${option}" "${path}")
      list(APPEND inputs "${path}")
    endif()
  endforeach()
  foreach(value FILE_VERSION PRODUCT_VERSION EXECUTION_LEVEL)
    if(ARG_${value})
      string(TOLOWER "${value}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND identity "--${option}" "${ARG_${value}}")
    endif()
  endforeach()
  foreach(pair IN LISTS ARG_VERSION_INFO)
    list(APPEND identity --version-info "${pair}")
  endforeach()
  set(all ALL)
  if(ARG_EXCLUDE_FROM_ALL)
    set(all)
  endif()

  # Never made, so the command runs at every build (a symbolic output); the package itself is
  # a byproduct, for rules that depend on it.
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.always")
  set_source_files_properties("${stamp}" PROPERTIES SYMBOLIC TRUE)
  add_custom_command(OUTPUT "${stamp}" BYPRODUCTS "${output}"
    COMMAND "${sfxhead_SFXBUILD}" pack -o "${output}" --run "${ARG_RUN}" --head "${sfxhead_HEAD}"
      ${codepage} ${identity} -- "${payload}"
    DEPENDS ${ARG_DEPENDS} ${inputs} "${sfxhead_SFXBUILD}" "${sfxhead_HEAD}"
    COMMENT "Packing ${payload} into ${output}"
    VERBATIM)
  add_custom_target(${target} ${all} DEPENDS "${stamp}")
endfunction()
