# cmake -DFROM=<hls.js package folder> -DTO=<web folder> -P CopyHlsJs.cmake
# Copies hls.js and its licence when the package is installed; without it the web player
# still works in browsers that play HLS themselves.
if(EXISTS "${FROM}/dist/hls.min.js")
    file(COPY "${FROM}/dist/hls.min.js" DESTINATION "${TO}")
    file(COPY_FILE "${FROM}/LICENSE" "${TO}/hls.js.LICENSE" ONLY_IF_DIFFERENT)
else()
    message(STATUS "hls.js is not installed (scripts/install-deps web): the web player uses the browser's own HLS only")
endif()
