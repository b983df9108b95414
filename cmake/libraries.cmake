# The library and the front-end code as static libraries, shared by the
# main project and the fuzz harnesses' project. VORAL_ROOT is the top of
# the source tree; VORAL_FRONTEND_VERSION the version the programs print.
#
# One static library per layer, each linking only the layers below it, so
# that a call pointing up the layers fails to link:
#   voralsupport  support/
#   voralcore     sound/core/          -> voralsupport
#   voralmpeg     sound/mpeg/          -> voralcore
#   voralcodecs   sound/codecs/        -> voralmpeg voralcore
#   voralformats  sound/formats/       -> voralcodecs voralcore
# The MPEG decoder uses only the codec interface's types, so it links
# below the codecs, whose dispatchers choose its readers. voralsound is the
# whole sound library, for the programs, tests and benchmarks.
function(voral_layer name)
  cmake_parse_arguments(LAYER "" "" "DIRECTORIES;LINKS" ${ARGN})
  set(sources)
  foreach(directory ${LAYER_DIRECTORIES})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${VORAL_ROOT}/${directory}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  # the FFmpeg module is added by cmake/ffmpeg.cmake when it is built
  list(FILTER sources EXCLUDE REGEX "/sound/formats/ffmpeg/")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${VORAL_ROOT})
  if(LAYER_LINKS)
    target_link_libraries(${name} PUBLIC ${LAYER_LINKS})
  endif()
endfunction()

voral_layer(voralsupport DIRECTORIES support)
# the library's state is per thread, and both programs convert side by side
find_package(Threads REQUIRED)
target_link_libraries(voralsupport PUBLIC Threads::Threads)
voral_layer(voralcore DIRECTORIES sound/core LINKS voralsupport)
voral_layer(voralmpeg DIRECTORIES sound/mpeg LINKS voralcore)
voral_layer(voralcodecs DIRECTORIES sound/codecs LINKS voralmpeg voralcore)
voral_layer(voralformats DIRECTORIES sound/formats LINKS voralcodecs voralcore)
include(${VORAL_ROOT}/cmake/ffmpeg.cmake)
voral_attach_ffmpeg(voralformats)
add_library(voralsound INTERFACE)
target_link_libraries(voralsound INTERFACE voralformats)

# The front ends: what both programs use, then each program's own code
# (its main file apart, so that tests and harnesses link the rest).
file(GLOB FRONTEND_SHARED CONFIGURE_DEPENDS ${VORAL_ROOT}/frontend/shared/*.cpp)
add_library(frontendshared STATIC ${FRONTEND_SHARED})
target_link_libraries(frontendshared PUBLIC voralsound)

file(GLOB TUNEDROP_SOURCES CONFIGURE_DEPENDS ${VORAL_ROOT}/frontend/tunedrop/*.cpp)
list(REMOVE_ITEM TUNEDROP_SOURCES ${VORAL_ROOT}/frontend/tunedrop/tunedrop.cpp)
add_library(tunedropfrontend STATIC ${TUNEDROP_SOURCES})
target_link_libraries(tunedropfrontend PUBLIC frontendshared)

file(GLOB VORAL_FRONTEND_SOURCES CONFIGURE_DEPENDS ${VORAL_ROOT}/frontend/voral/*.cpp)
list(REMOVE_ITEM VORAL_FRONTEND_SOURCES ${VORAL_ROOT}/frontend/voral/voral.cpp)
add_library(voralfrontend STATIC ${VORAL_FRONTEND_SOURCES})
target_link_libraries(voralfrontend PUBLIC frontendshared)
target_compile_definitions(voralfrontend PRIVATE TUNEDROP_VERSION="${VORAL_FRONTEND_VERSION}")

set(VORAL_LIBRARIES voralsupport voralcore voralmpeg voralcodecs voralformats frontendshared tunedropfrontend voralfrontend)
