# Compiler launcher, warnings and sanitizers shared by every target.

find_program(VEQ_CCACHE ccache)
if(VEQ_CCACHE)
  # Precompiled headers are only cached with this sloppiness. Paths relative to the checkout, so a
  # fresh clone in another folder (CI, a second work tree) reuses what an earlier build cached.
  set(_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true ${VEQ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  # g++ names the precompiled header in its preprocessed output, so the cache key covers it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endif()

# Every target's files are compiled several to a unit: under the sanitizers most of a unit's cost
# is the code of what it instantiates (the standard library's, Qt's, Beast's, GoogleTest's,
# nlohmann::json's), which the files of one unit share. A unit's files see each other's file-local
# names, so no two files of a target may define the same one (scripts/check-unity); a file that
# must is compiled alone (its SKIP_UNITY_BUILD_INCLUSION property).
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ takes the files a unit includes for headers, and warns when a class there holds a member
  # of a file-local type, as a header's class would break the one-definition rule.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O2 warns in libstdc++'s own string code wherever a literal is put before a
  # temporary string ("x" + text: GCC bugs 105329, 105651), as inlining in a unit happens to go;
  # the sanitizers of the ci build check the copies at run time instead.
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-restrict;-Wno-stringop-overflow>")
endif()
if(VEQ_WERROR)
  add_compile_options(-Werror)
endif()

if(VEQ_SANITIZE)
  add_compile_options(-fsanitize=${VEQ_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VEQ_SANITIZE})
  if(VEQ_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(VEQ_BUILD_FUZZ)
  # Coverage for every library the targets link; only the targets themselves get libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
