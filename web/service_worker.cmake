# Writes the page's service worker, SITE/service-worker.js, from TEMPLATE:
# the comma-separated FILES of SITE it keeps (and "./", the page itself),
# and a version that is the digest of their contents, so that any change
# to any of them is a new worker. cmake -DSITE=... -DFILES=... -DTEMPLATE=... -P
string(REPLACE "," ";" files "${FILES}")
set(digests "")
set(quoted "'./'")
foreach(file IN LISTS files)
  file(SHA256 "${SITE}/${file}" digest)
  string(APPEND digests "${file} ${digest}\n")
  string(APPEND quoted ", '${file}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 RQ_SEP_SITE_VERSION)
set(RQ_SEP_SITE_FILES "${quoted}")
configure_file("${TEMPLATE}" "${SITE}/service-worker.js" @ONLY)
