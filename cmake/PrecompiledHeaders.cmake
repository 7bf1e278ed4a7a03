# Precompiled headers for the large targets. Most of a source's compile is the outside headers
# it parses (the standard library, GoogleTest, nlohmann::json, Qt), the same in every file of a
# target: each target parses them once into a precompiled header, and its sources start from
# that. Every source still includes what it uses (the fuzzing build and the small targets build
# the same files without one).
#
# They are for builds without the compiler cache (a clean clone in CI): a precompiled header is
# made with the target's definitions, some of which name the build folder, so with one every
# file of the target misses the cache in any other build folder, where without one it hits.
# So LUMETRA_PCH is on by default only when ccache is absent or disabled (CCACHE_DISABLE set
# when configuring).
if(CCACHE_PROGRAM AND NOT "$ENV{CCACHE_DISABLE}" MATCHES "^(1|[Tt][Rr][Uu][Ee]|[Yy][Ee][Ss])$")
  set(_lumetra_pch_default OFF)
else()
  set(_lumetra_pch_default ON)
endif()
option(LUMETRA_PCH "Precompiled headers for the libraries and the test programs"
  ${_lumetra_pch_default})

# What goes in is what most files of a target include anyway: a precompiled header costs each
# file a load of it (nlohmann::json's alone about a second), so a header most files do without
# (json and fmt in the libraries, GoogleMock) stays out.
set(LUMETRA_PCH_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring> <expected>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string>
  <string_view> <unordered_map> <utility> <variant> <vector>)
set(LUMETRA_PCH_TEST_HEADERS
  <condition_variable> <filesystem> <fstream> <future> <thread> <gtest/gtest.h>
  <nlohmann/json.hpp>)
set(LUMETRA_PCH_QT_HEADERS
  <QAbstractButton> <QApplication> <QEvent> <QFontMetricsF> <QHBoxLayout> <QImage> <QLabel>
  <QLineEdit> <QMenu> <QMessageBox> <QObject> <QPainter> <QPainterPath> <QPointer>
  <QPushButton> <QScrollArea> <QSlider> <QTimer> <QToolButton> <QVBoxLayout> <QWidget>)

# lumetra_precompile_headers(<target> [TESTS] [QT]): the standard set, with GoogleTest and json
# for a test program, and the Qt widgets for the Qt layer.
function(lumetra_precompile_headers target)
  if(NOT LUMETRA_PCH)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "TESTS;QT" "" "")
  set(headers ${LUMETRA_PCH_STANDARD_HEADERS})
  if(arg_TESTS)
    list(APPEND headers ${LUMETRA_PCH_TEST_HEADERS})
  endif()
  if(arg_QT)
    list(APPEND headers ${LUMETRA_PCH_QT_HEADERS})
    if(arg_TESTS)
      list(APPEND headers <QTest>)
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# With both on, ccache takes a precompiled header only with these sloppinesses (it hashes the
# header file itself, so a changed header is still told apart).
if(LUMETRA_PCH AND CCACHE_PROGRAM)
  set(_lumetra_ccache_launcher ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros
    ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_lumetra_ccache_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${_lumetra_ccache_launcher})
endif()
