# Precompiled headers where they pay. g++ maps a whole precompiled header into every unit that
# uses it (about a second per 60 MB), so only a set that nearly every unit of a target parses
# anyway is worth it: Qt Widgets' headers for the desktop program's library, GoogleTest's and
# nlohmann::json's for the test binaries. A set is compiled once, in a holder target, and reused
# (REUSE_FROM) by every target of its kind; g++ takes it only with the code-generation flags it
# was made with, so holders for programs (-fPIE) are apart from those for libraries (-fPIC).
# Clang checks the macros of a reused header more strictly: under clang each target makes its own.

set(VEQ_PCH_ENABLED OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VEQ_PCH_ENABLED ON)
endif()

# Qt Widgets' headers that the desktop program's units include most.
set(VEQ_PCH_QT <QApplication> <QColor> <QHBoxLayout> <QImage> <QLabel> <QMouseEvent> <QPainter>
  <QPushButton> <QString> <QTimer> <QVBoxLayout> <QWidget>)

# veq_add_pch_holder(<holder> [PROGRAMS] HEADERS <header>... [LIBRARIES <target>...]): a target
# with no code of its own that compiles the headers with the include paths, definitions and
# options of LIBRARIES; PROGRAMS when the units that reuse it go into executables.
function(veq_add_pch_holder holder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PROGRAMS" "" "HEADERS;LIBRARIES")
  set_property(GLOBAL PROPERTY VEQ_PCH_HEADERS_${holder} ${arg_HEADERS})
  if(NOT VEQ_PCH_ENABLED)
    return()
  endif()
  set(_source ${CMAKE_CURRENT_BINARY_DIR}/${holder}.cpp)
  file(CONFIGURE OUTPUT ${_source} CONTENT "// Compiles ${holder}'s precompiled header.\n")
  add_library(${holder} OBJECT ${_source})
  target_link_libraries(${holder} PRIVATE ${arg_LIBRARIES})
  target_precompile_headers(${holder} PRIVATE ${arg_HEADERS})
  if(arg_PROGRAMS)
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${holder} PRIVATE -fPIE)
  endif()
endfunction()

# veq_use_pch(<target> <holder> [OWN]): the target's units start from the holder's headers; OWN
# compiles them for the target itself, for a target whose definitions differ from the holder's.
function(veq_use_pch target holder)
  if(VEQ_PCH_ENABLED AND NOT "OWN" IN_LIST ARGN)
    target_precompile_headers(${target} REUSE_FROM ${holder})
  else()
    get_property(_headers GLOBAL PROPERTY VEQ_PCH_HEADERS_${holder})
    target_precompile_headers(${target} PRIVATE ${_headers})
  endif()
endfunction()
