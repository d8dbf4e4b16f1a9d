# Writes the page's service worker (sw.js) from its template, with a version made of the page's
# files' contents: a new build is a new worker, whose cache replaces the old one.
#   cmake -DPAGE_DIR=build-web/page -DTEMPLATE=runtime/web/service_worker.js -P service_worker.cmake
set(contents "")
foreach(file index.html index.js index.wasm index.data icon.svg manifest.webmanifest)
  file(SHA256 "${PAGE_DIR}/${file}" hash)
  string(APPEND contents "${hash}")
endforeach()
string(SHA256 version "${contents}")
string(SUBSTRING "${version}" 0 16 version)
file(READ "${TEMPLATE}" text)
string(REPLACE "@DD_PAGE_VERSION@" "${version}" text "${text}")
file(WRITE "${PAGE_DIR}/sw.js" "${text}")
