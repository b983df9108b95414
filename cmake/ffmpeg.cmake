# The FFmpeg module (sound/formats/ffmpeg/): every other audio file read
# through FFmpeg's libavformat, libavcodec, libswresample and libavutil.
# The programs do not link them: the module loads them at run time, the
# first time a file needs them (sound/formats/ffmpeg/ffmpegapi.h), so the
# build takes only their headers, and the libraries of those headers' major
# versions are loaded. Include this file after the library that holds
# sound/formats is declared and call voral_attach_ffmpeg(TARGET) on it.
#
# On Linux the headers come from the system (Debian's development
# packages, found with pkg-config), and the Debian package depends on the
# runtime packages of the same versions (VORAL_FFMPEG_DEBIAN_DEPENDS). The
# Windows build takes them from a prefix made by scripts/ffmpeg-mingw.sh:
# -DVORAL_FFMPEG_PREFIX=DIR; its DLLs are installed beside the programs,
# where the module loads them from, with FFmpeg's licence.
option(VORAL_FFMPEG "Read other audio files (FLAC, AAC, Vorbis, Opus, WMA, ...) through FFmpeg's libraries" ON)
set(VORAL_FFMPEG_PREFIX "" CACHE PATH "Prefix of FFmpeg's libraries built for the target (cross builds)")
set(VORAL_FFMPEG_LIBRARIES avformat avcodec swresample avutil)

set(VORAL_FFMPEG_SOURCES)
if(VORAL_FFMPEG)
  file(GLOB VORAL_FFMPEG_SOURCES CONFIGURE_DEPENDS ${VORAL_ROOT}/sound/formats/ffmpeg/*.cpp)
  if(NOT TARGET voralffmpeg)
    if(WIN32 AND NOT VORAL_FFMPEG_PREFIX)
      message(FATAL_ERROR "the Windows build takes FFmpeg from -DVORAL_FFMPEG_PREFIX=DIR "
                          "(scripts/ffmpeg-mingw.sh makes one), or builds without it: -DVORAL_FFMPEG=OFF")
    endif()
    if(VORAL_FFMPEG_PREFIX)
      add_library(voralffmpeg INTERFACE)
      target_include_directories(voralffmpeg SYSTEM INTERFACE ${VORAL_FFMPEG_PREFIX}/include)
      file(GLOB VORAL_FFMPEG_DLLS ${VORAL_FFMPEG_PREFIX}/bin/*.dll)
      file(GLOB VORAL_FFMPEG_NOTICES ${VORAL_FFMPEG_PREFIX}/share/ffmpeg-licence/*.txt)
      # beside the programs and the test programs, where Windows looks first
      if(CMAKE_BINARY_DIR)
        file(COPY ${VORAL_FFMPEG_DLLS} DESTINATION ${CMAKE_BINARY_DIR})
        file(COPY ${VORAL_FFMPEG_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/tests)
      endif()
    else()
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(VORAL_FFMPEG_PC REQUIRED IMPORTED_TARGET
                        libavformat>=59 libavcodec>=59 libswresample>=4 libavutil>=57)
      add_library(voralffmpeg INTERFACE)
      target_include_directories(voralffmpeg SYSTEM INTERFACE ${VORAL_FFMPEG_PC_INCLUDE_DIRS})
      target_compile_options(voralffmpeg INTERFACE ${VORAL_FFMPEG_PC_CFLAGS_OTHER})
      target_link_libraries(voralffmpeg INTERFACE ${CMAKE_DL_LIBS})
      # Debian names a library's runtime package after its major version:
      # libavformat59 holds libavformat.so.59.
      set(VORAL_FFMPEG_DEBIAN_DEPENDS)
      foreach(library ${VORAL_FFMPEG_LIBRARIES})
        string(REGEX MATCH "^[0-9]+" major "${VORAL_FFMPEG_PC_lib${library}_VERSION}")
        list(APPEND VORAL_FFMPEG_DEBIAN_DEPENDS "lib${library}${major}")
      endforeach()
      list(JOIN VORAL_FFMPEG_DEBIAN_DEPENDS ", " VORAL_FFMPEG_DEBIAN_DEPENDS)
    endif()
  endif()
endif()

# Adds the module's sources to `target` (the library holding
# sound/formats) with FFmpeg's headers and the loader's library.
function(voral_attach_ffmpeg target)
  if(VORAL_FFMPEG)
    target_sources(${target} PRIVATE ${VORAL_FFMPEG_SOURCES})
    target_link_libraries(${target} PUBLIC voralffmpeg)
    target_compile_definitions(${target} PUBLIC VORAL_FFMPEG=1)
  endif()
endfunction()
