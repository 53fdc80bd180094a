# Helpers every package uses. A package is a folder; its sources are found by glob.
include(GoogleTest)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  find_package(benchmark QUIET)
endif()

# tanvo_pkg(var module...) → imported target PkgConfig::var
macro(tanvo_pkg var)
  if(NOT TARGET PkgConfig::${var})
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endmacro()

# Sub-folders of the current folder that are packages of their own (they have a
# CMakeLists.txt); their sources and tests belong to them.
function(tanvo_own_folders out)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(folders)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND folders ${d})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Leaves out of the list named `var` the files under the folders of other packages.
function(tanvo_drop_own_folders var)
  tanvo_own_folders(folders)
  set(kept ${${var}})
  foreach(d ${folders})
    list(FILTER kept EXCLUDE REGEX "^${d}/")
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# Sources of the current folder and its sub-folders, leaving out tests and their shared
# helpers (testing/), benchmarks, tools, any program's main.cpp and the folders of other
# packages.
function(tanvo_sources out)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER found EXCLUDE REGEX "/(tests|testing|bench|tools|fuzz)/")
  list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
  tanvo_drop_own_folders(found)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tanvo_package(NAME n [DEPS target...] [PRIVATE_DEPS target...] [TSAN] [BATCH n [ALONE file...]])
# One static library of every source under the folder. With TSAN, the sanitized build
# also makes n_tsan: the same sources under the thread sanitizer, linked to the _tsan
# flavour of each dependency that has one (the sanitizers do not mix in one program).
# With BATCH, the sources compile in unity batches of that many (tanvo_code_batches).
# The thread-sanitizer flavours and their test programs compile at -O1, whatever the rest
# of the test tree's level (their runs were not measured at -Og).
set(tanvo_tsan_flags -O1 -fsanitize=thread -fno-omit-frame-pointer -Wall -Wextra
    -Wno-missing-field-initializers -Werror=return-type)
function(tanvo_package)
  cmake_parse_arguments(P "TSAN" "NAME;BATCH" "DEPS;PRIVATE_DEPS;ALONE" ${ARGN})
  tanvo_sources(srcs)
  if(srcs)
    add_library(${P_NAME} STATIC ${srcs})
    target_link_libraries(${P_NAME} PUBLIC ${P_DEPS} PRIVATE ${P_PRIVATE_DEPS})
    tanvo_code_batches(${P_NAME} "${P_BATCH}" "${P_ALONE}")
  else()
    add_library(${P_NAME} INTERFACE)
    target_link_libraries(${P_NAME} INTERFACE ${P_DEPS})
  endif()
  if(P_TSAN AND TANVO_SANITIZED AND srcs)
    add_library(${P_NAME}_tsan STATIC ${srcs})
    tanvo_code_batches(${P_NAME}_tsan "${P_BATCH}" "${P_ALONE}")
    set_target_properties(${P_NAME}_tsan PROPERTIES COMPILE_OPTIONS "${tanvo_tsan_flags}" LINK_OPTIONS -fsanitize=thread
      TANVO_TSAN ON)
    target_include_directories(${P_NAME}_tsan PRIVATE $<TARGET_PROPERTY:${P_NAME},INCLUDE_DIRECTORIES>)
    set(pub)
    set(priv)
    foreach(d ${P_DEPS})
      list(APPEND pub $<IF:$<TARGET_EXISTS:${d}_tsan>,${d}_tsan,${d}>)
    endforeach()
    foreach(d ${P_PRIVATE_DEPS})
      list(APPEND priv $<IF:$<TARGET_EXISTS:${d}_tsan>,${d}_tsan,${d}>)
    endforeach()
    target_link_libraries(${P_NAME}_tsan PUBLIC ${pub} PRIVATE ${priv})
  endif()
endfunction()

# tanvo_code_batches(target batch alone): a library's sources in unity batches of `batch`
# files (none when it is empty or TANVO_CODE_BATCHES is off), in the order of their paths.
# A program's files include the same toolkit and program headers, whose inline and template
# code every file emitted again; a batch emits it once. The batches are the same in every
# tree. The files that read outside data (tanvo_all_checks) share batches of their own; a
# file of other flags or definitions of its own (a source's COMPILE_OPTIONS,
# COMPILE_DEFINITIONS or COMPILE_FLAGS, set anywhere in the folder) and those of `alone`
# (paths below the folder: one that alone takes most of a batch's time, or one of macros
# that must not reach its neighbours) compile by themselves. The files of a batch share one
# translation unit: a name a file keeps to itself (an anonymous namespace, `static`) must not
# be one a neighbour defines.
function(tanvo_code_batches target batch alone)
  get_target_property(srcs ${target} SOURCES)
  foreach(f ${alone})
    cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
    if(NOT abs IN_LIST srcs)
      message(FATAL_ERROR "tanvo_package(${target}): ALONE ${f} is none of its sources")
    endif()
    set_property(SOURCE ${abs} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    set_property(TARGET ${target} APPEND PROPERTY TANVO_ALONE ${abs})
  endforeach()
  if(NOT batch OR batch LESS 2 OR NOT TANVO_CODE_BATCHES)
    return()
  endif()
  # Named from the repository's root, as the test programs' batches are (tanvo_tests): the
  # same text in every clone for the shared compiler cache.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch}
    UNITY_BUILD_RELOCATABLE ON)
  # A later file of a batch sees a type an earlier one keeps in an anonymous namespace as
  # one of its own; harmless, and warned of in every batch.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  # Source properties set later in the folder (tanvo_outside_data, a file's own flags) are
  # known once the folder is read.
  # (A deferred call reads its arguments when it runs: the target's name goes in as text.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL tanvo_code_batches_keep_out [[${target}]])")
endfunction()

# The files that read outside data (tanvo_all_checks) and have no other flags of their own
# share batches of their own, the checks on the batch: CMake leaves a file of its own flags
# out of every batch it makes.
function(tanvo_code_batches_keep_out target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(alone ${target} TANVO_ALONE)
  set(checked)
  foreach(f ${srcs})
    tanvo_joins_checked(joins own ${f} "${alone}")
    if(joins)
      list(APPEND checked ${f})
    elseif(own)
      set_property(SOURCE ${f} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  list(LENGTH checked count)
  if(count LESS 2)
    return()
  endif()
  get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
  math(EXPR groups "(${count} + ${batch} - 1) / ${batch}")
  # Even batches in the files' order, as tanvo_test_groups cuts them by count.
  set(of_each)
  set(i 0)
  foreach(f ${checked})
    math(EXPR of "${i} * ${groups} / ${count}")
    list(APPEND of_each ${of})
    math(EXPR i "${i} + 1")
  endforeach()
  tanvo_checked_batches(${target} "${checked}" "${of_each}")
endfunction()

# tanvo_joins_checked(out own_out file alone): whether a source joins a batch of the files that
# read outside data (it has their checks, no flags of its own besides, and is none of `alone`),
# and which properties of flags of its own it has.
function(tanvo_joins_checked out own_out f alone)
  set(own)
  foreach(p COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(v ${f} ${p})
    if(v)
      list(APPEND own ${p})
    endif()
  endforeach()
  get_source_file_property(checks ${f} TANVO_OWN_CHECKS)
  get_source_file_property(options ${f} COMPILE_OPTIONS)
  set(joins OFF)
  if(checks AND f MATCHES "\\.cpp$" AND NOT f IN_LIST alone
      AND (NOT own OR (own STREQUAL "COMPILE_OPTIONS" AND options STREQUAL tanvo_all_checks_option)))
    set(joins ON)
  endif()
  set(${out} ${joins} PARENT_SCOPE)
  set(${own_out} "${own}" PARENT_SCOPE)
endfunction()

# tanvo_checked_batches(target files batches): these files of the target (as its SOURCES name
# them), which read outside data, into generated batches of the checks' flags; `batches` is a
# list beside `files`, each file's batch. A batch of one file leaves the file as it is.
function(tanvo_checked_batches target files batches)
  get_target_property(srcs ${target} SOURCES)
  set(names ${batches})
  list(REMOVE_DUPLICATES names)
  foreach(g ${names})
    set(text "/* generated by tanvo_code_batches */\n")
    set(members)
    foreach(f of IN ZIP_LISTS files batches)
      if(of EQUAL g)
        list(APPEND members ${f})
        cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
        cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
        string(APPEND text "\n/* NOLINTNEXTLINE(bugprone-suspicious-include,misc-include-cleaner) */\n#include \"${rel}\"\n")
      endif()
    endforeach()
    list(LENGTH members n)
    if(n LESS 2)
      continue()
    endif()
    # Written only when its text changes, so that a new configuration compiles nothing again;
    # a .cpp, which the tree's precompiled standard headers reach (tanvo_reuse_std_pch).
    set(out ${CMAKE_CURRENT_BINARY_DIR}/checked/${target}_${g}.cpp)
    file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
    list(REMOVE_ITEM srcs ${members})
    list(APPEND srcs ${out})
    set_property(SOURCE ${out} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    if(TANVO_SANITIZED)
      set_property(SOURCE ${out} PROPERTY COMPILE_OPTIONS "${tanvo_all_checks_option}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${srcs})
endfunction()

# tanvo_outside_data(path...): the sources of these files and folders (relative to the
# current folder, other packages' folders left out) read outside data: files, messages,
# pictures, fonts, records. In the test tree they have every check of the undefined-
# behaviour sanitizer, the alignment and null checks too; so have the fuzz drivers
# (tests/*fuzz*.cpp) of every tanvo_tests program by themselves. Call it in the
# CMakeLists.txt that makes the sources' targets.
function(tanvo_outside_data)
  set(files)
  foreach(p ${ARGN})
    cmake_path(ABSOLUTE_PATH p BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
    if(IS_DIRECTORY ${abs})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${abs}/*.cpp ${abs}/*.c)
      tanvo_drop_own_folders(found)
      list(APPEND files ${found})
    elseif(EXISTS ${abs})
      list(APPEND files ${abs})
    else()
      message(FATAL_ERROR "tanvo_outside_data: ${abs} does not exist")
    endif()
  endforeach()
  tanvo_all_checks(${files})
endfunction()

# The full check set on these sources, for the sanitized tree's ASan+UBSan targets; the
# thread-sanitizer flavours (TANVO_TSAN) keep their own flags.
set(tanvo_all_checks_option "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:TANVO_TSAN>>>:${tanvo_outside_data_checks}>")
function(tanvo_all_checks)
  # A file of its own flags is never part of a program's unity batch, in every tree, so the
  # batches are the same in each; such files share batches among themselves
  # (tanvo_code_batches_keep_out, tanvo_test_checked_batches).
  if(ARGN)
    set_property(SOURCE ${ARGN} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    set_property(SOURCE ${ARGN} PROPERTY TANVO_OWN_CHECKS ON)
  endif()
  if(NOT TANVO_SANITIZED)
    return()
  endif()
  foreach(f ${ARGN})
    get_source_file_property(done ${f} TANVO_ALL_CHECKS)
    if(NOT done)
      set_property(SOURCE ${f} APPEND PROPERTY COMPILE_OPTIONS "${tanvo_all_checks_option}")
      set_property(SOURCE ${f} PROPERTY TANVO_ALL_CHECKS ON)
    endif()
  endforeach()
endfunction()

# Where an install puts each kind of file, below its prefix: programs a user or the
# session starts (bin), helpers that only other programs start (libexec), the desktop's own
# data (data), desktop entries (applications), icons (icons: the hicolor theme), MIME types
# of the desktop's own files (mime), polkit actions (polkit), the desktop portal's backends
# and its choice of them (portals), the session entries a login screen lists (sessions), and
# the system folders a package fills (etc, pam, systemd-user).
# The prefix is CMAKE_INSTALL_PREFIX; the programs know it from sys/prefix. etc and pam are
# the prefix's etc, except that the prefix /usr has the system's /etc (GNUInstallDirs' rule).
# systemd-user is the prefix's lib/systemd/user, where a user's systemd reads units of /usr.
include(GNUInstallDirs)
set(tanvo_dest_bin ${CMAKE_INSTALL_BINDIR})
set(tanvo_dest_libexec ${CMAKE_INSTALL_LIBEXECDIR}/tanvo)
set(tanvo_dest_data ${CMAKE_INSTALL_DATADIR}/tanvo)
set(tanvo_dest_applications ${CMAKE_INSTALL_DATADIR}/applications)
set(tanvo_dest_metainfo ${CMAKE_INSTALL_DATADIR}/metainfo)
set(tanvo_dest_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
set(tanvo_dest_polkit ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
set(tanvo_dest_mime ${CMAKE_INSTALL_DATADIR}/mime/packages)
set(tanvo_dest_portals ${CMAKE_INSTALL_DATADIR}/xdg-desktop-portal)
set(tanvo_dest_sessions ${CMAKE_INSTALL_DATADIR}/wayland-sessions)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(tanvo_dest_etc /etc)
else()
  set(tanvo_dest_etc ${CMAKE_INSTALL_SYSCONFDIR})  # relative: `cmake --install --prefix` moves it
endif()
set(tanvo_dest_pam ${tanvo_dest_etc}/pam.d)
set(tanvo_dest_systemd-user lib/systemd/user)

# tanvo_destination(out KIND[/SUB]): the folder below the prefix for a kind of file above,
# with an optional sub-folder ("data/wallpapers").
function(tanvo_destination out where)
  string(FIND "${where}" "/" slash)
  if(slash EQUAL -1)
    set(kind ${where})
    set(sub "")
  else()
    string(SUBSTRING "${where}" 0 ${slash} kind)
    string(SUBSTRING "${where}" ${slash} -1 sub)
  endif()
  if(NOT DEFINED tanvo_dest_${kind})
    message(FATAL_ERROR "tanvo_install: no kind of destination is called '${kind}' (bin, libexec, data, applications, metainfo, icons, mime, polkit, portals, sessions, etc, pam, systemd-user)")
  endif()
  set(${out} "${tanvo_dest_${kind}}${sub}" PARENT_SCOPE)
endfunction()

# tanvo_install(DESTINATION KIND[/SUB] [FILES f...] [PROGRAMS p...] [DIRECTORY d [PATTERN glob]]
#   [RENAME name] [CONFIGURE] [DEPENDS target...])
# Installs files (relative to the current folder or absolute), executable scripts or a
# folder's contents (those matching PATTERN) below the prefix, at the kind's folder
# (tanvo_destination). CONFIGURE: the files' @TANVO_LIBEXEC@, @TANVO_BIN@ and @TANVO_DATA@
# become the installed folders' full paths first (a polkit action's program). DEPENDS: the
# targets that make them, which the `installed` target then builds.
set(TANVO_LIBEXEC ${CMAKE_INSTALL_PREFIX}/${tanvo_dest_libexec})
set(TANVO_BIN ${CMAKE_INSTALL_PREFIX}/${tanvo_dest_bin})
set(TANVO_DATA ${CMAKE_INSTALL_PREFIX}/${tanvo_dest_data})
function(tanvo_install)
  cmake_parse_arguments(P "CONFIGURE" "DESTINATION;DIRECTORY;PATTERN;RENAME" "FILES;PROGRAMS;DEPENDS" ${ARGN})
  if(P_UNPARSED_ARGUMENTS OR NOT P_DESTINATION)
    message(FATAL_ERROR "tanvo_install: DESTINATION KIND and FILES, PROGRAMS or DIRECTORY (got ${ARGN})")
  endif()
  tanvo_destination(dest ${P_DESTINATION})
  if(P_CONFIGURE)
    set(made)
    foreach(f ${P_FILES})
      get_filename_component(n ${f} NAME)
      configure_file(${f} ${CMAKE_CURRENT_BINARY_DIR}/configured/${n} @ONLY)
      list(APPEND made ${CMAKE_CURRENT_BINARY_DIR}/configured/${n})
    endforeach()
    set(P_FILES ${made})
  endif()
  set(rename)
  if(P_RENAME)
    set(rename RENAME ${P_RENAME})
  endif()
  if(P_FILES)
    install(FILES ${P_FILES} DESTINATION ${dest} ${rename})
  endif()
  if(P_PROGRAMS)
    install(PROGRAMS ${P_PROGRAMS} DESTINATION ${dest} ${rename})
  endif()
  if(P_DIRECTORY)
    if(P_PATTERN)
      install(DIRECTORY ${P_DIRECTORY}/ DESTINATION ${dest} FILES_MATCHING PATTERN "${P_PATTERN}")
    else()
      install(DIRECTORY ${P_DIRECTORY}/ DESTINATION ${dest})
    endif()
  endif()
  foreach(t ${P_DEPENDS})
    add_dependencies(installed ${t})
  endforeach()
endfunction()

# tanvo_program(NAME exe SOURCES main.cpp... [DEPS target...] [DESTINATION KIND] [ENTRY] [STATIC]
#   [HELP] [SUMMARY text])
# DESTINATION: the install puts it there (bin for what a user or the session starts,
# libexec for helpers), and the `installed` target (what `./dev run` builds and stages)
# builds it. Programs without one (samples, test peers) are built only in the build tree.
# ENTRY: its desktop entry, its AppStream metainfo and icons from data/ (tanvo_entry).
# The shared packages a program uses come from the desktop's libraries (tanvo_shared_library),
# found through the program's run path; LIBRARIES comp takes them from the compositor's own
# library instead; with STATIC they are linked into it (the backup tool's programs, whose
# package stands without the desktop's core; a helper that runs as root).
# A program of bin has a manual page (tanvo_manpage), made from its --help (HELP), else its
# desktop entry (ENTRY), with the SUMMARY given or the entry's Comment on its NAME line.
function(tanvo_program)
  cmake_parse_arguments(P "ENTRY;STATIC;HELP" "NAME;DESTINATION;SUMMARY;LIBRARIES" "SOURCES;DEPS" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tanvo_program(${P_NAME}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_DEPS})
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(NOT P_STATIC)
    # The build tree's bin and lib/tanvo stand as the install's do: one run path serves both,
    # but a helper of libexec/tanvo is a folder further down.
    set(runpath [[$ORIGIN/../lib/tanvo]])
    if(P_DESTINATION MATCHES "^libexec")
      set(runpath [[$ORIGIN/../../lib/tanvo]])
    endif()
    if(NOT P_LIBRARIES)
      set(P_LIBRARIES desktop)
    endif()
    if(NOT P_LIBRARIES IN_LIST tanvo_shared_sets)
      message(FATAL_ERROR "tanvo_program(${P_NAME}): LIBRARIES ${P_LIBRARIES} is none of ${tanvo_shared_sets}")
    endif()
    set_target_properties(${P_NAME} PROPERTIES TANVO_SHARED ${P_LIBRARIES} TANVO_RUNPATH "${runpath}")
  endif()
  if(P_DESTINATION)
    tanvo_destination(dest ${P_DESTINATION})
    install(TARGETS ${P_NAME} DESTINATION ${dest})
    add_dependencies(installed ${P_NAME})
  endif()
  if(P_ENTRY)
    tanvo_entry(${P_NAME})
  endif()
  if(P_DESTINATION STREQUAL "bin")
    set(page NAME ${P_NAME})
    if(P_HELP)
      list(APPEND page PROGRAM ${P_NAME})
    endif()
    if(P_ENTRY)
      list(APPEND page ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/data/${P_NAME}.desktop)
    endif()
    if(P_SUMMARY)
      list(APPEND page SUMMARY ${P_SUMMARY})
    endif()
    tanvo_manpage(${page})
  endif()
endfunction()

# tanvo_manpage(NAME n [PROGRAM target-or-path] [ENTRY file] [SUMMARY text] [DEPENDS target...]):
# the manual page share/man/man1/n.1, made by tools/manpage/manpage.py as part of the
# `installed` target from the program's --help (PROGRAM), else its desktop entry (ENTRY); the
# NAME line says SUMMARY, else the entry's Comment, else the help's first sentence. Made from
# what the program says of itself, the page follows its --help.
function(tanvo_manpage)
  cmake_parse_arguments(P "" "NAME;PROGRAM;ENTRY;SUMMARY" "DEPENDS" ${ARGN})
  if(NOT P_PROGRAM AND NOT P_ENTRY AND NOT P_SUMMARY)
    message(FATAL_ERROR "tanvo_manpage(${P_NAME}): a manual page is made from the program's --help (HELP), "
      "its desktop entry (ENTRY) or a SUMMARY; give one")
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/man1/${P_NAME}.1)
  set(tool ${CMAKE_SOURCE_DIR}/tools/manpage/manpage.py)
  set(args --name ${P_NAME} --out ${page})
  set(deps ${tool} ${P_DEPENDS})
  if(P_PROGRAM)
    if(TARGET ${P_PROGRAM})
      list(APPEND args --program $<TARGET_FILE:${P_PROGRAM}>)
      list(APPEND deps ${P_PROGRAM})
    else()
      list(APPEND args --program ${P_PROGRAM})
    endif()
  endif()
  if(P_ENTRY)
    list(APPEND args --entry ${P_ENTRY})
    list(APPEND deps ${P_ENTRY})
  endif()
  if(P_SUMMARY)
    list(APPEND args --summary ${P_SUMMARY})
  endif()
  add_custom_command(OUTPUT ${page} COMMAND python3 ${tool} ${args} DEPENDS ${deps}
    COMMENT "manual page of ${P_NAME}" VERBATIM)
  add_custom_target(${P_NAME}_manpage DEPENDS ${page})
  add_dependencies(installed ${P_NAME}_manpage)
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# tanvo_entry(name): the desktop entry data/name.desktop of the current folder and its icons,
# data/name.svg (scalable) and data/name-symbolic.svg (the small form the bar and the tray
# draw), each when there is one: an entry the launcher does not show may name another's icon.
function(tanvo_entry name)
  set(d ${CMAKE_CURRENT_SOURCE_DIR}/data)
  if(NOT EXISTS ${d}/${name}.desktop)
    message(FATAL_ERROR "tanvo_entry(${name}): ${d}/${name}.desktop is missing")
  endif()
  tanvo_install(DESTINATION applications FILES ${d}/${name}.desktop)
  # What software stores list of it (share/metainfo), for a program with a window.
  if(EXISTS ${d}/${name}.metainfo.xml)
    tanvo_install(DESTINATION metainfo FILES ${d}/${name}.metainfo.xml)
  endif()
  if(EXISTS ${d}/${name}.svg)
    tanvo_install(DESTINATION icons/scalable/apps FILES ${d}/${name}.svg)
  endif()
  if(EXISTS ${d}/${name}-symbolic.svg)
    tanvo_install(DESTINATION icons/symbolic/apps FILES ${d}/${name}-symbolic.svg)
  endif()
endfunction()

# tanvo_tests(NAME n [LIBS target...] [SOURCES extra...] [LABELS l...] [FOLDERS] [OWN_MAIN])
# Every tests/*.cpp of the folder in one GoogleTest program, discovered into CTest. With
# FOLDERS, the tests/ of every sub-folder at any depth too (those of other packages left out).
# With OWN_MAIN, one of those files holds the program's main, which ends in testkit::test_main.
# With SERIAL, each of its cases runs with no other test beside it (cases whose timing a fully
# loaded machine upsets). With GROUP_CASES, a whole run runs its quick cases several to a process
# (tanvo_discover), but those matching a regular expression of CASES_ALONE (cases that want a
# fresh process: a first use, a process-wide state they set up) one to a process as before.
# The program's sources compile in unity batches of TANVO_TEST_BATCH files (in the order of
# their paths; a batch includes each file, so its __FILE__ and a failure's file and line stay
# the file's own): the test files of a program include the same toolkit and program headers,
# which a batch reads and instantiates once. A program whose files are heavy takes smaller
# batches (BATCH n), one whose files are light larger ones, so that no batch takes long; a
# file that alone takes most of a batch's time compiles by itself (ALONE file..., paths
# below the folder). BATCH_KB n makes batches of even weight instead, about n kilobytes each,
# in the same order (tanvo_test_groups): a batch's compile time follows the length of its
# files more than their number, so even batches keep the slowest step down at the fewest
# batches. TANVO_TEST_BATCH=1 compiles every file alone all the same. The files of a batch
# share one translation unit, so a name a file keeps to itself (an anonymous namespace,
# `static`) must not be one a neighbour defines too. Files that read outside data (tanvo_all_checks:
# fuzz drivers, the files of an outside-data folder) share batches of their own, cut by weight
# (tanvo_test_checked_batches); other files of flags of their own compile alone.
# With the tests off, a test program's name stands for an empty program that nothing builds, so
# that what a package's CMakeLists.txt adds to its test program (dependencies, definitions,
# libraries) needs no guard of its own; no test is registered.
function(tanvo_no_test_program exe)
  add_executable(${exe} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/no_tests.cpp)
endfunction()

function(tanvo_tests)
  cmake_parse_arguments(P "FOLDERS;OWN_MAIN;SERIAL;GROUP_CASES" "NAME;BATCH;BATCH_KB" "LIBS;SOURCES;LABELS;ALONE;CASES_ALONE"
    ${ARGN})
  if(NOT BUILD_TESTING)
    tanvo_no_test_program(${P_NAME}_tests)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(P_FOLDERS)
    file(GLOB_RECURSE more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER more INCLUDE REGEX "/tests/[^/]+\\.cpp$")
    tanvo_drop_own_folders(more)
    list(APPEND srcs ${more})
    list(REMOVE_DUPLICATES srcs)
  endif()
  list(SORT srcs)
  set(fuzz ${srcs})
  list(FILTER fuzz INCLUDE REGEX "/tests/[^/]*fuzz[^/]*\\.cpp$")
  tanvo_all_checks(${fuzz})
  set(exe ${P_NAME}_tests)
  add_executable(${exe} ${srcs} ${P_SOURCES})
  if(TANVO_SANITIZED)
    # Test code at its own level (tanvo_test_code_flags); a program's own files that the test
    # program compiles in (SOURCES outside tests/ and testing/) as in the program.
    target_compile_options(${exe} PRIVATE ${tanvo_test_code_flags})
    foreach(f ${P_SOURCES})
      if(NOT f MATCHES "(^|/)(tests|testing)/")
        set_property(SOURCE ${f} APPEND PROPERTY COMPILE_OPTIONS ${tanvo_code_opt})
      endif()
    endforeach()
  endif()
  set(batch ${TANVO_TEST_BATCH})
  if(P_BATCH AND TANVO_TEST_BATCH GREATER 1)
    set(batch ${P_BATCH})
  endif()
  foreach(f ${P_ALONE})
    cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
    if(NOT abs IN_LIST srcs AND NOT f IN_LIST P_SOURCES)
      message(FATAL_ERROR "tanvo_tests(${P_NAME}): ALONE ${f} is none of its sources")
    endif()
    set_property(SOURCE ${abs} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    set_property(TARGET ${exe} APPEND PROPERTY TANVO_ALONE ${abs})
  endforeach()
  if(batch GREATER 1)
    # A batch names its files from the repository's root (UNITY_BUILD_RELOCATABLE), not by
    # absolute path: the same text in every clone, so that the shared compiler cache hands
    # one clone's batches to another. A failure names the file as ../../apps/x/tests/y.cpp.
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch}
      UNITY_BUILD_RELOCATABLE ON)
    if(P_BATCH_KB)
      tanvo_test_groups(${exe} ${batch} ${P_BATCH_KB})
      set(checked_kb ${P_BATCH_KB})
    else()
      set(checked_kb ${tanvo_checked_test_batch_kb})
    endif()
    # Once the folder is read: a file's checks may be set after the program (tanvo_outside_data).
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL tanvo_test_checked_batches [[${exe}]] ${batch} ${checked_kb})")
    # A batch's later files see a type an earlier one keeps in an anonymous namespace as a
    # member of theirs; harmless here, and hundreds of warnings that hid the ones that count.
    target_compile_options(${exe} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  if(P_OWN_MAIN)
    target_link_libraries(${exe} PRIVATE ${P_LIBS} testkit testkit_sanitizer)
  else()
    target_link_libraries(${exe} PRIVATE ${P_LIBS} testkit_main testkit_sanitizer)
  endif()
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(P_SERIAL)
    tanvo_discover(${exe} SERIAL LABELS ${P_NAME} ${P_LABELS})
  elseif(P_GROUP_CASES)
    tanvo_discover(${exe} GROUPS LABELS ${P_NAME} ${P_LABELS} ALONE ${P_CASES_ALONE})
  else()
    tanvo_discover(${exe} LABELS ${P_NAME} ${P_LABELS})
  endif()
endfunction()

# tanvo_test_groups(exe files kb): the unity batches of a test program (tanvo_tests BATCH_KB),
# as many as its sources' weight takes at kb kilobytes each, or as its count takes at this many
# files each, with the sources in their order cut where the running weight crosses an even
# share (tanvo_weighed_batches). The batches keep the names unity_0, unity_1... A file that grows or shrinks much can move a file
# at a cut to the next batch, which then compiles again too. A source of flags of its own stays
# out, as CMake leaves it out of every batch.
function(tanvo_test_groups exe files kb)
  get_target_property(srcs ${exe} SOURCES)
  set(batched)
  foreach(f ${srcs})
    cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
    get_source_file_property(skip ${abs} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(options ${abs} COMPILE_OPTIONS)
    if(skip OR options OR NOT abs MATCHES "\\.cpp$")
      continue()
    endif()
    list(APPEND batched ${abs})
  endforeach()
  tanvo_weighed_batches(groups "${batched}" ${files} ${kb})
  foreach(abs group IN ZIP_LISTS batched groups)
    set_property(SOURCE ${abs} PROPERTY UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${exe} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# tanvo_weighed_batches(out files per kb): each file's batch (a list beside `files`): as many
# batches as the files' weight takes at kb kilobytes each, or as their count takes at `per`
# files each, cut in their order where the running weight crosses an even share. A file weighs
# its size and 8 KB more (its own includes and its tests' set-up).
function(tanvo_weighed_batches out files per kb)
  set(weights)
  set(total 0)
  foreach(abs ${files})
    file(SIZE ${abs} size)
    math(EXPR w "${size} + 8000")
    math(EXPR total "${total} + ${w}")
    list(APPEND weights ${w})
  endforeach()
  list(LENGTH files count)
  set(of_each)
  if(count GREATER 0)
    math(EXPR groups "(${total} + ${kb} * 1000 - 1) / (${kb} * 1000)")
    math(EXPR by_count "(${count} + ${per} - 1) / ${per}")
    if(by_count GREATER groups)
      set(groups ${by_count})
    endif()
    # A file goes to the batch its middle falls in, of `groups` even shares of the weight.
    set(before 0)
    foreach(abs w IN ZIP_LISTS files weights)
      math(EXPR group "(2 * ${before} + ${w}) * ${groups} / (2 * ${total})")
      list(APPEND of_each ${group})
      math(EXPR before "${before} + ${w}")
    endforeach()
  endif()
  set(${out} ${of_each} PARENT_SCOPE)
endfunction()

# The test files of a program that read outside data (tanvo_all_checks: those of an outside-
# data folder, the fuzz drivers) and have no other flags of their own share batches of their
# own, the checks on the batch, cut as tanvo_weighed_batches cuts them (kb: the program's
# BATCH_KB, else tanvo_checked_test_batch_kb); a file of ALONE stays by itself.
set(tanvo_checked_test_batch_kb 60)
function(tanvo_test_checked_batches exe per kb)
  get_target_property(srcs ${exe} SOURCES)
  get_target_property(alone ${exe} TANVO_ALONE)
  set(checked)
  set(paths)
  foreach(f ${srcs})
    cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
    tanvo_joins_checked(joins own ${abs} "${alone}")
    if(joins)
      list(APPEND checked ${f})
      list(APPEND paths ${abs})
    endif()
  endforeach()
  list(LENGTH checked count)
  if(count LESS 2)
    return()
  endif()
  tanvo_weighed_batches(groups "${paths}" ${per} ${kb})
  tanvo_checked_batches(${exe} "${checked}" "${groups}")
endfunction()

# tanvo_discover(exe LABELS l... [SERIAL] [GROUPS [ALONE regex...]]): the GoogleTest cases of a
# test program into CTest, with these labels. The program goes into the list `./dev test PATTERN`
# reads to build only the programs whose cases or labels match (tanvo_write_test_programs).
# With GROUPS, its quick cases also go into groups that run several to a process, for a whole
# run (cmake/test_groups.cmake, run at the link after the cases are listed): a sanitized test
# program takes about a tenth of a second to start and end, more than most unit-test cases need.
function(tanvo_discover exe)
  cmake_parse_arguments(P "SERIAL;GROUPS" "" "LABELS;ALONE" ${ARGN})
  # The labels pass through one more list split on their way to the discovered tests.
  string(REPLACE ";" "\\;" labels "${P_LABELS}")
  set(serial FALSE)
  if(P_SERIAL)
    set(serial TRUE)
  endif()
  # The cases are listed as the program is linked (the link step runs it with
  # --gtest_list_tests), so that the links list them side by side on the build's jobs; listed
  # before the tests instead, ctest lists every program one after another at its start (about
  # 14 s on a fresh test tree, most of it CMake reading the lists of the programs of many cases).
  gtest_discover_tests(${exe} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT 300 RUN_SERIAL ${serial})
  if(P_GROUPS AND NOT P_SERIAL)
    # The groups are made after the cases are listed, from the file the listing wrote; they are
    # made again at every link, and the script and its settings are the link's inputs too.
    get_property(counter TARGET ${exe} PROPERTY CTEST_DISCOVERED_TEST_COUNTER)
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${exe})
    string(REPLACE ";" "," label_text "${P_LABELS}")
    file(GENERATE OUTPUT ${base}_groups_in.cmake CONTENT "set(TESTS [==[${base}[${counter}]_tests.cmake]==])
set(OUT [==[${base}_groups.cmake]==])
set(EXE [==[$<TARGET_FILE:${exe}>]==])
set(EXE_NAME ${exe})
set(DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(LABELS [==[${label_text}]==])
set(COSTS [==[${CMAKE_BINARY_DIR}/Testing/Temporary/CTestCostData.txt]==])
set(CASE_COSTS [==[${CMAKE_SOURCE_DIR}/cmake/case_costs.txt]==])
set(LONG [==[${CMAKE_SOURCE_DIR}/cmake/test_costs.txt]==])
set(ALONE [==[${P_ALONE}]==])
set(SECONDS 1.5)
")
    add_custom_command(TARGET ${exe} POST_BUILD BYPRODUCTS ${base}_groups.cmake
      COMMAND ${CMAKE_COMMAND} -D SETTINGS=${base}_groups_in.cmake -P ${CMAKE_SOURCE_DIR}/cmake/test_groups.cmake
      VERBATIM)
    set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/test_groups.cmake
      ${CMAKE_SOURCE_DIR}/cmake/case_costs.txt ${base}_groups_in.cmake)
    file(WRITE ${base}_groups_include.cmake
      "if(EXISTS [==[${base}_groups.cmake]==])\n  include([==[${base}_groups.cmake]==])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_groups_include.cmake)
  endif()
  # The long tests' costs (cmake/test_costs.txt), once per folder after all its programs'
  # cases are known: ctest starts the costliest first, so that on a fresh tree (no cost
  # data of an earlier run) a minute-long test does not start last and end the run late.
  get_property(costed DIRECTORY PROPERTY TANVO_TEST_COSTS)
  if(NOT costed)
    set_property(DIRECTORY PROPERTY TANVO_TEST_COSTS ON)
    cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
      ${CMAKE_SOURCE_DIR}/cmake/test_costs.cmake)
  endif()
  get_target_property(srcs ${exe} SOURCES)
  set(paths)
  foreach(s ${srcs})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
    list(APPEND paths ${abs})
  endforeach()
  string(REPLACE ";" "," labels "${P_LABELS}")
  string(REPLACE ";" " " paths "${paths}")
  set_property(GLOBAL APPEND PROPERTY TANVO_TEST_PROGRAMS "${exe}\t${labels}\t${paths}")
  get_target_property(tsan ${exe} TANVO_TSAN)
  if(NOT tsan)
    set_property(GLOBAL APPEND PROPERTY TANVO_TEST_PROGRAM_NAMES ${exe})
  endif()
endfunction()

# Writes build/<tree>/test_programs.txt: a line per test program, its name, its labels
# (commas between) and its sources, tabs between. Called once at the end of the root.
function(tanvo_write_test_programs)
  get_property(lines GLOBAL PROPERTY TANVO_TEST_PROGRAMS)
  string(REPLACE ";" "\n" text "${lines}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_programs.txt CONTENT "${text}\n" @ONLY)
endfunction()

# tanvo_tsan_tests(NAME exe SOURCES ... [LIBS target...] [LABELS l...]): a GoogleTest
# program under the thread sanitizer, for the sanitized tree only; LIBS are _tsan flavours.
function(tanvo_tsan_tests)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING)
    tanvo_no_test_program(${P_NAME})
    return()
  endif()
  if(NOT TANVO_SANITIZED)
    return()
  endif()
  add_executable(${P_NAME} ${P_SOURCES})
  set_target_properties(${P_NAME} PROPERTIES
    COMPILE_OPTIONS "${tanvo_tsan_flags}" LINK_OPTIONS -fsanitize=thread TANVO_TSAN ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} GTest::gtest_main)
  tanvo_discover(${P_NAME} LABELS ${P_LABELS} tsan)
endfunction()

# tanvo_bench(NAME n SOURCES ... [LIBS target...]): a Google Benchmark program in bench/.
function(tanvo_bench)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} benchmark::benchmark_main)
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # Benchmarks run from the release tree (./dev bench); the sanitized test tree builds
  # them only when asked by name.
  if(TANVO_SANITIZED)
    set_target_properties(${P_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# tanvo_wayland_protocol(target xml...): wayland-scanner client headers and code for
# test programs and the compositor (the toolkit has its own generator). The interfaces are
# public: one that the desktop's library holds (tanvo_shared_library) serves the programs too.
function(tanvo_wayland_protocol target)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
  set(gen ${CMAKE_BINARY_DIR}/gen/wayland)
  file(MAKE_DIRECTORY ${gen})
  set(outs)
  foreach(xml ${ARGN})
    get_filename_component(base ${xml} NAME_WE)
    add_custom_command(OUTPUT ${gen}/${base}-client-protocol.h ${gen}/${base}-server-protocol.h ${gen}/${base}-protocol.c
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${gen}/${base}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER} server-header ${xml} ${gen}/${base}-server-protocol.h
      COMMAND ${WAYLAND_SCANNER} public-code ${xml} ${gen}/${base}-protocol.c
      DEPENDS ${xml} VERBATIM)
    list(APPEND outs ${gen}/${base}-protocol.c ${gen}/${base}-client-protocol.h ${gen}/${base}-server-protocol.h)
  endforeach()
  add_library(${target} STATIC ${outs})
  target_include_directories(${target} PUBLIC ${gen})
endfunction()

# Precompiled standard headers. Most files include a good part of the standard library,
# which takes the compiler two to three seconds to read (<format>, <chrono> and <thread> a
# second each), and every test file GoogleTest as well: that is read once per tree into a
# precompiled header, one for the libraries (position-independent code, cmake/pch/std.hpp)
# and one for the test programs (position-independent executables, cmake/pch/tests.hpp),
# which every library and test program reuses. Only standard and GoogleTest headers go
# in, so no change to the repository's own headers rebuilds them. Thread-sanitizer
# flavours and other programs read their headers as before. The header declares std::format's
# engine extern, and in the sanitized tree std::string and vector<std::string>; every
# program and shared library (but the thread-sanitizer flavours) links their one
# instantiation (cmake/pch/format.cpp, cmake/pch/string.cpp). The test programs' header
# declares GoogleTest's printers and comparison failures of the common types extern too;
# every test program that reads it links them (cmake/pch/gtest.cpp). Called once, at the
# end of the root CMakeLists.txt.
function(tanvo_std_pch)
  if(NOT TANVO_STD_PCH)
    return()
  endif()
  set(pch ${CMAKE_SOURCE_DIR}/cmake/pch)
  add_library(tanvo_pch_lib OBJECT ${pch}/unit.cpp)
  target_precompile_headers(tanvo_pch_lib PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:\"cmake/pch/std.hpp\">")
  add_library(tanvo_pch_format OBJECT ${pch}/format.cpp ${pch}/string.cpp)
  set_target_properties(tanvo_pch_format PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(NOT BUILD_TESTING)
    tanvo_reuse_std_pch(${CMAKE_SOURCE_DIR} "")
    return()
  endif()
  add_library(tanvo_pch_gtest OBJECT ${pch}/gtest.cpp)
  target_link_libraries(tanvo_pch_gtest PRIVATE GTest::gtest)
  add_executable(tanvo_pch_tests ${pch}/main.cpp)
  target_link_libraries(tanvo_pch_tests PRIVATE GTest::gtest)
  if(TANVO_SANITIZED)
    # The test programs' files compile at their own level (tanvo_tests).
    target_compile_options(tanvo_pch_gtest PRIVATE ${tanvo_test_code_flags})
    target_compile_options(tanvo_pch_tests PRIVATE ${tanvo_test_code_flags})
  endif()
  target_precompile_headers(tanvo_pch_tests PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:\"cmake/pch/tests.hpp\">")
  get_property(test_programs GLOBAL PROPERTY TANVO_TEST_PROGRAM_NAMES)
  tanvo_reuse_std_pch(${CMAKE_SOURCE_DIR} "${test_programs}")
endfunction()

# A program whose files nearly all include some headers of its own (its state, messages,
# widgets) reads them once per target: the library gets the standard headers and
# LIB_HEADERS, the test program the test programs' headers and TESTS_HEADERS (paths from
# the repository root). Its files already rebuild when one of these changes; each target
# pays one precompiled header of its own (about 15 s) instead of reusing the tree's.
# Precompiled headers are named as the sources include them, from the repository root: the
# generated header then reads the same in every clone, so one that the shared compiler cache
# hands over from another clone names the headers of this one (with absolute paths, a file
# of this clone including a header the other clone's copy defined found its types twice).
function(tanvo_program_pch)
  cmake_parse_arguments(P "" "LIB;TESTS" "LIB_HEADERS;TESTS_HEADERS" ${ARGN})
  if(NOT TANVO_STD_PCH)
    return()
  endif()
  if(P_LIB)
    set(headers [["cmake/pch/std.hpp"]])
    foreach(h ${P_LIB_HEADERS})
      list(APPEND headers "\"${h}\"")
    endforeach()
    target_precompile_headers(${P_LIB} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${headers}>")
  endif()
  if(P_TESTS AND TARGET ${P_TESTS})
    set(headers [["cmake/pch/tests.hpp"]])
    foreach(h ${P_TESTS_HEADERS})
      list(APPEND headers "\"${h}\"")
    endforeach()
    target_precompile_headers(${P_TESTS} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${headers}>")
  endif()
endfunction()

function(tanvo_reuse_std_pch dir test_programs)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(tsan ${t} TANVO_TSAN)
    get_target_property(plain ${t} TANVO_PLAIN)  # built without the sanitizers, flags of its own
    get_target_property(srcs ${t} SOURCES)
    if(tsan OR plain OR t MATCHES "^tanvo_pch_" OR NOT srcs MATCHES "\\.cpp(;|$)")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    if(own)
      # A program's own header (tanvo_program_pch) holds the standard ones as well.
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      target_precompile_headers(${t} REUSE_FROM tanvo_pch_lib)
    elseif(type STREQUAL "EXECUTABLE" AND t IN_LIST test_programs)
      target_precompile_headers(${t} REUSE_FROM tanvo_pch_tests)
    endif()
    if(type STREQUAL "EXECUTABLE" AND t IN_LIST test_programs)
      # Its header, the tree's or its own, declares GoogleTest's common printers extern.
      target_sources(${t} PRIVATE $<TARGET_OBJECTS:tanvo_pch_gtest>)
    endif()
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_sources(${t} PRIVATE $<TARGET_OBJECTS:tanvo_pch_format>)
    endif()
  endforeach()
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subs})
    tanvo_reuse_std_pch(${sub} "${test_programs}")
  endforeach()
endfunction()

# tanvo_shaders(TARGET t NAME n SOURCES file... [DEPENDS file...]): each shader in the
# folder's shaders/ compiled to SPIR-V 1.0 (glslc), validated (spirv-val) and embedded in `t`
# as a list of 32-bit words, gen/n/shaders/<file with _ for .>.inc.
function(tanvo_shaders)
  cmake_parse_arguments(P "" "TARGET;NAME" "SOURCES;DEPENDS" ${ARGN})
  find_program(GLSLC glslc REQUIRED)
  find_program(SPIRV_VAL spirv-val REQUIRED)
  set(gen ${CMAKE_BINARY_DIR}/gen/${P_NAME}/shaders)
  file(MAKE_DIRECTORY ${gen})
  set(all_words)
  set(deps)
  foreach(d ${P_DEPENDS})
    list(APPEND deps ${CMAKE_CURRENT_SOURCE_DIR}/shaders/${d})
  endforeach()
  foreach(src ${P_SOURCES})
    string(REPLACE "." "_" module ${src})
    set(in ${CMAKE_CURRENT_SOURCE_DIR}/shaders/${src})
    set(spv ${gen}/${module}.spv)
    set(words ${gen}/${module}.inc)
    add_custom_command(OUTPUT ${words}
      COMMAND ${GLSLC} --target-env=vulkan1.0 -std=450 -Werror -o ${spv} ${in}
      COMMAND ${SPIRV_VAL} --target-env vulkan1.0 ${spv}
      COMMAND ${GLSLC} --target-env=vulkan1.0 -std=450 -Werror -mfmt=num -o ${words} ${in}
      DEPENDS ${in} ${deps} VERBATIM COMMENT "shader ${src}")
    list(APPEND all_words ${words})
  endforeach()
  target_sources(${P_TARGET} PRIVATE ${all_words})
endfunction()

# The desktop's libraries: the packages that most programs share, linked whole into private
# shared libraries below the prefix's lib/tanvo, each with every package it uses that an
# earlier one of its set does not hold. libtanvo.so: the toolkit and its picture, icon,
# clipboard and XML libraries, the text library, the renderer, the platform backends, D-Bus,
# sys/, sound, and the few apps/ packages that most programs and the classic framework use
# alike (the compositor's IPC, JSON, the tray's menus, the notification rules).
# libtanvo-classic.so: the classic framework, apart because it links SDL, which loads some
# forty libraries more (sound servers, X11, codecs) that a program of the toolkit then loaded
# at every start (about 10 ms), and the client protocol code the framework uses (xdg-shell,
# layer shell, session lock). Those two are the set `desktop`, which the programs use.
# libtanvo-compositor.so, the set `comp`: what the compositor's two flavours share (its settings
# files, key bindings, IPC words, application list, the toolkit's picture decoders with the
# text library and its fonts), apart from the desktop's because those carry client protocol
# code bound to libwayland-client, whose wl_* interfaces libwayland-server defines too; the
# compositor's own code, built against each flavour's scene, stays in each program.
# A program (tanvo_program, not STATIC) that uses any packages of its set (LIBRARIES, the
# desktop's by default) links that set's libraries in their place, finds them through its run
# path ($ORIGIN/../lib/tanvo; a helper of libexec/tanvo one folder further up), and so shares
# their code and built-in data (the fonts, the icons) with every other program through the
# page cache. Each package's code is in a process once: a program links none of its libraries'
# packages itself. The objects are the packages' own, compiled as before (all code is
# position-independent); test programs, the thread-sanitizer flavours and the packages
# themselves link the packages as before, statically. With TANVO_SHARED_LIBRARIES off no
# library is made and every program links its packages itself (the start benchmark's other
# side, e2e/bench/static_start_bench.cpp).
# A library is built to be called as a private one is: its calls among its own functions are
# bound at its link (-Bsymbolic-non-weak-functions), not through its PLT by the loader at every
# start, and the compiler may inline them (-fno-semantic-interposition, in the root
# CMakeLists.txt); no program defines one of them again (the install check sees that), so
# nothing is lost that interposing could give. Inline and template functions (weak symbols)
# stay bound through the loader, so that a function's address is the same in the library and
# in the program (-Bsymbolic-functions would make it two). Linkers without the option (GNU ld)
# bind as before.
set(tanvo_shared_libraries tanvo tanvo-classic tanvo-compositor)
set(tanvo_shared_roots_tanvo veska ostel gpu platform dbus audio atspi files portal prefix procfs
  secret spawn uri xdg compipc json dbusmenu notifypolicy)
set(tanvo_shared_roots_tanvo-classic morrin wl)
set(tanvo_shared_roots_tanvo-compositor conf inputconf keybinds spawn procfs compipc looktell veska_picture screens
  appdb xdg_folders cmdline prefix dbus)
# The set of programs each library serves (tanvo_program's LIBRARIES).
set(tanvo_shared_set_tanvo desktop)
set(tanvo_shared_set_tanvo-classic desktop)
set(tanvo_shared_set_tanvo-compositor comp)
set(tanvo_shared_sets desktop comp)
option(TANVO_SHARED_LIBRARIES "The programs' shared packages in private libraries (off: linked into each program)" ON)
set(tanvo_dest_library lib/tanvo)

# tanvo_link_item(out item): the target an entry of a link list names (through an alias, or
# $<LINK_ONLY:target>), or nothing for an outside library, a flag or an imported target.
function(tanvo_link_item out item)
  set(name "")
  if(item MATCHES "^\\$<LINK_ONLY:([A-Za-z0-9_:.+-]+)>$")
    set(item ${CMAKE_MATCH_1})
  endif()
  if(TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      set(name ${item})
    endif()
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Every target of a folder and its sub-folders.
function(tanvo_all_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subs})
    tanvo_all_targets(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tanvo_link_closure(out target...): these targets and every target of this build they link.
function(tanvo_link_closure out)
  set(seen)
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(items)
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" OR p STREQUAL "INTERFACE_LINK_LIBRARIES")
        get_target_property(v ${t} ${p})
        if(v)
          list(APPEND items ${v})
        endif()
      endif()
    endforeach()
    foreach(i ${items})
      tanvo_link_item(named "${i}")
      if(named AND NOT named IN_LIST seen)
        list(APPEND todo ${named})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The packages of `lib` (those its roots use that an earlier library of its set does not hold)
# into the lists `members_<set>` (the set's packages so far), `members` (every set's) and
# `of_<set>_<package>` (its library's name), and the library made: the packages' archives
# linked whole, the set's earlier libraries and the outside libraries they link.
macro(tanvo_shared_library_of lib)
  set(lib_set ${tanvo_shared_set_${lib}})
  tanvo_link_closure(closure ${tanvo_shared_roots_${lib}})
  set(archives)
  set(outside)
  foreach(m ${closure})
    if(m IN_LIST members_${lib_set})
      continue()
    endif()
    list(APPEND members_${lib_set} ${m})
    list(APPEND members ${m})
    list(APPEND sets_of_${m} ${lib_set})
    set(of_${lib_set}_${m} ${lib})
    get_target_property(type ${m} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives ${m})
    elseif(NOT type STREQUAL "INTERFACE_LIBRARY")
      message(FATAL_ERROR "tanvo_shared_library: ${m} is a ${type}, not a package's library")
    endif()
    # The outside libraries the packages link, for the library's own link; the programs link
    # them too, as they did with the packages (a program's code may call one that a package
    # brought it).
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(v ${m} ${p})
      if(NOT v)
        continue()
      endif()
      foreach(i ${v})
        tanvo_link_item(named "${i}")
        if(named)
          continue()
        endif()
        if(i MATCHES "^\\$<LINK_ONLY:(.*)>$")
          set(i "${CMAKE_MATCH_1}")
        endif()
        list(APPEND outside "${i}")
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES outside)
  add_library(${lib} SHARED ${CMAKE_SOURCE_DIR}/cmake/shared_library.cpp)
  # An earlier library it needs is beside it (DT_RUNPATH is the object's own: a program's does
  # not serve its libraries).
  set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${tanvo_dest_library}
    BUILD_RPATH [[$ORIGIN]] INSTALL_RPATH [[$ORIGIN]])
  set(whole)
  foreach(a ${archives})
    list(APPEND whole $<TARGET_FILE:${a}>)
    add_dependencies(${lib} ${a})
  endforeach()
  target_link_libraries(${lib} PRIVATE -Wl,--whole-archive ${whole} -Wl,--no-whole-archive ${made_${lib_set}} ${outside})
  target_link_options(${lib} PRIVATE -Wl,--enable-new-dtags ${tanvo_library_binding})
  foreach(o ${outside})
    target_link_libraries(${lib} INTERFACE "$<LINK_ONLY:${o}>")
  endforeach()
  if(NOT TANVO_SANITIZED)
    # Every symbol the packages use is found at the link, not when a program starts (the
    # sanitizers' runtime is the program's, so the test tree cannot ask this).
    target_link_options(${lib} PRIVATE -Wl,-z,defs)
  endif()
  install(TARGETS ${lib} LIBRARY DESTINATION ${tanvo_dest_library})
  add_dependencies(installed ${lib})
  list(APPEND made_${lib_set} ${lib})
  list(APPEND made ${lib})
endmacro()

# Called once, at the end of the root CMakeLists.txt, when every target is known.
function(tanvo_shared_library)
  if(NOT TANVO_SHARED_LIBRARIES)
    return()
  endif()
  # The libraries' own calls bound at their link where the linker can leave the weak ones to the
  # loader (mold, lld).
  include(CheckLinkerFlag)
  check_linker_flag(CXX -Wl,-Bsymbolic-non-weak-functions tanvo_symbolic_non_weak)
  set(tanvo_library_binding)
  if(tanvo_symbolic_non_weak)
    set(tanvo_library_binding -Wl,-Bsymbolic-non-weak-functions)
  endif()
  set(members)
  set(made)
  foreach(lib_set ${tanvo_shared_sets})
    set(members_${lib_set})
    set(made_${lib_set})
  endforeach()
  foreach(lib ${tanvo_shared_libraries})
    tanvo_shared_library_of(${lib})
  endforeach()
  list(REMOVE_DUPLICATES members)

  # Each package's name in every link list becomes: itself, for a consumer of the old kind;
  # its usage requirements and its set's library, for a program that uses that set
  # (TANVO_SHARED).
  set(program_set "$<TARGET_PROPERTY:TANVO_SHARED>")
  tanvo_all_targets(targets ${CMAKE_SOURCE_DIR})
  # A program that links a library finds it through its run path; one that uses none of its
  # set's packages links as before.
  foreach(t ${targets})
    get_target_property(lib_set ${t} TANVO_SHARED)
    if(NOT lib_set)
      continue()
    endif()
    tanvo_link_closure(uses ${t})
    set(links OFF)
    foreach(u ${uses})
      if(u IN_LIST members_${lib_set})
        set(links ON)
        break()
      endif()
    endforeach()
    if(links)
      get_target_property(runpath ${t} TANVO_RUNPATH)
      # The build tree's bin/ and lib/tanvo/ stand as an install's bin/ and lib/tanvo/.
      # DT_RUNPATH (which LD_LIBRARY_PATH may override), not the older DT_RPATH.
      set_target_properties(${t} PROPERTIES BUILD_RPATH [[$ORIGIN/../lib/tanvo]]
        BUILD_RPATH_USE_ORIGIN ON INSTALL_RPATH "${runpath}")
      target_link_options(${t} PRIVATE -Wl,--enable-new-dtags)
    else()
      set_property(TARGET ${t} PROPERTY TANVO_SHARED "")
    endif()
  endforeach()
  # For each package: whether the head target's set holds it, and that set's library.
  foreach(m ${members})
    set(held "0")
    set(lib_of_${m})
    foreach(lib_set ${sets_of_${m}})
      set(held "${held},$<STREQUAL:${program_set},${lib_set}>")
      list(APPEND lib_of_${m} "$<$<STREQUAL:${program_set},${lib_set}>:${of_${lib_set}_${m}}>")
    endforeach()
    set(held_${m} "$<OR:${held}>")
  endforeach()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(tsan ${t} TANVO_TSAN)
    if(tsan OR t IN_LIST made)
      continue()
    endif()
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      if(type STREQUAL "INTERFACE_LIBRARY" AND p STREQUAL "LINK_LIBRARIES")
        continue()
      endif()
      get_target_property(v ${t} ${p})
      if(NOT v)
        continue()
      endif()
      set(changed OFF)
      set(out)
      foreach(i ${v})
        tanvo_link_item(named "${i}")
        if(NOT named OR NOT named IN_LIST members)
          list(APPEND out "${i}")
          continue()
        endif()
        set(changed ON)
        set(held ${held_${named}})
        if(i MATCHES "^\\$<LINK_ONLY:")
          list(APPEND out "$<LINK_ONLY:$<$<NOT:${held}>:${named}>>")
          foreach(l ${lib_of_${named}})
            list(APPEND out "$<LINK_ONLY:${l}>")
          endforeach()
        else()
          list(APPEND out "$<IF:${held},$<COMPILE_ONLY:${named}>,${named}>" ${lib_of_${named}})
        endif()
      endforeach()
      if(changed)
        set_property(TARGET ${t} PROPERTY ${p} "${out}")
      endif()
    endforeach()
  endforeach()
endfunction()
