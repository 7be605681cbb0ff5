# Build-time check that the files of one layer include only their own folder and
# the layers below it. Run by the build (cmake -P) before the layer's library is
# compiled; names the file, the line and the rule an upward include breaks.
#   -DLAYER=terminal -DALLOWED="platform;store;...;terminal" -DLAYERS="<all, bottom first>"
#   -DSOURCE_DIR=<src> -DSTAMP=<file written when the check passes>
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" LAYERS "${LAYERS}")
file(GLOB files "${SOURCE_DIR}/${LAYER}/*.h" "${SOURCE_DIR}/${LAYER}/*.cpp")
set(failures "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
  if(NOT lines)
    continue()
  endif()
  # Line numbers: read the whole file once and count.
  file(STRINGS "${file}" all_lines)
  set(number 0)
  foreach(line IN LISTS all_lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/([^\"]*)\"")
      set(folder "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
      list(FIND LAYERS "${folder}" known)
      if(known EQUAL -1)
        continue()  # not a folder of src/ (a system or library header)
      endif()
      list(FIND ALLOWED "${folder}" allowed)
      if(allowed EQUAL -1)
        file(RELATIVE_PATH shown "${SOURCE_DIR}/.." "${file}")
        string(APPEND failures
               "${shown}:${number}: layer '${LAYER}' may not include \"${header}\": "
               "'${folder}' is above '${LAYER}'.\n")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" " <- " order "${LAYERS}")
  message(FATAL_ERROR
          "Upward include across the layers of src/:\n${failures}"
          "The layers, bottom first: ${order}. A layer includes only its own folder and the "
          "folders before it. To reach a higher layer, declare a hook below (call/hooks.h) "
          "and install it from node/layer_hooks.cpp.")
endif()
file(WRITE "${STAMP}" "ok\n")
