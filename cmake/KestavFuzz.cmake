# kestav_fuzz_target(NAME SOURCES ... LIBS ... [SEEDS DIR...] [DICT FILE]): one fuzz target.
#
# SOURCES define LLVMFuzzerTestOneInput (bytes in; a broken invariant aborts). The committed
# seed corpus is corpus/NAME/ beside the calling CMakeLists.txt; SEEDS names further folders of
# inputs worth feeding (another target's corpus), DICT a libFuzzer dictionary.
# - Preset "fuzz" (KESTAV_FUZZ): the libFuzzer program fuzzers/fuzz-NAME in the build folder,
#   listed in fuzz-targets.txt there, which "./dev fuzz" and CI read.
# - Builds with tests: fuzz-NAME-replay feeds the corpus and the SEEDS folders through the same
#   entry point, registered with CTest as fuzz_corpus.NAME.
set(KESTAV_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/FuzzReplayMain.cpp)

function(kestav_fuzz_target name)
  cmake_parse_arguments(F "" "DICT" "SOURCES;LIBS;SEEDS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name}: no seed corpus at ${corpus}")
  endif()
  set(seeds)
  foreach(dir ${F_SEEDS})
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND seeds ${dir})
  endforeach()

  if(KESTAV_FUZZ)
    add_executable(fuzz-${name} ${F_SOURCES})
    target_link_libraries(fuzz-${name} PRIVATE ${F_LIBS})
    target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
    set(dict -)
    if(F_DICT)
      get_filename_component(dict ${F_DICT} ABSOLUTE)
    endif()
    # One line per target: name, program, corpus, dictionary (or -), further seed folders; tab-separated.
    list(JOIN seeds "\t" seed_columns)
    set_property(GLOBAL APPEND_STRING PROPERTY KESTAV_FUZZ_MANIFEST
      "${name}\t$<TARGET_FILE:fuzz-${name}>\t${corpus}\t${dict}\t${seed_columns}\n")
  endif()

  if(KESTAV_BUILD_TESTS)
    add_executable(fuzz-${name}-replay ${F_SOURCES} ${KESTAV_FUZZ_REPLAY_MAIN})
    target_link_libraries(fuzz-${name}-replay PRIVATE ${F_LIBS})
    add_test(NAME fuzz_corpus.${name} COMMAND fuzz-${name}-replay ${corpus} ${seeds})
    set_tests_properties(fuzz_corpus.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

function(_kestav_fuzz_write_manifest)
  get_property(manifest GLOBAL PROPERTY KESTAV_FUZZ_MANIFEST)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${manifest}")
endfunction()

if(KESTAV_FUZZ)
  # Coverage feedback from every library a target links; the programs add libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kestav_fuzz_write_manifest)
endif()
