# Installs the build into a temporary prefix and checks that every piece is in place and that
# the installed command-line tool runs. Arguments: -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(piece bin/h264kelo bin/h264kelo-cli share/doc/h264kelo/manual.md
        share/applications/h264kelo.desktop share/icons/hicolor/scalable/apps/h264kelo.svg
        share/mime/packages/h264kelo.xml)
  if(NOT EXISTS "${PREFIX}/${piece}")
    message(FATAL_ERROR "not installed: ${piece}")
  endif()
endforeach()
file(GLOB library "${PREFIX}/lib*/libkeloutils.so*")
if(NOT library)
  message(FATAL_ERROR "not installed: libkeloutils.so")
endif()
file(READ "${PREFIX}/share/applications/h264kelo.desktop" desktop)
foreach(line "Exec=h264kelo %f" "Icon=h264kelo" "video/h264;" "video/mp2t;" "video/mp4;"
        "video/x-matroska;" "video/x-flv;")
  string(FIND "${desktop}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop file lacks ${line}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/h264kelo-cli" --help RESULT_VARIABLE ran
                OUTPUT_VARIABLE help ERROR_VARIABLE help)
string(FIND "${help}" "stats" listed)
if(listed EQUAL -1)
  message(FATAL_ERROR "the installed h264kelo-cli does not run: ${ran} ${help}")
endif()
# The installed program finds the installed library (and not the build's).
execute_process(COMMAND ldd "${PREFIX}/bin/h264kelo" OUTPUT_VARIABLE linked)
string(FIND "${linked}" "${PREFIX}" fromPrefix)
if(fromPrefix EQUAL -1)
  message(FATAL_ERROR "the installed program does not use the installed library:\n${linked}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
