# JUCE from Debian, compiled once per build tree into one static library that the program, the tests
# and the fixture plugins share.

if(CMAKE_CROSSCOMPILING)
  find_package(JUCE 7.0.5 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH
               PATHS /usr/lib/x86_64-linux-gnu/cmake /usr/lib/cmake)
else()
  find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()

# JUCE's VST2 host and client include <pluginterfaces/vst2.x/aeffect[x].h>. Debian's fst provides that
# interface, but declares the speakers of its speaker arrangement as a flexible array, while JUCE sizes
# and fills that struct as if it held eight speakers inline. Its pin properties also lack the
# reserved bytes at their end, into which plugins (JUCE's own VST2 client among them) write past the
# short label. The shim gives both structs their full layout, generated into the build tree from the
# installed header.
set(VOCANTA_FST_SHIM "${CMAKE_BINARY_DIR}/fst-shim")
set(_fst_dir /usr/include/pluginterfaces/fst)
file(READ "${_fst_dir}/fst.h" _fst_text)
set(_fst_patched "${_fst_text}")
macro(_vocanta_fst_fix from to)
  string(FIND "${_fst_patched}" "${from}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "fst.h no longer has the expected form: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" _fst_patched "${_fst_patched}")
endmacro()
_vocanta_fst_fix("t_fstSpeakerProperties speakers[];" "t_fstSpeakerProperties speakers[8];")
_vocanta_fst_fix("char shortLabel[8];\n}" "char shortLabel[8];\n  char future[48];\n}")
file(WRITE "${VOCANTA_FST_SHIM}/pluginterfaces/vst2.x/fst.h" "${_fst_patched}")
file(WRITE "${VOCANTA_FST_SHIM}/pluginterfaces/vst2.x/aeffect.h" "#pragma once\n#define FST2VST 1\n#include \"fst.h\"\n")
file(WRITE "${VOCANTA_FST_SHIM}/pluginterfaces/vst2.x/aeffectx.h" "#pragma once\n#include \"aeffect.h\"\n")

if(WIN32)
  set(VOCANTA_MINGW_DEPS "${CMAKE_BINARY_DIR}/mingw-deps")
  execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/mingw-deps.sh" "${VOCANTA_MINGW_DEPS}"
                  RESULT_VARIABLE _deps_result)
  if(NOT _deps_result EQUAL 0)
    message(FATAL_ERROR "Could not build libpng and libjpeg for MinGW")
  endif()
  # JUCE includes jpeglib.h inside a namespace of its own; as windows.h came first, the library's
  # Windows `boolean` (unsigned char) was declared globally and is missing there: the wrapper adds it.
  file(WRITE "${CMAKE_BINARY_DIR}/jpeg-wrap/jpeglib.h"
       "#pragma once\n#include <stdio.h>\n#include \"${VOCANTA_MINGW_DEPS}/include/jpeglib.h\"\ntypedef unsigned char boolean;\n")
endif()

add_library(vocanta_juce STATIC)
target_link_libraries(vocanta_juce
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
    juce::juce_gui_basics juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
    juce::juce_audio_processors
  PUBLIC
    # -O3 in release builds; the sanitizer trees keep their own optimisation level.
    $<$<NOT:$<BOOL:${VOCANTA_SANITIZED}>>:juce::juce_recommended_config_flags>)

target_compile_definitions(vocanta_juce PUBLIC
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_PLUGINHOST_VST=1
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_AU=0
  JUCE_PLUGINHOST_ARA=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
  JUCE_ALSA=0
  JUCE_JACK=0
  JUCE_BELA=0
  JUCE_ASIO=0
  JUCE_DIRECTSOUND=0
  JUCE_WASAPI=1
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_USE_CDREADER=0
  JUCE_USE_CDBURNER=0)

target_include_directories(vocanta_juce PUBLIC
  "${VOCANTA_FST_SHIM}"
  "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")

if(WIN32)
  target_compile_definitions(vocanta_juce PUBLIC JUCE_USE_DIRECTWRITE=0 JUCE_DIRECT2D=0)
  target_include_directories(vocanta_juce BEFORE PUBLIC "${CMAKE_BINARY_DIR}/jpeg-wrap")
  target_include_directories(vocanta_juce PUBLIC "${VOCANTA_MINGW_DEPS}/include")
  target_link_libraries(vocanta_juce PUBLIC
    "${VOCANTA_MINGW_DEPS}/lib/libpng.a" "${VOCANTA_MINGW_DEPS}/lib/libjpeg.a"
    /usr/x86_64-w64-mingw32/lib/libz.a
    gdi32 uuid wininet version ole32 ws2_32 oleaut32 imm32 comdlg32 shlwapi winmm dxgi
    comctl32 uxtheme shell32 dwmapi)
else()
  # Debian's JUCE decodes images with the system's libpng and libjpeg.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VOCANTA_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
  target_link_libraries(vocanta_juce PUBLIC PkgConfig::VOCANTA_IMAGE_LIBS)
endif()

# Hidden visibility keeps two JUCE plugins loaded in one Linux process from binding to each other's
# JUCE symbols; position-independent code lets the fixture plugins link this library.
set_target_properties(vocanta_juce PROPERTIES
  POSITION_INDEPENDENT_CODE TRUE
  VISIBILITY_INLINES_HIDDEN TRUE
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)

target_compile_definitions(vocanta_juce INTERFACE $<TARGET_PROPERTY:vocanta_juce,COMPILE_DEFINITIONS>)
target_include_directories(vocanta_juce INTERFACE $<TARGET_PROPERTY:vocanta_juce,INCLUDE_DIRECTORIES>)

if(VOCANTA_ASAN)
  # JUCE passes null with a length of zero to memcmp and memcpy (an empty MemoryBlock, for one):
  # harmless, but UBSan stops on it. Our own code keeps the check.
  target_compile_options(vocanta_juce PRIVATE -fno-sanitize=nonnull-attribute)
endif()
