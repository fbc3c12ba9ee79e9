# The pack step of sfxhead_add_package (sfxheadConfig.cmake), run as
#   cmake -DSFXHEAD_ARGS=FILE -P sfxheadPack.cmake
# FILE, written by the function, sets: pack (the sfxbuild command), files, directories,
# component, binary_dir and config (what goes into the payload), stage (the staging folder),
# output, compare, compared and record (see below).
#
# The staging folder is removed and made again at every run, so the payload is exactly what the
# call names, and removed again once the package is made or found up to date: it is left only
# after sfxbuild failed, to be looked at. With compare TRUE the run records what it packed and
# packs again only when that record differs or the package is missing. The record holds all that
# sfxbuild takes from a staged file and more: its name, the hash of its content, its
# modification time as local time (the package stores local time, so a new time zone counts) and
# its permission bits (the package stores a file without the owner's write permission as
# read-only); then the command, SOURCE_DATE_EPOCH and the hashes of the files in compared.
cmake_minimum_required(VERSION 3.21)
include("${SFXHEAD_ARGS}")

file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  if(IS_DIRECTORY "${file}")
    message(FATAL_ERROR "sfxhead_add_package: FILES names the folder ${file}; DIRECTORY takes folders")
  elseif(NOT EXISTS "${file}")
    message(FATAL_ERROR "sfxhead_add_package: ${file} does not exist")
  elseif(EXISTS "${stage}/${name}")
    message(FATAL_ERROR "sfxhead_add_package: two files named ${name} at the top of the payload")
  endif()
  file(COPY "${file}" DESTINATION "${stage}")
endforeach()
foreach(dir IN LISTS directories)
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "sfxhead_add_package: the folder ${dir} does not exist")
  endif()
  file(COPY "${dir}/" DESTINATION "${stage}")
endforeach()
if(NOT component STREQUAL "")
  # Into the staging folder itself, whatever DESTDIR the build was started with.
  set(ENV{DESTDIR} "")
  set(config_option)
  if(NOT config STREQUAL "")
    set(config_option --config "${config}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${binary_dir}" ${config_option}
      --component "${component}" --prefix "${stage}"
    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sfxhead_add_package: installing the component ${component} failed:\n${log}")
  endif()
endif()

if(compare)
  string(JOIN "\n" text "${pack}" "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")
  foreach(file IN LISTS compared)
    file(SHA256 "${file}" hash)
    string(APPEND text "\n${hash} ${file}")
  endforeach()
  file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
  list(SORT staged)
  foreach(name IN LISTS staged)
    file(SHA256 "${stage}/${name}" hash)
    file(TIMESTAMP "${stage}/${name}" time "%Y-%m-%d %H:%M:%S")
    string(APPEND text "\n${hash} ${time} ${name}")
  endforeach()
  # CMake reads no permissions; find (GNU findutils: the CMake package is installed by the Linux
  # build alone) gives them for every file, following links as sfxbuild does.
  execute_process(COMMAND find -L . -type f -printf "%m %P\\n" WORKING_DIRECTORY "${stage}"
    RESULT_VARIABLE status OUTPUT_VARIABLE modes ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sfxhead_add_package: find could not read the permissions of the staged "
      "files in ${stage}:\n${log}")
  endif()
  string(REPLACE "\n" ";" modes "${modes}")
  list(SORT modes)
  foreach(line IN LISTS modes)
    string(APPEND text "\n${line}")
  endforeach()
  string(APPEND text "\n")
  if(EXISTS "${output}" AND EXISTS "${record}")
    file(READ "${record}" last)
    if(last STREQUAL text)
      message(STATUS "${output} is up to date")
      file(REMOVE_RECURSE "${stage}")
      return()
    endif()
  endif()
  file(REMOVE "${record}")
endif()

execute_process(COMMAND ${pack} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sfxhead_add_package: sfxbuild could not make ${output}; the payload it "
    "was given is left in ${stage}")
endif()
if(compare)
  file(WRITE "${record}" "${text}")
endif()
file(REMOVE_RECURSE "${stage}")
