# The library and the front-end code as static libraries, shared by the
# main project and the fuzz harnesses' project. VORAL_ROOT is the top of
# the source tree; VORAL_FRONTEND_VERSION the version the programs print.
file(GLOB_RECURSE VORAL_SOURCES CONFIGURE_DEPENDS ${VORAL_ROOT}/support/*.cpp ${VORAL_ROOT}/sound/*.cpp)
add_library(voralsound STATIC ${VORAL_SOURCES})
target_include_directories(voralsound PUBLIC ${VORAL_ROOT})
# the library's state is per thread, and both programs convert side by side
find_package(Threads REQUIRED)
target_link_libraries(voralsound PUBLIC Threads::Threads)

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

set(VORAL_LIBRARIES voralsound frontendshared tunedropfrontend voralfrontend)
